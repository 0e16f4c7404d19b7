#!/usr/bin/env python3
"""Seed corpora for the fuzz targets that had none, made from the inputs the
tests already hold: the transport-stream fixtures and the guide and PMT seeds
(sections, descriptor loops, CA PMT requests, packet runs), and the byte and
text inputs the unit tests build (MMI answers, APDUs, medium lists, format
blocks, DiSEqC command strings, INI texts, version records, PES headers).

Run from the repository root: tools/make_fuzz_seeds.py
"""
import glob
import hashlib
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write(target_dir, name, seeds):
    folder = os.path.join(ROOT, target_dir, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        path = os.path.join(folder, hashlib.sha1(seed).hexdigest())
        with open(path, "wb") as f:
            f.write(seed)


def read(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


# ---- sections out of packet runs -------------------------------------------------


def sections_of(ts):
    """Whole sections of every PID of a packet run (payload-unit starts only)."""
    found, partial = [], {}
    for at in range(0, len(ts) - 187, 188):
        p = ts[at:at + 188]
        if p[0] != 0x47:
            continue
        pid = (p[1] & 0x1F) << 8 | p[2]
        start = p[1] & 0x40
        afc = p[3] >> 4 & 3
        if not afc & 1:
            continue
        payload = p[4:] if afc == 1 else p[5 + p[4]:]
        if start:
            if not payload:
                continue
            pointer = payload[0]
            if pid in partial:
                partial[pid] += payload[1:1 + pointer]
            payload = payload[1 + pointer:]
            for done in collect(partial.pop(pid, b"")):
                found.append(done)
            partial[pid] = payload
        elif pid in partial:
            partial[pid] += payload
        for done in collect(partial.get(pid, b""), keep=partial, pid=pid):
            found.append(done)
    unique = []
    for s in found:
        if s not in unique:
            unique.append(s)
    return unique


def collect(data, keep=None, pid=None):
    out = []
    while len(data) >= 3 and data[0] != 0xFF:
        length = (data[1] & 0x0F) << 8 | data[2]
        if len(data) < 3 + length:
            break
        out.append(bytes(data[:3 + length]))
        data = data[3 + length:]
    if keep is not None:
        keep[pid] = data if data and data[0] != 0xFF else b""
    return out


def descriptor_loops(section):
    """Descriptor loops of a PMT (program info, each stream) and a DVB EIT (each event)."""
    loops = []
    tid = section[0]
    end = len(section) - 4
    if tid == 0x02 and len(section) >= 16:
        info = (section[10] & 0x0F) << 8 | section[11]
        loops.append(section[12:12 + info])
        at = 12 + info
        while at + 5 <= end:
            n = (section[at + 3] & 0x0F) << 8 | section[at + 4]
            loops.append(section[at + 5:at + 5 + n])
            at += 5 + n
    elif 0x4E <= tid <= 0x6F and len(section) >= 18:
        at = 14
        while at + 12 <= end:
            n = (section[at + 10] & 0x0F) << 8 | section[at + 11]
            loops.append(section[at + 12:at + 12 + n])
            at += 12 + n
    return [l for l in loops if l]


def packet_runs():
    runs = {}
    for pattern in ["dvbdata/fuzz/corpus/GuideParsers_fuzz/*", "dvbdata/tests/fixtures/pmt/*.ts",
                    "hardware/scan/tests/fixtures/scan/*.ts", "streamengine/probes/tests/fixtures/probes/*.ts"]:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern))):
            runs[os.path.relpath(path, ROOT)] = read(os.path.relpath(path, ROOT))
    return runs


def section_seeds():
    runs = packet_runs()
    # Only whole sections with a good CRC (PES payloads are no sections), and
    # a few of the many program association tables.
    sections, pats = [], 0
    for ts in runs.values():
        for s in sections_of(ts):
            if s in sections or len(s) < 12 or crc32_mpeg2(s) != 0:
                continue
            if s[0] == 0x00:
                pats += 1
                if pats > 3:
                    continue
            sections.append(s)
    return runs, sections


# ---- teletext ---------------------------------------------------------------------


def rev(b):
    return int("{:08b}".format(b)[::-1], 2)


def ham84(nibble):
    d1, d2, d3, d4 = (nibble >> 0) & 1, (nibble >> 1) & 1, (nibble >> 2) & 1, (nibble >> 3) & 1
    p1, p2, p3 = 1 ^ d1 ^ d3 ^ d4, 1 ^ d1 ^ d2 ^ d4, 1 ^ d1 ^ d2 ^ d3
    p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4
    return rev(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7)


def parity(ch):
    t = ch & 0x7F
    if bin(t).count("1") % 2 == 0:
        t |= 0x80
    return rev(t)


def ttx_line(magazine, row, text, header=None):
    line = [ham84(magazine & 7 | (row & 1) << 3), ham84(row >> 1)]
    if header is not None:
        units, tens, subtitle = header
        line += [ham84(units), ham84(tens), ham84(0), ham84(0), ham84(0), ham84(8 if subtitle else 0), ham84(0), ham84(0)]
    text = text.encode("ascii")
    line += [parity(text[i] if i < len(text) else 0x20) for i in range(42 - len(line))]
    return bytes(line)


def ttx_packets(lines, pid=0x100):
    out = b""
    for i in range(0, len(lines), 3):
        p = bytearray([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10 | (i // 3) & 15]) + b"\xFF" * 184
        p[4:13] = bytes([0, 0, 1, 0xBD, 0, 0xB2, 0x84, 0x80, 0x24])  # a PES header
        p[49] = 0x10  # EBU data
        for k, line in enumerate(lines[i:i + 3]):
            at = 50 + 46 * k
            p[at:at + 4] = bytes([0x02, 0x2C, 0xE0 | 7 + k, 0xE4])
            p[at + 4:at + 46] = line
        out += bytes(p)
    return out


def teletext_seeds():
    page100 = [ttx_line(1, 0, "Orvanta 100", (0, 0, False)), ttx_line(1, 1, "Nachrichten"),
               ttx_line(1, 2, "Wetter 22 Grad"), ttx_line(1, 23, "Index 101 102")]
    subtitle = [ttx_line(8, 0, "Sub 888", (8, 8, True)), ttx_line(8, 20, "Hallo Welt")]
    return [b"".join(page100), b"".join(subtitle), ttx_packets(page100), ttx_packets(subtitle)]


# ---- the rest ---------------------------------------------------------------------


def apdu(tag, body=b""):
    n = len(body)
    length = bytes([n]) if n < 0x80 else bytes([0x81, n])
    return tag.to_bytes(3, "big") + length + body


def text_last(text):
    return apdu(0x9F8803, text.encode())


def menu_body(items, choice=0xFF):
    return bytes([choice]) + b"".join(text_last(t) for t in ["Alpha CAM", "Main menu", "Press OK"] + items)


def dd_answer(menu_id, kind, count, length, data):
    return struct.pack("<IIII", menu_id, kind, count, length) + data


def make_elf(section, record):
    f = bytearray(b"\x7fELF\x02\x01\x01") + bytes(57)
    record_off = len(f)
    f += record
    names_off = len(f)
    names = b"\0" + section + b"\0.shstrtab\0"
    f += names
    while len(f) % 8:
        f += b"\0"
    shoff = len(f)

    def header(name, off, size):
        h = bytearray(64)
        h[0:4] = struct.pack("<I", name)
        h[0x18:0x28] = struct.pack("<QQ", off, size)
        return h

    f += header(0, 0, 0) + header(1, record_off, len(record)) + header(2 + len(section), names_off, len(names))
    f[0x28:0x30] = struct.pack("<Q", shoff)
    f[0x3A:0x40] = struct.pack("<HHH", 64, 3, 2)
    return bytes(f)


def version_record(major, minor, release, build, flags, signature=0xFEEF04BD):
    return struct.pack("<IHHHHI", signature, major, minor, release, build, flags)


def pes_header(stream_id, pts):
    marker = lambda v, prefix: bytes([prefix << 4 | (v >> 29 & 0x0E) | 1, v >> 22 & 0xFF, (v >> 14 & 0xFE) | 1,
                                      v >> 7 & 0xFF, (v << 1 & 0xFE) | 1])
    return bytes([0, 0, 1, stream_id, 0, 0, 0x80, 0x80, 5]) + marker(pts, 2)


def pcr_field(base, ext=0):
    return struct.pack(">IH", base >> 1, (base & 1) << 15 | 0x7E00 | ext)


def wave_format_ex(tag, channels, rate, avg, align, bits, extra):
    return struct.pack("<HHIIHHH", tag, channels, rate, avg, align, bits, len(extra)) + extra


def bitmap_info(width, height, bits, fourcc, size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, fourcc, size, 0, 0, 0, 0)


def video_info(width, height, bits, fourcc, size, time_per_frame=400000):
    rects = struct.pack("<8i", 0, 0, width, height, 0, 0, 0, 0)
    return rects + struct.pack("<IIq", 0, 0, time_per_frame) + bitmap_info(width, height, bits, fourcc, size)


def main():
    runs, sections = section_seeds()
    pmts = [s for s in sections if s[0] == 0x02]
    write("dvbdata/fuzz", "Sections_fuzz", sections)
    loops = [l for s in sections for l in descriptor_loops(s)]
    write("dvbdata/fuzz", "Descriptors_fuzz", loops)
    write("dvbdata/fuzz", "SIParser_fuzz", [ts for name, ts in runs.items() if "GuideParsers" in name])
    write("camlib/fuzz", "CaPmt_fuzz", [bytes([k % 4, 3, 1]) + s for k, s in enumerate(pmts)])
    write("dvbdata/fuzz", "UTeleParser_fuzz", teletext_seeds())
    # Freesat-coded fields (after the 0x1F selector) of the guide seeds, and
    # simple bit patterns through the fuzz table.
    write("dvbdata/fuzz", "Freesat_fuzz", [b"\x1f\x01\xaa\xbb\xcc", b"\x55\x55\x55\x55", b"\x9f\x00\xff\x10\x80",
                                           bytes(range(0, 256, 7))])

    write("camlib/fuzz", "MmiObject_fuzz",
          [b"\x00\x04" + menu_body(["Smartcard", "Information"]), b"\x40\x00" + menu_body([]),
           b"\x10\x00" + menu_body(["x" * 200, "y"], choice=2)])
    write("camlib/fuzz", "HostResources_fuzz", [
        b"\x00" + apdu(0x9F8021, b"\x01\x01\x00\x00\x01\x09Alpha CAM"),
        b"\x01" + apdu(0x9F8031, b"\x01\x00\x05\x00\x0b\x00"),
        b"\x02" + apdu(0x9F8440, b"\x00"),
        b"\x02" + apdu(0x9F8440, b"\x05"),
        b"\x03" + apdu(0x9F8801, b"\x01\x01"),
        b"\x03" + apdu(0x9F8809, menu_body(["Smartcard", "Information"])),
        b"\x03" + apdu(0x9F8807, b"\x01\x04Enter PIN"),
        b"\x03" + apdu(0x9F880C, menu_body(["Line one"])),
        b"\x03" + apdu(0x9F8800, b"\x00"),
    ])
    write("camlib/fuzz", "ResourceManager_fuzz", [
        b"\x01" + apdu(0x9F8010),
        b"\x01" + apdu(0x9F8011, bytes.fromhex("00010041 00020041 00030041 00240041 00400041")),
        b"\x01" + apdu(0x9F8012),
        b"\x00" + apdu(0x9F8011, bytes.fromhex("00010041")),
    ])
    write("hardware/cam/fuzz", "DDMMIAnswer_fuzz", [
        dd_answer(5, 1, 2, 15, b"T\0S\0B\0one\0two\0"),
        dd_answer(5, 2, 1, 8, b"T\0S\0B\0ab"),
        dd_answer(5, 1, 1, 8192, b"T\0S\0B\0xyz"),
        dd_answer(5, 2, 40, 6, b"T\0S\0B\0"),
        dd_answer(5, 3, 4, 4, b"PIN\0"),
        dd_answer(5, 4, 6, 3, b"PIN"),
    ])
    # The vendor CI libraries' MMI answers the module tests hand over.
    def knc_step(op, a, b, *texts):
        return bytes([op]) + struct.pack("<ii", a, b) + b"".join(bytes([len(t)]) + t for t in texts)
    write("hardware/cam/fuzz", "KNC1MMI_fuzz", [
        knc_step(0, 3, 0, b" Title\t", b"Sub", b"Bottom") + knc_step(1, 0, 0, b" first ") +
        knc_step(1, 40, 0, b"beyond the array") + knc_step(1, -1, 0, b"before the array") + knc_step(1, 1, 0, b"") +
        knc_step(1, 2, 0, b"third"),
        knc_step(0, 0, 0, b"", b"", b"") + knc_step(0, 99, 0, b"T", b"S", b"B"),
        knc_step(2, 1, 4, b"Enter PIN") + knc_step(2, 0, 6, b""),
    ])
    tt_buffer = lambda strings: b"".join(t + b"\0" for t in strings)
    tt_menu = lambda op, strings: bytes([op]) + struct.pack("<H", len(strings)) + tt_buffer(strings)
    write("hardware/cam/fuzz", "TTMMI_fuzz", [
        tt_menu(0, [b"T", b"S"]),
        tt_menu(1, [b"T\x01\x1f", b"S", b"B", b"one"]),
        tt_menu(0, [b"i" * 60] * 40),
        b"\x02\x01\x04Enter PIN",
    ])
    info = bytearray(b" " * 30)
    info[1:6] = b"Hello"
    write("hardware/cam/fuzz", "JacTekNotice_fuzz", [
        b"\x00" + bytes(info), b"\x00" + b"\0" + b"Hello".ljust(20, b"\0") + b"Info text".ljust(20, b"\0"),
        b"\x01" + b"Smartcard OK".ljust(300, b"\0"),
    ])

    def anysee_record(count, form, blind_length, answer_length):
        r = bytearray(b"x" * (1064 + 32 * 256))  # texts without terminators
        struct.pack_into("<iiii", r, 16, count, form, blind_length, answer_length)
        return bytes(r)
    write("hardware/cam/fuzz", "AnyseeMMIRecord_fuzz", [
        bytes([menu]) + anysee_record(*fields) for fields, menu in [
            ((3, 0, 9, 0), 0), ((3, 0, 9, 0), 1), ((0, 1, 4, 0), 0), ((0, 0, 4, 6), 1), ((40, 0, 0, 0), 1),
            ((-3, 0, 0, -2), 0)]
    ])
    write("hardware/diseqc/fuzz", "UDiSEqC_fuzz", [
        b"A W100 {E0 10 38 F0}", b"[E0 10]", b"[E0 31 6E 00 00]", b"A [E0 31 6E 00 00]",
        b"W15 [E0 10 38 F0] W100 [E0 10 39 F0]", b"{E0 10 6B 02} W50 A B",
    ])
    medium = lambda guid, dw1, dw2: guid + struct.pack("<II", dw1, dw2)
    guid = struct.pack("<IHH", 0x01020304, 0x0506, 0x0708) + bytes(range(9, 17))
    write("platform/bda/fuzz", "PinMediums_fuzz", [
        struct.pack("<II", 56, 2) + medium(guid, 7, 0) + medium(bytes(16), 0x11223344, 1),
        struct.pack("<II", 32, 1) + medium(guid, 1, 0),
        struct.pack("<II", 32, 2) + bytes(24),
    ])
    seq = bytes.fromhex("000001b32d0240231ffffff3")
    mpeg1 = video_info(720, 576, 12, 0, 0) + struct.pack("<II", 0, len(seq)) + seq
    write("platform/dshow/fuzz", "FormatBlocks_fuzz", [
        wave_format_ex(1, 2, 48000, 192000, 4, 16, b""),
        wave_format_ex(0x50, 2, 48000, 24000, 576, 0, struct.pack("<HIHHHHHII", 2, 192000, 1, 1, 1, 0x10, 1, 0, 0)),
        wave_format_ex(0x2000, 6, 48000, 56000, 1792, 0, b"\x01\0\0\0\0"),
        wave_format_ex(0xFFFE, 6, 48000, 576000, 12, 16,
                       struct.pack("<HI", 16, 0x3F) + bytes.fromhex("0100000000001000800000aa00389b71")),
        wave_format_ex(0xFF, 2, 48000, 8000, 0, 0, bytes.fromhex("1190")),
        bitmap_info(720, 576, 16, 0x32595559, 829440),
        video_info(720, 576, 16, 0x32595559, 829440),
        mpeg1,
    ])
    write("platform/rtl/fuzz", "IniText_fuzz", [
        b"[General]\r\nLanguage=Deutsch\r\nPath=a=b\r\n\r\n[Recorder]\r\nSplitSize=700\r\nSplitFiles=1\r\n",
        b"[General]\r\nName=Caf\xc3\xa9 \xe2\x82\xac\r\nOld=Gr\xfc\xdf" b"e\r\n;Kommentar \xe4\r\n",
        b"\xef\xbb\xbf[s]\nk = v \n; c\n[s]\nk2=\"quoted\"\n",
        "\ufeff[General]\r\nName=Кино\r\n".encode("utf-16-le"),
        b"\xfe\xff" + "[General]\r\nName=x\r\n".encode("utf-16-be"),
        b"a,\"b c\",\"d\"\"e\",,f",
    ])
    write("platform/rtl/fuzz", "VersionInfo_fuzz", [
        make_elf(b".orvanta_version", version_record(3, 5, 2, 417, 0)),
        make_elf(b".orvanta_version", version_record(1, 0, 0, 9, 2)),
        make_elf(b".orvanta_version", version_record(3, 5, 2, 417, 0, 0x12345678)),
        make_elf(b".orvanta_version", b"\xbd\x04\xef\xfe"),
    ])
    fixture = read("streamengine/source/tests/fixtures/ts/mpeg2_mp2.ts")
    write("sim/tuner/fuzz", "TsSource_fuzz", [
        b"\x00" + fixture[:188 * 40], b"\x01" + fixture[:188 * 40], b"\x0f" + fixture[188 * 10:188 * 30] + b"\x47\x00",
    ])
    write("streamengine/demux/fuzz", "TimeBase_fuzz", [
        b"\x00" + pcr_field(900000) + b"\x01" + pes_header(0xE0, 900000 + 3600) + b"\x02" +
        pes_header(0xC0, 900000 + 1800) + b"\x00" + pcr_field(903600),
        b"\x13" + b"\x00" + pcr_field(1 << 32) + b"\x01" + pes_header(0xE0, (1 << 33) - 100) + b"\x01" +
        pes_header(0xE0, 200) + b"\x43",
        b"\x00" + pcr_field(0) + b"\x02" + pes_header(0xC0, 0) + b"\x23" + b"\x00" + pcr_field(90000),
    ])


if __name__ == "__main__":
    main()
