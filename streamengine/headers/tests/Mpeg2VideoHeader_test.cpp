/*
 * Builds MPEG-2 sequence headers byte by byte with the shared header builders and checks what two
 * readers make of them, one filling TFormatInfo and the other TMpgInfo. Both run on the same
 * buffers, so a change in header decoding has to hold for both records. The sequence extension is
 * read only when the caller asks to keep the header, through ffKeepHeader or KeepSequenceHeader,
 * so those switches must be set before parsing. Rejected input must leave the record as it was,
 * and a search returns the byte offset of the header or -1.
 */
#include "streamengine/headers/Mpeg2VideoHeader.h"

#include <gtest/gtest.h>

#include "streamengine/headers/tests/HeaderBuilders.h"

using namespace streamengine;
using namespace streamengine::testing;

TEST(Mpeg2VideoHeader, PalSequenceHeader) {
  const Bytes b = Mpeg2SequenceHeader({});
  TFormatInfo f;
  ASSERT_TRUE(ParseMpeg2SequenceHeader(b, f));
  EXPECT_EQ(f.Kind, skMpeg2Video);
  EXPECT_EQ(f.Width, 720);
  EXPECT_EQ(f.Height, 576);
  EXPECT_EQ(f.AspectX, 16);
  EXPECT_EQ(f.AspectY, 9);
  EXPECT_EQ(f.FrameRate, 25000);
  EXPECT_EQ(f.BitRate, 15000000);
  // With no extension read, the stream counts as interlaced, Main profile and Main level.
  EXPECT_TRUE(f.Interlaced);
  EXPECT_EQ(f.Profile, mpMain);
  EXPECT_EQ(f.Level, mlMain);
  EXPECT_TRUE(f.SequenceData.empty());

  TMpgInfo m;
  ASSERT_TRUE(MpgParseMpeg2SequenceHeader(b, m));
  EXPECT_EQ(m.Width, 720);
  EXPECT_EQ(m.FrameRate, 25000);
  EXPECT_EQ(m.AspectX, 16);
  EXPECT_FALSE(m.IsH264);
}

TEST(Mpeg2VideoHeader, AspectAndRateCodes) {
  struct Case { int aspect, rate; int32_t x, y, fps; };
  // Rates are in thousandths of a frame per second: code 1 is 24000/1001, stored as 23976.
  const Case cases[] = {{1, 1, 1, 1, 23976}, {2, 2, 4, 3, 24000}, {4, 4, 221, 100, 29970},
                        {2, 5, 4, 3, 30000}, {3, 6, 16, 9, 50000}, {3, 7, 16, 9, 59940}, {3, 8, 16, 9, 60000}};
  for (const Case& c : cases) {
    TFormatInfo f;
    ASSERT_TRUE(ParseMpeg2SequenceHeader(Mpeg2SequenceHeader({.aspect = c.aspect, .rateCode = c.rate}), f));
    EXPECT_EQ(f.AspectX, c.x) << c.aspect;
    EXPECT_EQ(f.AspectY, c.y) << c.aspect;
    EXPECT_EQ(f.FrameRate, c.fps) << c.rate;
  }
  // Codes outside the tables, a zero size or a wrong start code are no header.
  const Mpeg2Sequence bad[] = {{.aspect = 0}, {.aspect = 5}, {.rateCode = 0}, {.rateCode = 9}, {.width = 0},
                               {.height = 0}};
  for (const Mpeg2Sequence& s : bad) {
    TFormatInfo f;
    // A value set beforehand shows whether a failed parse writes to the record; in the zero-width
    // case a stray write would turn the 7 into 0.
    f.Width = 7;
    EXPECT_FALSE(ParseMpeg2SequenceHeader(Mpeg2SequenceHeader(s), f));
    EXPECT_EQ(f.Width, 7);  // left as it was
  }
  Bytes wrong = Mpeg2SequenceHeader({});
  // 0xB5 is the extension start code, while a sequence header starts with 0xB3.
  wrong[3] = 0xB5;
  TFormatInfo f;
  EXPECT_FALSE(ParseMpeg2SequenceHeader(wrong, f));
  const Bytes header = Mpeg2SequenceHeader({});
  // The fixed part of the header takes 12 bytes, so 11 are one too few.
  EXPECT_FALSE(ParseMpeg2SequenceHeader(std::span(header).first(11), f));
}

TEST(Mpeg2VideoHeader, SequenceExtensionOnlyWhenKeepingTheHeader) {
  // The buffer is a 12-byte header, a 10-byte extension and the next start code. Only the first 22
  // bytes belong in the kept copy.
  const Bytes b = Concat({Mpeg2SequenceHeader({.rateCode = 4}),
                          Mpeg2SequenceExtension({.profileAndLevel = 0x14, .progressive = true, .horizontalExt = 1,
                                                  .verticalExt = 2, .bitRateExt = 3, .rateN = 1}),
                          {0, 0, 1, 0}});
  TFormatInfo kept;
  kept.Flags = ffKeepHeader;
  ASSERT_TRUE(ParseMpeg2SequenceHeader(b, kept));
  // The extension scales the rate by (N + 1) / (D + 1): rateN 1 doubles 29970 to 59940.
  EXPECT_EQ(kept.FrameRate, 59940);
  EXPECT_FALSE(kept.Interlaced);
  EXPECT_EQ(kept.Profile, mpHigh);
  EXPECT_EQ(kept.Level, mlHigh);
  // The extension carries the bits above the header's 12-bit sizes, so 720 becomes 4816 and 576
  // becomes 8768.
  EXPECT_EQ(kept.Width, 720 + (1 << 12));
  EXPECT_EQ(kept.Height, 576 + (2 << 12));
  // The extension's bits sit above the header's 18-bit rate, counted in units of 400 bit/s: (37500
  // + 786432) * 400 = 329572800, which still fits int32_t.
  EXPECT_EQ(kept.BitRate, int32_t((37500 + (3 << 18)) * 400));
  EXPECT_EQ(kept.SequenceData, Bytes(b.begin(), b.begin() + 22));

  // The same bytes without the flag give the header's own values, although the extension is in the
  // buffer.
  TFormatInfo plain;
  ASSERT_TRUE(ParseMpeg2SequenceHeader(b, plain));
  EXPECT_EQ(plain.FrameRate, 29970);
  EXPECT_TRUE(plain.Interlaced);
  EXPECT_EQ(plain.Profile, mpMain);
  EXPECT_EQ(plain.Level, mlMain);
  EXPECT_TRUE(plain.SequenceData.empty());

  TMpgInfo m;
  m.KeepSequenceHeader = true;
  ASSERT_TRUE(MpgParseMpeg2SequenceHeader(b, m));
  EXPECT_EQ(m.FrameRate, 59940);
  EXPECT_EQ(m.SequenceHeader.size(), 22u);
}

TEST(Mpeg2VideoHeader, ProfileAndLevelCodes) {
  struct Case { uint8_t code; int32_t profile, level; };
  // The high digit is the profile and the low digit the level: 0x26 is profile 2 at level 6.
  const Case cases[] = {{0x14, mpHigh, mlHigh},        {0x26, mpSpatiallyScalable, mlHigh1440},
                        {0x38, mpSnrScalable, mlMain}, {0x4A, mpMain, mlLow},
                        {0x58, mpSimple, mlMain},      {0x05, mpMain, mlMain},  // level code 5 -> Main
                        {0x68, mpMain, mlMain},        {0x8E, mpMain, mlMain}};  // reserved codes keep Main
  for (const Case& c : cases) {
    const Bytes b = Concat({Mpeg2SequenceHeader({}), Mpeg2SequenceExtension({.profileAndLevel = c.code})});
    TFormatInfo f;
    f.Flags = ffKeepHeader;
    ASSERT_TRUE(ParseMpeg2SequenceHeader(b, f));
    EXPECT_EQ(f.Profile, c.profile) << int(c.code);
    EXPECT_EQ(f.Level, c.level) << int(c.code);
  }
}

TEST(Mpeg2VideoHeader, QuantiserMatrices) {
  // Both matrices in the buffer: the whole 140-byte header is kept, then the extension.
  const Bytes full = Concat({Mpeg2SequenceHeader({.intraMatrix = true, .nonIntraMatrix = true}),
                             Mpeg2SequenceExtension({.progressive = true})});
  // 12 fixed bytes, two matrices of 64 and a 10-byte extension.
  ASSERT_EQ(full.size(), 150u);
  TFormatInfo f;
  f.Flags = ffKeepHeader;
  ASSERT_TRUE(ParseMpeg2SequenceHeader(full, f));
  EXPECT_EQ(f.SequenceData, full);
  EXPECT_FALSE(f.Interlaced);

  // Only the non-intra matrix, announced in byte 11.
  const Bytes nonIntra = Mpeg2SequenceHeader({.nonIntraMatrix = true});
  ASSERT_EQ(nonIntra.size(), 76u);
  // The record is reused with its flag still set, so the kept bytes must replace those of the
  // previous parse and not be appended to them.
  ASSERT_TRUE(ParseMpeg2SequenceHeader(nonIntra, f));
  EXPECT_EQ(f.SequenceData, nonIntra);

  // Cut to 100 bytes: the kept header is 12 bytes loading no matrix, and the
  // caller's buffer is not written.
  const Bytes cut(full.begin(), full.begin() + 100);
  const Bytes before = cut;
  ASSERT_TRUE(ParseMpeg2SequenceHeader(cut, f));
  EXPECT_EQ(cut, before);
  ASSERT_EQ(f.SequenceData.size(), 12u);
  // The mask clears the two low bits, which announce the matrices; left set, they would promise
  // data that the 12 bytes do not hold.
  EXPECT_EQ(f.SequenceData[11], cut[11] & 0xFC);
  EXPECT_EQ(Bytes(f.SequenceData.begin(), f.SequenceData.begin() + 11), Bytes(cut.begin(), cut.begin() + 11));
  EXPECT_TRUE(f.Interlaced);  // the extension was not reached
}

TEST(Mpeg2VideoHeader, SearchFindsTheFirstHeaderThatParses) {
  Bytes junk = {0x47, 0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x00};  // a start code with zero size
  const Bytes b = Concat({junk, Mpeg2SequenceHeader({.aspect = 2}), Mpeg2SequenceHeader({})});
  TFormatInfo f;
  // The start code at offset 1 is passed over for its zero size. Aspect 4 then proves that the
  // header at 8 was taken, as the one after it would give 16.
  EXPECT_EQ(FindMpeg2SequenceHeader(b, f), 8);
  EXPECT_EQ(f.AspectX, 4);
  TMpgInfo m;
  EXPECT_EQ(MpgFindMpeg2SequenceHeader(b, m), 8);
  // Fewer than 12 bytes from a start code are not searched.
  const Bytes header = Mpeg2SequenceHeader({});
  const Bytes shortTail = Concat({junk, Bytes(header.begin(), header.begin() + 11)});
  TFormatInfo g;
  EXPECT_EQ(FindMpeg2SequenceHeader(shortTail, g), -1);
  EXPECT_EQ(g.Kind, skUnknown);
}
