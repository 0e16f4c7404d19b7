#!/usr/bin/env python3
"""Seed transport streams for dvbdata/fuzz/GuideParsers_fuzz.cpp: a DVB EIT on
PID 0x12, an ATSC VCT and MGT on 0x1FFB with an EIT on 0x1D04 and an ETT on
0x1E05, and a Premiere content information section on 0x109."""
import os
import struct
import sys


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def section(table_id, extension, body, version=0):
    head = struct.pack(">BHHBBB", table_id, 0xB000 | (len(body) + 9), extension, 0xC1 | version << 1, 0, 0)
    data = head + body
    return data + struct.pack(">I", crc32_mpeg2(data))


counters = {}


def packets(pid, sec):
    out = b""
    payload = b"\x00" + sec
    first = True
    while payload:
        chunk, payload = payload[:184], payload[184:]
        cc = counters.get(pid, 0)
        counters[pid] = (cc + 1) & 15
        out += struct.pack(">BHB", 0x47, (0x4000 if first else 0) | pid, 0x10 | cc) + chunk.ljust(184, b"\xff")
        first = False
    return out


def desc(tag, body):
    return bytes([tag, len(body)]) + body


def short_event(lang, name, text=b""):
    return desc(0x4D, lang + bytes([len(name)]) + name + bytes([len(text)]) + text)


def dvb_eit():
    descs = short_event(b"deu", b"Film", b"Kurz") + desc(0x4E, b"\x00deu\x00\x05Lang.") + \
        desc(0x4A, struct.pack(">HHHB", 0x11, 0x85, 0x101, 0xB0) + b"Kanal")
    event = struct.pack(">HH", 1, 61018) + b"\x20\x00\x00" + b"\x01\x00\x00" + struct.pack(">H", 0x8000 | len(descs)) + descs
    body = struct.pack(">HHBB", 0x0425, 1, 0, 0x4E) + event
    return packets(0x12, section(0x4E, 0x2F1A, body, 1))


def mstring(text):
    return b"\x01eng\x01\x00\x00" + bytes([len(text)]) + text


def atsc():
    name = b"".join(struct.pack(">H", c) for c in b"KABC\0\0\0")
    channel = name + bytes([0xF0 | 7 >> 6, (7 << 2 & 0xFF) | 0, 1]) + b"\x04" + struct.pack(">IHHHHH", 0, 0x801, 3, 0x0DC2, 0x51, 0xFC00)
    vct = section(0xC8, 0x801, b"\x00\x01" + channel + b"\xfc\x00")
    tables = b"".join(struct.pack(">HHBIH", t, 0xE000 | p, 0xE0, 100, 0xF000) for t, p in ((0x100, 0x1D04), (0x200, 0x1E05)))
    mgt = section(0xC7, 0, b"\x00\x00\x02" + tables + b"\xf0\x00")
    title = mstring(b"News")
    event = struct.pack(">HI", 0xC001, 1_449_000_000) + b"\xc0\x07\x08" + bytes([len(title)]) + title + b"\xf0\x00"
    eit = section(0xCB, 0x51, b"\x00\x01" + event)
    ett = section(0xCC, 0, b"\x00" + struct.pack(">I", 0x51 << 16 | 1 << 2 | 2) + mstring(b"Headlines"))
    return packets(0x1FFB, vct) + packets(0x1FFB, mgt) + packets(0x1D04, eit) + packets(0x1E05, ett)


def premiere():
    tx = desc(0xF2, struct.pack(">HHH", 4, 133, 10) + struct.pack(">H", 61018) + b"\x06\x20\x15\x00\x22\x00\x00")
    order = desc(0xF0, b"\x03123\x02\xa45\x00\x00\x00")
    parental = desc(0xF1, b"\x0f\x20\x00\x00\x06\x00\x00\x03FSK")
    descs = short_event(b"deu", b"Premiere") + tx + order + parental
    body = struct.pack(">I", 1) + b"\x01\x30\x00" + struct.pack(">H", 0xF000 | len(descs)) + descs
    return packets(0x109, section(0xA0, 0, body))


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, data in (("dvb_eit.ts", dvb_eit()), ("atsc.ts", atsc()), ("premiere.ts", premiere())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "dvbdata/fuzz/corpus/GuideParsers_fuzz")
