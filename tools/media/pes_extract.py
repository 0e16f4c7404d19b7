#!/usr/bin/env python3
"""Splits one elementary stream of an MPEG transport stream into its PES
packets, the way the DVB Source hands them to a decoder, and writes them as
records: u32le payload size, u8 flags (1 = has PTS), u64le PTS in 90 kHz
ticks, then the payload. Usage: pes_extract.py in.ts out.pes [pid]"""
import struct
import sys


def pes_packets(data, pid):
    current = None
    for off in range(0, len(data) - 187, 188):
        pkt = data[off:off + 188]
        if pkt[0] != 0x47 or ((pkt[1] & 0x1F) << 8 | pkt[2]) != pid:
            continue
        start = pkt[1] & 0x40
        afc = (pkt[3] >> 4) & 3
        pos = 4
        if afc & 2:
            pos += 1 + pkt[4]
        if not afc & 1 or pos >= 188:
            continue
        if start:
            if current is not None:
                yield bytes(current)
            current = bytearray()
        if current is not None:
            current += pkt[pos:]
    if current is not None:
        yield bytes(current)


def split_pes(pes):
    assert pes[:3] == b"\x00\x00\x01", "not a PES packet"
    flags = pes[7]
    header_len = pes[8]
    pts = None
    if flags & 0x80:
        p = pes[9:14]
        pts = ((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1
    payload = pes[9 + header_len:]
    length = pes[4] << 8 | pes[5]
    if length:
        payload = payload[:length - 3 - header_len]
    return pts, payload


def main():
    src, dst = sys.argv[1], sys.argv[2]
    pid = int(sys.argv[3], 0) if len(sys.argv) > 3 else 0x100
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as out:
        for pes in pes_packets(data, pid):
            pts, payload = split_pes(pes)
            out.write(struct.pack("<IBQ", len(payload), 1 if pts is not None else 0, pts or 0))
            out.write(payload)


if __name__ == "__main__":
    main()
