#!/usr/bin/python3
"""Snapshots of a folder tree and their comparison, for the crash-point sweep.

  sweep_snapshot.py take DIR OUT      every entry below DIR: kind, mode, SHA-256 of files
  sweep_snapshot.py compare WANT GOT [TOLD]
                                      prints "LOST CHANGED MODES EXTRA" and, on stderr, what differs;
                                      TOLD names paths (one a line) whose mode the user was told to
                                      set by hand
"""

import hashlib
import json
import os
import stat
import sys


def take(root, out):
    entries = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, root)
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                kind = "f"
            elif stat.S_ISDIR(info.st_mode):
                digest, kind = "", "d"
            else:
                digest, kind = os.readlink(path) if stat.S_ISLNK(info.st_mode) else "", "o"
            entries[relative] = [kind, "%o" % stat.S_IMODE(info.st_mode), digest]
    with open(out, "w", encoding="utf-8") as f:
        json.dump(entries, f, sort_keys=True, indent=0)


def compare(want_path, got_path, told_path=None):
    want = json.load(open(want_path, encoding="utf-8"))
    got = json.load(open(got_path, encoding="utf-8"))
    told = set()
    if told_path:
        told = {line.strip() for line in open(told_path, encoding="utf-8") if line.strip()}
    lost = [p for p in want if p not in got]
    extra = [p for p in got if p not in want]
    changed = [p for p in want if p in got and (want[p][0], want[p][2]) != (got[p][0], got[p][2])]
    modes = [p for p in want if p in got and p not in changed and p not in told and want[p][1] != got[p][1]]
    for label, paths in (("lost", lost), ("changed", changed), ("mode", modes), ("extra", extra)):
        for path in sorted(paths)[:10]:
            print("  %s: %s" % (label, path), file=sys.stderr)
    print("%d %d %d %d" % (len(lost), len(changed), len(modes), len(extra)))


if __name__ == "__main__":
    if sys.argv[1] == "take":
        take(sys.argv[2], sys.argv[3])
    else:
        compare(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
