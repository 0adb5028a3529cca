#!/usr/bin/env python3
"""Writes the small seed inputs of the package fuzzers to fuzz/corpus/<target>/."""
import io
import os
import struct
import tarfile
import zipfile
import zlib

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def put(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def item(key, type_byte, value=b"", children=None):
    out = struct.pack("<iB", key, type_byte | (0x80 if children is not None else 0))
    if children is not None:
        out += struct.pack("<h", len(children))
    out += value
    for child in children or []:
        out += child
    return out


def tree_file():
    text = b"licence text " * 20
    packed = zlib.compress(text)
    blobs = text + packed
    items = [
        item(1280, 3, struct.pack("<i", 0), [item(1, 0, b"", [item(1, 5, struct.pack("<iii", 0, 10, 10)),
                                                               item(2, 1, b"\x01")])]),
        item(1000, 4, struct.pack("<i", 4) + b"Demo"),
        item(1002, 5 | (1 << 5), struct.pack("<iii", len(text), len(packed), len(text))),
        item(1033, 2, struct.pack("<h", -2)),
        item(1031, 0, b"", [item(0, 4, struct.pack("<i", 1) + b"a"), item(1, 4, struct.pack("<i", 1) + b"b")]),
        item(1099, 9, b"", [item(1, 1, b"\x80")]),
    ]
    index = b"\x00" + struct.pack("<i", len(items)) + b"".join(items)
    return blobs + index + struct.pack("<i", len(blobs))


def tar_gz(fmt):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz", format=fmt) as tar:
        for name, data in [("app/", None), ("app/index.php", b"<?php echo 1;"),
                           ("app/" + "n" * 120, b"long"), ("app/link", "index.php")]:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if data is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            elif isinstance(data, str):
                info.type = tarfile.SYMTYPE
                info.linkname = data
                tar.addfile(info)
            else:
                info.size = len(data)
                info.mode = 0o644
                tar.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def zip_file():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("site/", b"")
        z.writestr("site/index.php", b"<?php echo 1;" * 10)
        z.writestr("site/" + "z" * 130, b"long")
        z.writestr(zipfile.ZipInfo("site/stored.txt"), b"stored")
    return buffer.getvalue()


def package(descriptor_tree, payload, locale):
    stub = b"#!stub\n"
    descriptor = zlib.compress(descriptor_tree)
    body = stub + descriptor + payload + locale
    starts = (len(stub), len(stub) + len(descriptor), len(stub) + len(descriptor) + len(payload))
    return body + struct.pack("<iiii", 0, *starts)


tree = tree_file()
put("tree_fuzz", "descriptor", tree)
put("tree_fuzz", "empty", b"")
put("tgz_fuzz", "gnu.tgz", tar_gz(tarfile.GNU_FORMAT))
put("tgz_fuzz", "pax.tgz", tar_gz(tarfile.PAX_FORMAT))
put("zip_fuzz", "site.zip", zip_file())
put("trailer_fuzz", "package", package(tree, zip_file(), tar_gz(tarfile.GNU_FORMAT)))
put("trailer_fuzz", "trailer-only", struct.pack("<iiii", 0, 0, 0, 0))
