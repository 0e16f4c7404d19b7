#!/usr/bin/env python3
"""Writes a skin pack from files: "SPAK", then per member a 35-byte header
(name length, name in 30 bytes, zlib size as little-endian int32) and the
member's zlib stream at the best level, members sorted by name without regard
to case (as testing/SkinPackBuilder.h writes them).

  tools/make_skin_pack.py OUT.skin FILE_OR_FOLDER...

A folder adds its regular files (not its sub-folders). Member names are the
file names and must be unique without regard to case and at most 30 bytes.
"""
import os
import struct
import sys
import zlib

MAGIC = b"SPAK"
NAME_FIELD = 30


def collect(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            for name in os.listdir(path):
                full = os.path.join(path, name)
                if os.path.isfile(full):
                    files.append(full)
        else:
            files.append(path)
    return files


def pack(files):
    members = {}
    for path in files:
        name = os.path.basename(path).encode("latin-1")
        if len(name) > NAME_FIELD:
            sys.exit(f"{path}: member name longer than {NAME_FIELD} bytes")
        if name.lower() in members:
            sys.exit(f"{path}: a member named {name.decode('latin-1')} is already in the pack")
        with open(path, "rb") as f:
            members[name.lower()] = (name, f.read())
    out = bytearray(MAGIC)
    for key in sorted(members):
        name, data = members[key]
        packed = zlib.compress(data, 9)
        out += struct.pack("<B30si", len(name), name, len(packed))
        out += packed
    return bytes(out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    data = pack(collect(sys.argv[2:]))
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()
