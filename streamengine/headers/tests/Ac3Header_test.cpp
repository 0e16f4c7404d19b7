/*
 * Exercises the AC-3 and Enhanced AC-3 readers on built frames, from field decoding to the choice
 * of a start offset. The parse tests use tables of header codes with the expected rate, length and
 * layout. The search tests join frames to show what the following frame must agree on, and where
 * the probes' search is stricter than the demultiplexer's.
 */
#include "streamengine/headers/Ac3Header.h"

#include <gtest/gtest.h>

#include "streamengine/headers/tests/HeaderBuilders.h"

using namespace streamengine;
using namespace streamengine::testing;

TEST(Ac3Header, FiveOneAt448k) {
  const Bytes b = Concat({Ac3Frame({}, 1792), Ac3Frame({}, 1792)});
  TFormatInfo f;
  EXPECT_EQ(FindAc3Format(b, f), 0);
  EXPECT_EQ(f.Kind, skAc3Audio);
  EXPECT_EQ(f.FrameSize, 1792);
  // 448 kbit/s * 125 = 56000 bytes per second.
  EXPECT_EQ(f.ByteRate, 56000);
  EXPECT_EQ(f.SampleRate, 48000);
  EXPECT_EQ(f.Channels, 6);
  EXPECT_EQ(f.ChannelMask, 0x3F);
  EXPECT_EQ(f.AudioId, 8);
  EXPECT_EQ(f.AudioMode, 7);
  EXPECT_EQ(f.Flags, 0);  // the search's own substream flag is not left behind

  TMpgInfo m;
  EXPECT_EQ(MpgFindAc3Frame(b, m), 0);
  EXPECT_EQ(m.AudioMode, kMpgAudioModeAc3);
  EXPECT_EQ(m.AudioBitRate, 448);
  EXPECT_EQ(m.FrameSize, 1792);
  EXPECT_EQ(m.Channels, 5);  // LFE not counted
  EXPECT_EQ(m.AudioFlags, 7 | 0x40);
  // The byte holds bsid in its upper five bits and bsmod in the lower three, here 8 and 0.
  EXPECT_EQ(m.AudioVersion, 8 << 3);
}

TEST(Ac3Header, FrameSizesAndRates) {
  struct Case { int fscod, frmsizecod; int32_t rate, length, byteRate; };
  // Codes 30 and 31 both mean 448 kbit/s. At 44100 Hz the odd code adds one 16-bit word, 1952
  // bytes instead of 1950, and the byte rate stays 56000.
  const Case cases[] = {
      {0, 0, 48000, 128, 4000},   {0, 37, 48000, 2560, 80000}, {1, 30, 44100, 1950, 56000},
      {1, 31, 44100, 1952, 56000}, {1, 0, 44100, 138, 4000},   {2, 20, 32000, 1152, 24000},
  };
  for (const Case& c : cases) {
    TFormatInfo f;
    // Eight bytes are enough to parse: the length is worked out from the codes, not from the data
    // present.
    ASSERT_TRUE(ParseAc3Format(Ac3Frame({.fscod = c.fscod, .frmsizecod = c.frmsizecod}, 8), f));
    EXPECT_EQ(f.SampleRate, c.rate);
    EXPECT_EQ(f.FrameSize, c.length) << c.fscod << " " << c.frmsizecod;
    EXPECT_EQ(f.ByteRate, c.byteRate) << c.fscod << " " << c.frmsizecod;
  }
  // Sample-rate code 3 is reserved, 37 is the last frame-size code, and bsid 9, 10 and 17 are
  // refused, while 8 and 16 are accepted in other cases.
  const Ac3Params bad[] = {{.fscod = 3}, {.frmsizecod = 38}, {.bsid = 9}, {.bsid = 10}, {.bsid = 17}};
  for (const Ac3Params& p : bad) {
    TFormatInfo f;
    EXPECT_FALSE(ParseAc3Format(Ac3Frame(p, 8), f));
    EXPECT_EQ(f.Kind, skUnknown);
  }
  TFormatInfo f;
  // Seven bytes are one short of the header the parser needs.
  EXPECT_FALSE(ParseAc3Format(Prefix(Ac3Frame({}, 8), 7), f));
}

TEST(Ac3Header, ChannelLayouts) {
  struct Case { int acmod, dsurmod; bool lfe; int32_t channels, mask; bool dual, surround; uint8_t mpgFlags; };
  // The LFE adds a channel and mask bit 8, so acmod 2 goes from 3 to 0xB. In the probes' flags
  // Dolby Surround takes the place of the LFE mark: 0x82 for dsurmod 2, 0x42 for dsurmod 1.
  const Case cases[] = {
      {0, 0, false, 2, 3, true, false, 0},      {1, 0, false, 1, 4, false, false, 1},
      {2, 2, false, 2, 3, false, true, 0x82},   {2, 2, true, 3, 0xB, false, true, 0x82},
      {2, 1, true, 3, 0xB, false, false, 0x42}, {3, 0, false, 3, 7, false, false, 3},
      {4, 0, false, 3, 0x103, false, false, 4}, {5, 0, true, 5, 0x10F, false, false, 0x45},
      {6, 0, false, 4, 0x33, false, false, 6},
  };
  for (const Case& c : cases) {
    const Bytes b = Ac3Frame({.acmod = c.acmod, .dsurmod = c.dsurmod, .lfe = c.lfe}, 8);
    TFormatInfo f;
    ASSERT_TRUE(ParseAc3Format(b, f));
    EXPECT_EQ(f.Channels, c.channels) << c.acmod;
    EXPECT_EQ(f.ChannelMask, c.mask) << c.acmod;
    EXPECT_EQ(f.DualChannel, c.dual) << c.acmod;
    EXPECT_EQ(f.Surround, c.surround) << c.acmod;
    TMpgInfo m;
    ASSERT_TRUE(MpgParseAc3Header(b, m));
    EXPECT_EQ(m.AudioFlags, c.mpgFlags) << c.acmod;
  }
}

TEST(Ac3Header, EnhancedAc3) {
  struct Case { Eac3Params p; int32_t rate, length, byteRate; };
  // The length is (frmsiz + 1) * 2, so 127 gives 256 bytes. Byte rates are cut to whole kbit/s:
  // 768 bytes per 1536 samples at 22050 Hz is 88.2 kbit/s, stored as 88 * 125 = 11000.
  const Case cases[] = {
      {{}, 48000, 512, 16000},
      {{.frmsiz = 127, .numblkscod = 0}, 48000, 256, 48000},
      {{.frmsiz = 383, .fscod = 3, .numblkscod = 1}, 22050, 768, 11000},
      {{.frmsiz = 191, .fscod = 2, .numblkscod = 2}, 32000, 384, 16000},
  };
  for (const Case& c : cases) {
    TFormatInfo f;
    ASSERT_TRUE(ParseAc3Format(Eac3Frame(c.p), f));
    // Enhanced AC-3 is filed under the plain AC-3 kind; AudioId 16 tells the two apart.
    EXPECT_EQ(f.Kind, skAc3Audio);
    EXPECT_EQ(f.AudioId, 16);
    EXPECT_EQ(f.AudioSub, 0);
    EXPECT_EQ(f.SampleRate, c.rate);
    EXPECT_EQ(f.FrameSize, c.length);
    EXPECT_EQ(f.ByteRate, c.byteRate) << c.length;
    EXPECT_EQ(f.Channels, 6);
  }
  TFormatInfo f;
  // With fscod 3 the next two bits select a half sample rate, and their value 3 is reserved.
  EXPECT_FALSE(ParseAc3Format(Eac3Frame({.fscod = 3, .numblkscod = 3}), f));
  TMpgInfo m;
  // The probes' reader takes plain AC-3 only.
  EXPECT_FALSE(MpgParseAc3Header(Eac3Frame({}), m));
}

TEST(Ac3Header, SearchSkipsDependentSubstreams) {
  // A 7.1 stream: each independent frame is followed by its dependent frame.
  const Bytes independent = Eac3Frame({});
  const Bytes dependent = Eac3Frame({.strmtyp = 1, .frmsiz = 127, .acmod = 2, .lfe = false});
  const Bytes b = Concat({dependent, independent, dependent, independent});
  TFormatInfo f;
  // The stream opens with a dependent frame of 256 bytes, so the first valid start lies right
  // behind it. The frame after that start is dependent as well and must not spoil the
  // confirmation.
  EXPECT_EQ(FindAc3Format(b, f), ptrdiff_t(dependent.size()));
  EXPECT_EQ(f.Channels, 6);
  // The flag refuses them in the parser too; without it they parse.
  TFormatInfo g;
  g.Flags = ffIndependentAc3;
  EXPECT_FALSE(ParseAc3Format(dependent, g));
  EXPECT_FALSE(ParseAc3Format(Eac3Frame({.substreamid = 1}), g));
  g.Flags = 0;
  EXPECT_TRUE(ParseAc3Format(dependent, g));
}

TEST(Ac3Header, Confirmation) {
  // The next frame must match sample rate and bsid.
  const Bytes mismatch = Concat({Ac3Frame({}, 1792), Ac3Frame({.fscod = 1}, 1950)});
  TFormatInfo f;
  // 48000 Hz is followed by 44100 Hz, and the second frame has no successor, so neither start is
  // confirmed.
  EXPECT_EQ(FindAc3Format(mismatch, f), -1);
  const Bytes last = Ac3Frame({}, 1792);
  EXPECT_EQ(FindAc3Format(last, f), -1);
  f.Flags = ffAcceptLastFrame;
  EXPECT_EQ(FindAc3Format(last, f), 0);
  // The caller's flag must survive while the search's own substream flag is taken out again.
  EXPECT_EQ(f.Flags, ffAcceptLastFrame);
  TMpgInfo m;
  EXPECT_EQ(MpgFindAc3Frame(last, m), -1);
  // The probes' search also wants the same bit rate.
  const Bytes rates = Concat({Ac3Frame({.frmsizecod = 28}, 1536), Ac3Frame({}, 1792), Ac3Frame({}, 1792)});
  // The first frame is 384 kbit/s and the next 448, so the probes start at 1536. The
  // demultiplexer's search below ignores that difference and starts at 0.
  EXPECT_EQ(MpgFindAc3Frame(rates, m), 1536);
  TFormatInfo g;
  EXPECT_EQ(FindAc3Format(rates, g), 0);
}
