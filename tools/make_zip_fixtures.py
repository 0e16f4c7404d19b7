#!/usr/bin/env python3
"""Regenerates the ZIP archives under updater/tests/fixtures with Python's zipfile.

Besides the archives it writes manifest.txt: for every archive, what zipfile
itself extracts from each entry, one line per entry in central-directory order:
    <archive> TAB <index> TAB <hex of stored name> TAB ok|error TAB <hex of bytes>
Archives zipfile cannot open list the entries the reader is expected to keep,
taken from the archive they were cut from.

The fuzz seed corpus (updater/fuzz/corpus/ZipReader_fuzz) is refreshed too.
Run from anywhere: python3 tools/make_zip_fixtures.py
"""
import io
import shutil
import struct
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "updater" / "tests" / "fixtures"
CORPUS = ROOT / "updater" / "fuzz" / "corpus" / "ZipReader_fuzz"
STAMP = (2024, 5, 17, 12, 30, 0)

README = b"".join(b"Line %03d of the update notes: files below replace the installed ones.\r\n" % i
                  for i in range(40))


def pseudo_random(n, seed=12345):
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


DATA = pseudo_random(3000)


class Unseekable(io.RawIOBase):
    """A sink without tell/seek, so zipfile writes data descriptors (flag bit 3)."""

    def __init__(self):
        self.buf = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buf += b
        return len(b)


def info(name, method):
    zi = zipfile.ZipInfo(name, STAMP)
    zi.compress_type = method
    zi.external_attr = 0o644 << 16
    return zi


def build(entries, seekable=True):
    sink = io.BytesIO() if seekable else Unseekable()
    with zipfile.ZipFile(sink, "w") as zf:
        for name, method, data in entries:
            zf.writestr(info(name, method), data)
    return bytes(sink.getvalue() if seekable else sink.buf)


def local_entry_ends(data):
    """Offsets just after each local entry of a seekable (sizes in header) archive."""
    ends, pos = [], 0
    while data[pos:pos + 4] == b"PK\x03\x04":
        csize = struct.unpack_from("<I", data, pos + 18)[0]
        nlen, xlen = struct.unpack_from("<2H", data, pos + 26)
        pos += 30 + nlen + xlen + csize
        ends.append(pos)
    return ends


def flip_crcs(data, name):
    """Flips one bit of the named entry's CRC-32 in its local and central records."""
    b = bytearray(data)
    for sig, crc_at, nlen_at, name_at in ((b"PK\x03\x04", 14, 26, 30), (b"PK\x01\x02", 16, 28, 46)):
        pos = b.find(sig)
        while pos >= 0:
            nlen = struct.unpack_from("<H", b, pos + nlen_at)[0]
            if bytes(b[pos + name_at:pos + name_at + nlen]) == name:
                b[pos + crc_at] ^= 0x01
            pos = b.find(sig, pos + 4)
    return bytes(b)


def drop_local_entries_after_first(data):
    """Keeps the first local entry and the whole central directory (two records)."""
    first_end = local_entry_ends(data)[0]
    cd = struct.unpack_from("<I", data, len(data) - 22 + 16)[0]
    rest = bytearray(data[cd:])
    struct.pack_into("<I", rest, len(rest) - 22 + 16, first_end)
    return data[:first_end] + bytes(rest)


def zipfile_view(data):
    rows = []
    with zipfile.ZipFile(io.BytesIO(data)) as zf:
        for zi in zf.infolist():
            stored = zi.filename.encode("utf-8" if zi.flag_bits & 0x800 else "cp437")
            try:
                rows.append((stored, True, zf.read(zi)))
            except Exception:
                rows.append((stored, False, b""))
    return rows


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    archives = {}
    views = {}

    def add(name, data, view=None):
        archives[name] = data
        views[name] = view if view is not None else zipfile_view(data)

    add("deflated.zip", build([("readme.txt", zipfile.ZIP_DEFLATED, README),
                               ("bin/data.bin", zipfile.ZIP_DEFLATED, DATA)]))
    add("stored.zip", build([("notes.txt", zipfile.ZIP_STORED, README[:500]),
                             ("bin/data.bin", zipfile.ZIP_STORED, DATA[:700])]))
    add("stored_empty.zip", build([("empty.txt", zipfile.ZIP_STORED, b"")]))

    descriptor = build([("readme.txt", zipfile.ZIP_DEFLATED, README),
                        ("bin/data.bin", zipfile.ZIP_STORED, DATA[:900])], seekable=False)
    add("descriptor.zip", descriptor)
    # The signature of a data descriptor inside an entry's own bytes.
    add("descriptor_pattern.zip",
        build([("pattern.bin", zipfile.ZIP_STORED, b"head PK\x07\x08 tail " + DATA[:64]),
               ("after.txt", zipfile.ZIP_DEFLATED, README[:300])], seekable=False))
    # Cut inside the last entry's descriptor, and inside its data before the descriptor.
    last_dd = descriptor.rfind(b"PK\x07\x08")
    first_only = zipfile_view(descriptor)[:1]
    add("descriptor_cut_fields.zip", descriptor[:last_dd + 10], first_only)
    add("descriptor_cut_data.zip", descriptor[:last_dd - 100], first_only)

    add("bad_crc.zip", flip_crcs(build([("good.txt", zipfile.ZIP_DEFLATED, README[:400]),
                                        ("bad.txt", zipfile.ZIP_DEFLATED, README)]), b"bad.txt"))
    add("extra_central.zip", drop_local_entries_after_first(
        build([("first.txt", zipfile.ZIP_DEFLATED, README[:800]),
               ("second.txt", zipfile.ZIP_DEFLATED, README)])))
    add("evil.zip", build([("good.txt", zipfile.ZIP_DEFLATED, b"fine\n"),
                           ("../evil", zipfile.ZIP_STORED, b"escaped\n")]))
    add("bzip2.zip", build([("packed.txt", zipfile.ZIP_BZIP2, README),
                            ("plain.txt", zipfile.ZIP_DEFLATED, README[:200])]))
    add("names.zip", build([("gr\u00fc\u00dfe/\u00fc.txt", zipfile.ZIP_DEFLATED, README[:100]),
                            ("skins/", zipfile.ZIP_STORED, b"")]))

    for name, data in archives.items():
        (OUT / name).write_bytes(data)
    with open(OUT / "manifest.txt", "w") as m:
        for name in archives:
            for i, (entry, ok, content) in enumerate(views[name]):
                m.write("%s\t%d\t%s\t%s\t%s\n" % (name, i, entry.hex(), "ok" if ok else "error", content.hex()))

    if CORPUS.exists():
        shutil.rmtree(CORPUS)
    CORPUS.mkdir(parents=True)
    for name in ("deflated.zip", "stored.zip", "descriptor.zip", "descriptor_pattern.zip",
                 "extra_central.zip", "bzip2.zip"):
        shutil.copy(OUT / name, CORPUS / name)


if __name__ == "__main__":
    main()
