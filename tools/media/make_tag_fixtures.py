#!/usr/bin/python3
"""Regenerates playback/media/tests/fixtures: short MP3 files with ID3v1,
ID3v2.3, ID3v2.4 and APEv2 tags written by mutagen (Debian's
python3-mutagen), AVI files made by ffmpeg for the header reader, and a\nfile of two audio tracks for the file player.
Run from anywhere; the output is committed, so the build never needs it."""
import os
import subprocess
import tempfile

from mutagen.apev2 import APEv2
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK, TYER, MakeID3v1, Encoding

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "playback", "media", "tests", "fixtures")


def ff(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def base_mp3(path):
    ff("-f", "lavfi", "-t", "0.2", "-i", "anullsrc=r=44100:cl=mono", "-c:a", "libmp3lame", "-b:a", "32k",
       "-write_xing", "0", "-id3v2_version", "0", "-map_metadata", "-1", path)


def frames(enc, title, artist, album, track, year, comment, genre, v24):
    fs = [TIT2(encoding=enc, text=title), TPE1(encoding=enc, text=artist), TALB(encoding=enc, text=album),
          TRCK(encoding=enc, text=track), TCON(encoding=enc, text=genre),
          COMM(encoding=enc, lang="eng", desc="", text=comment)]
    fs.append(TDRC(encoding=enc, text=year) if v24 else TYER(encoding=enc, text=year))
    return fs


def write_id3(path, fs, version):
    tags = ID3()
    for f in fs:
        tags.add(f)
    tags.save(path, v2_version=version, v1=0)


def append_v1(path, fs):
    tags = ID3()
    for f in fs:
        tags.add(f)
    with open(path, "ab") as out:
        out.write(MakeID3v1(tags))


def write_ape(path, items):
    tags = APEv2()
    for k, v in items.items():
        tags[k] = v
    tags.save(path)


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.mp3")
        base_mp3(base)
        raw = open(base, "rb").read()

        def fresh(name):
            path = os.path.join(OUT, name)
            with open(path, "wb") as f:
                f.write(raw)
            return path

        latin = frames(Encoding.LATIN1, "Caf\u00e9 Song.Live", "Ren\u00e9e", "Ann\u00e9e 2", "3/12", "1999",
                       "Latin-1 text", "Pop", False)
        p = fresh("id3v1.mp3")
        append_v1(p, frames(Encoding.LATIN1, "Old Title", "Old Artist", "Old Album", "7", "1987", "v1 comment",
                            "(17)", False))
        write_id3(fresh("id3v23_latin1.mp3"), latin, 3)
        write_id3(fresh("id3v23_utf16.mp3"),
                  frames(Encoding.UTF16, "\u041f\u0435\u0441\u043d\u044f", "\u6771\u4eac", "Album \u00a9", "5",
                         "2003", "UTF-16 \u2713", "(13)", False), 3)
        write_id3(fresh("id3v24_utf8.mp3"),
                  frames(Encoding.UTF8, "Gr\u00fc\u00dfe aus \u0141\u00f3d\u017a", "\u00c5ngstr\u00f6m",
                         "\u03b1\u03b2\u03b3", "11", "2024-05-06", "UTF-8 \u20ac", "Electronic", True), 4)
        p = fresh("id3v24_picture.mp3")
        fs = [APIC(encoding=Encoding.UTF8, mime="image/png", type=3, desc="cover", data=bytes(range(256)) * 256)]
        fs += frames(Encoding.UTF8, "After The Picture", "Painter", "Gallery", "1", "2010", "", "Art", True)
        write_id3(p, fs, 4)
        write_ape(fresh("apev2.mp3"), {"Title": "Ape Title", "Artist": "Ape Artist", "Album": "Ape Album",
                                      "Track": "4/9", "Year": "2015", "Comment": "Ape comment",
                                      "Genre": "Jazz"})
        # All three: the APE tag is read last and wins; ID3v1 stays at the very end.
        p = fresh("all_three.mp3")
        write_id3(p, frames(Encoding.UTF16, "Two Title", "Two Artist", "Two Album", "2", "2002", "two", "Rock",
                            False), 3)
        write_ape(p, {"Title": "Three Title", "Artist": "Three Artist", "Genre": "Blues"})
        append_v1(p, frames(Encoding.LATIN1, "One Title", "One Artist", "One Album", "1", "2001", "one", "(0)",
                            False))
        # ID3v1 and ID3v2.4 only: the v2 tag wins, also where it leaves fields empty.
        p = fresh("id3v1_id3v24.mp3")
        write_id3(p, [TIT2(encoding=Encoding.UTF8, text="Vol. 2"), TPE1(encoding=Encoding.UTF8, text="Band")], 4)
        append_v1(p, frames(Encoding.LATIN1, "One Title", "One Artist", "One Album", "1", "2001", "one", "(0)",
                            False))

    pic = ["-f", "lavfi", "-t", "0.5", "-i"]
    ff(*pic, "testsrc2=size=320x240:rate=30000/1001", *pic, "sine=frequency=440:sample_rate=44100",
       "-c:v", "mpeg4", "-b:v", "200k", "-c:a", "libmp3lame", "-b:a", "128k", "-ac", "2",
       os.path.join(OUT, "mpeg4_2997_mp3_128.avi"))
    ff(*pic, "testsrc2=size=176x144:rate=15", *pic, "sine=frequency=440:sample_rate=48000",
       "-c:v", "mpeg4", "-b:v", "100k", "-c:a", "libmp3lame", "-b:a", "160k", "-ac", "1",
       os.path.join(OUT, "mpeg4_15_mp3_160.avi"))
    # Two audio tracks for the file player's track switch.
    ff(*pic, "testsrc2=size=160x120:rate=25", *pic, "sine=frequency=440:sample_rate=44100",
       *pic, "sine=frequency=880:sample_rate=44100", "-map", "0", "-map", "1", "-map", "2",
       "-c:v", "mpeg4", "-b:v", "100k", "-c:a", "libmp3lame", "-b:a", "64k", "-ac", "1",
       "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=deu",
       "-metadata", "title=Two Tracks", os.path.join(OUT, "two_audio.mkv"))


if __name__ == "__main__":
    main()
