#!/usr/bin/env python3
"""Writes the seed corpus of sftp_reply_fuzz into fuzz/corpus/sftp_reply_fuzz/:
server replies to the fuzzer's run of three files (0, 5 and 70,000 bytes;
opens with ids 1 to 3), as a well-behaved server sends them and as a few
faulty ones do. The first byte of each seed is the piece size (0: all at
once)."""
import os
import struct

FXP_STATUS, FXP_HANDLE = 101, 102


def packet(kind, request_id, body):
    return struct.pack(">IBI", len(body) + 5, kind, request_id) + body


def string(data):
    return struct.pack(">I", len(data)) + data


def handle(request_id, name):
    return packet(FXP_HANDLE, request_id, string(name))


def status(request_id, code=0):
    return packet(FXP_STATUS, request_id, struct.pack(">I", code) + string(b"msg") + string(b""))


# In the order the channel sends: the empty file's close is 4, the small
# file's write 5, the large file's writes 6 to 8, the closes 9 and 10.
in_order = (handle(1, b"\0\0\0\0") + handle(2, b"\0\0\0\1") + handle(3, b"\0\0\0\2") + status(4) +
            status(5) + status(6) + status(7) + status(8) + status(9) + status(10))
# The large file first: its writes are 4 to 6, then the small file's write
# 7, the empty file's close 8; every run of answers comes last first, so the
# small file's close is 9 and the large file's 10.
reordered = (handle(3, b"L") + handle(2, b"S") + handle(1, b"E") + status(8) + status(7) + status(6) +
             status(5) + status(4) + status(10) + status(9))
# The small file is refused at its open; the large file's second write is
# refused (its close still follows).
refusals = (status(2, 3) + handle(1, b"E") + handle(3, b"L") + status(4) + status(6, 4) + status(5) +
            status(7) + status(8, 0))
seeds = {
    "in-order": b"\0" + in_order,
    "in-order-pieces": b"\x07" + in_order,
    "reordered": b"\0" + reordered,
    "refusals": b"\x03" + refusals,
    "unknown-id": b"\0" + handle(1, b"E") + status(77),
    "long-handle": b"\0" + handle(2, b"h" * 257),
    "huge-length": b"\0" + struct.pack(">I", 0x7FFFFFFF) + b"\x65",
}

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "sftp_reply_fuzz")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
