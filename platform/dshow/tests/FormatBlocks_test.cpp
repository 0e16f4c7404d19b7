/*
 * Checks the builders and readers of binary format blocks against bytes written out by hand.
 * Functions such as Ac3 and Yuy2 fill one record each, kCases pairs the records with their
 * expected bytes and a read-back check, and one test loops over that table. Because the expected
 * bytes do not come from the builders, a mistake shared by a builder and its reader still shows.
 * The other tests cover the minimum size of records with trailing arrays and lengths that claim
 * more than the block holds.
 */
#include "platform/dshow/FormatBlocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/com/Guid.h"
#include "platform/dshow/MediaGuids.h"
#include "testing/HexBytes.h"

namespace {

using namespace dshow;

// Fixtures written by hand from the published layouts.
Bytes Hex(std::string_view text) { return testing_support::HexBytes(text); }

// The numbers agree with each other: 192000 bits per second is 24000 bytes, and a Layer II frame
// of 1152 samples at 48000 Hz takes 24000 * 1152 / 48000 = 576 bytes. The 22 extra bytes bring the
// 18-byte header to 40.
Mpeg1WaveFormat MpegAudio() {
  Mpeg1WaveFormat f;
  f.Wfx = {WAVE_FORMAT_MPEG, 2, 48000, 24000, 576, 0, 22};
  f.HeadLayer = ACM_MPEG_LAYER2;
  f.HeadBitrate = 192000;
  f.HeadMode = ACM_MPEG_STEREO;
  f.HeadModeExt = 1;
  f.HeadEmphasis = 1;
  f.HeadFlags = ACM_MPEG_ID_MPEG1;
  return f;
}

// An AC-3 frame holds 1536 samples, so the block size is 56000 * 1536 / 48000 = 1792 bytes. With 5
// extra bytes the record is 18 + 5 = 23 long.
DolbyAc3WaveFormat Ac3() {
  DolbyAc3WaveFormat f;
  f.Wfx = {WAVE_FORMAT_DOLBY_AC3, 6, 48000, 56000, 1792, 0, 5};
  f.BigEndian = 1;
  return f;
}

// Six channels of 16 bits make 12 bytes per sample frame and 48000 * 12 = 576000 bytes per second.
// The mask 0x3F has six bits set, one for each channel.
WaveFormatExtensible Extensible() {
  WaveFormatExtensible f;
  f.Wfx = {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 576000, 12, 16, 22};
  f.ValidBitsPerSample = 16;
  f.ChannelMask = 0x3F;
  f.SubFormat = MEDIASUBTYPE_PCM;
  return f;
}

// Two bytes per pixel give 720 * 576 * 2 = 829440. Frame time counts units of 100 ns, so 400000 is
// 40 ms, or 25 frames per second.
VideoInfoHeader Yuy2() {
  VideoInfoHeader v;
  v.Source = {0, 0, 720, 576};
  v.AvgTimePerFrame = 400000;
  v.Bmi.Width = 720;
  v.Bmi.Height = 576;
  v.Bmi.Planes = 1;
  v.Bmi.BitCount = 16;
  v.Bmi.Compression = com::MakeFourCC('Y', 'U', 'Y', '2');
  v.Bmi.SizeImage = 829440;
  return v;
}

// Planes, BitCount and SizeImage are left at their defaults, and the expected bytes hold zeros
// there.
VideoInfoHeader2 Vc1() {
  VideoInfoHeader2 v;
  v.AvgTimePerFrame = 417083;
  v.PictAspectRatioX = 16;
  v.PictAspectRatioY = 9;
  v.Bmi.Width = 1920;
  v.Bmi.Height = 1080;
  v.Bmi.Compression = com::MakeFourCC('W', 'V', 'C', '1');
  v.Bmi.XPelsPerMeter = 1;
  v.Bmi.YPelsPerMeter = 1;
  return v;
}

Mpeg2VideoInfo Mpeg2(Bytes sequence = {}) {
  Mpeg2VideoInfo v;
  v.Hdr.BitRate = 4000000;
  v.Hdr.AvgTimePerFrame = 400000;
  v.Hdr.InterlaceFlags = 1;
  v.Hdr.PictAspectRatioX = 4;
  v.Hdr.PictAspectRatioY = 3;
  v.Hdr.Bmi.Width = 720;
  v.Hdr.Bmi.Height = 576;
  v.Hdr.Bmi.Planes = 1;
  v.Hdr.Bmi.BitCount = 24;
  v.Hdr.Bmi.SizeImage = 1244160;
  v.Profile = 2;
  v.Level = 2;
  v.SequenceHeader = std::move(sequence);
  return v;
}

// The start time code has four different bytes, so a wrong byte order would show: it is expected
// as 04030201.
Mpeg1VideoInfo Mpeg1() {
  Mpeg1VideoInfo v;
  v.Hdr = Yuy2();
  v.StartTimeCode = 0x01020304;
  v.SequenceHeader = Hex("000001B3 2D024013 FFFFE018");
  return v;
}

// Source and target rectangles, 32 bytes, which both VIDEOINFOHEADER2 based fixtures leave at
// zero. Keep it above kCases, whose initializer reads it: globals in one file are set up in order
// of definition.
const std::string kZeroRects = "00000000 00000000 00000000 00000000  00000000 00000000 00000000 00000000";

struct TCase {
  const char* name;
  std::function<Bytes()> build;
  std::string expected;
  // Must also return false when the reader refuses the block, since the loop uses it for the
  // shortened copy too.
  std::function<bool(const Bytes&)> readsBack;  // reader gives the value that was built
  // Counts the trailing data of this very value: 132 fixed bytes plus an 8-byte sequence header
  // make 140.
  size_t minimum;                                // shorter blocks are refused
};

// Numbers are stored low byte first, so 48000, which is 0xBB80, appears as 80BB0000.
const TCase kCases[] = {
    {"WAVEFORMATEX PCM", [] { return BuildWaveFormatEx({WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0}); },
     "0100 0200 80BB0000 00EE0200 0400 1000 0000",
     [](const Bytes& b) { return ReadWaveFormatEx(b) == WaveFormatEx{1, 2, 48000, 192000, 4, 16, 0}; }, 18},
    {"MPEG1WAVEFORMAT", [] { return BuildMpeg1WaveFormat(MpegAudio()); },
     "5000 0200 80BB0000 C05D0000 4002 0000 1600  0200 00EE0200 0100 0100 0100 1000 00000000 00000000",
     [](const Bytes& b) { return ReadMpeg1WaveFormat(b) == MpegAudio(); }, 40},
    {"AC-3", [] { return BuildDolbyAc3WaveFormat(Ac3()); }, "0020 0600 80BB0000 C0DA0000 0007 0000 0500  01 00 00 00 00",
     [](const Bytes& b) { return ReadDolbyAc3WaveFormat(b) == Ac3(); }, 23},
    {"WAVEFORMATEXTENSIBLE", [] { return BuildWaveFormatExtensible(Extensible()); },
     "FEFF 0600 80BB0000 00CA0800 0C00 1000 1600  1000 3F000000 01000000 0000 1000 8000 00AA00389B71",
     [](const Bytes& b) { return ReadWaveFormatExtensible(b) == Extensible(); }, 40},
    {"VIDEOINFOHEADER", [] { return BuildVideoInfoHeader(Yuy2()); },
     "00000000 00000000 D0020000 40020000  00000000 00000000 00000000 00000000  00000000 00000000 "
     "801A060000000000  28000000 D0020000 40020000 0100 1000 59555932 00A80C00 00000000 00000000 00000000 00000000",
     [](const Bytes& b) { return ReadVideoInfoHeader(b) == Yuy2(); }, 88},
    {"VIDEOINFOHEADER2", [] { return BuildVideoInfoHeader2(Vc1()); },
     kZeroRects + " 00000000 00000000 3B5D060000000000  00000000 00000000 10000000 09000000 00000000 00000000"
                  "  28000000 80070000 38040000 0000 0000 57564331 00000000 01000000 01000000 00000000 00000000",
     [](const Bytes& b) { return ReadVideoInfoHeader2(b) == Vc1(); }, 112},
    {"MPEG2VIDEOINFO without sequence header", [] { return BuildMpeg2VideoInfo(Mpeg2()); },
     kZeroRects + " 00093D00 00000000 801A060000000000  01000000 00000000 04000000 03000000 00000000 00000000"
                  "  28000000 D0020000 40020000 0100 1800 00000000 00FC1200 00000000 00000000 00000000 00000000"
                  "  00000000 00000000 02000000 02000000 00000000  00000000",
     [](const Bytes& b) { return ReadMpeg2VideoInfo(b) == Mpeg2(); }, 132},
    {"MPEG2VIDEOINFO with sequence header", [] { return BuildMpeg2VideoInfo(Mpeg2(Hex("000001B3 2D024013"))); },
     kZeroRects + " 00093D00 00000000 801A060000000000  01000000 00000000 04000000 03000000 00000000 00000000"
                  "  28000000 D0020000 40020000 0100 1800 00000000 00FC1200 00000000 00000000 00000000 00000000"
                  "  00000000 08000000 02000000 02000000 00000000  000001B3 2D024013",
     [](const Bytes& b) { return ReadMpeg2VideoInfo(b) == Mpeg2(Hex("000001B3 2D024013")); }, 140},
    {"MPEG1VIDEOINFO", [] { return BuildMpeg1VideoInfo(Mpeg1()); },
     "00000000 00000000 D0020000 40020000  00000000 00000000 00000000 00000000  00000000 00000000 "
     "801A060000000000  28000000 D0020000 40020000 0100 1000 59555932 00A80C00 00000000 00000000 00000000 00000000"
     "  04030201 0C000000 000001B3 2D024013 FFFFE018",
     [](const Bytes& b) { return ReadMpeg1VideoInfo(b) == Mpeg1(); }, 108},
};

TEST(FormatBlocks, BuildersWriteThePublishedLayoutsAndReadersReadThemBack) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes built = c.build();
    EXPECT_EQ(Hex(c.expected), built);
    EXPECT_TRUE(c.readsBack(built));
    // Any shorter block is refused, never read past its end.
    Bytes cut(built.begin(), built.begin() + (c.minimum - 1));
    // The cut is one byte under the minimum, not under the built size: MPEG-2 without a sequence
    // header is built as 136 bytes but tested at 131.
    EXPECT_FALSE(c.readsBack(cut));
  }
}

TEST(FormatBlocks, SizesOfRecordsWithTrailingArrays) {
  EXPECT_EQ(MPEG2VIDEOINFO_SIZE, BuildMpeg2VideoInfo(Mpeg2()).size());
  // The record always has room for one 4-byte array element after its 132 fixed bytes. Sequence
  // headers of 0 and 4 bytes therefore both give 136, and the fifth byte is the first to make it
  // grow.
  EXPECT_EQ(MPEG2VIDEOINFO_SIZE, BuildMpeg2VideoInfo(Mpeg2(Hex("01020304"))).size());
  EXPECT_EQ(132u + 5u, BuildMpeg2VideoInfo(Mpeg2(Hex("0102030405"))).size());
  Mpeg1VideoInfo empty;
  EXPECT_EQ(MPEG1VIDEOINFO_SIZE, BuildMpeg1VideoInfo(empty).size());
}

TEST(FormatBlocks, AnnouncedLengthsBeyondTheBlockAreRefused) {
  Bytes b = BuildMpeg2VideoInfo(Mpeg2(Hex("000001B3 2D024013")));
  // The length follows the 112-byte header and the 4-byte start time code. Only its low byte
  // changes.
  b[116] = 0xFF;  // cbSequenceHeader 255 in a 140-byte block
  EXPECT_FALSE(ReadMpeg2VideoInfo(b));
  Bytes m = BuildMpeg1VideoInfo(Mpeg1());
  // The length sits at 88 + 4 = 92. The block holds 12 sequence bytes, so 13 is the smallest
  // overrun.
  m[92] = 13;
  EXPECT_FALSE(ReadMpeg1VideoInfo(m));

  // cbSize larger than the block: the extra bytes stop at the block's end.
  Bytes w = BuildWaveFormatEx({0xFF, 2, 48000, 8000, 0, 0, 9}, Hex("1190"));
  ASSERT_EQ(20u, w.size());
  // The two iterators come from separate calls, which works only because WaveFormatExtra returns a
  // view into w and not a copy.
  EXPECT_EQ(Hex("1190"), Bytes(WaveFormatExtra(w).begin(), WaveFormatExtra(w).end()));
  EXPECT_TRUE(WaveFormatExtra(Hex("0100")).empty());
}

}  // namespace
