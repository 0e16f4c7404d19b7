/*
 * Exercises the ADTS and LATM readers on frames assembled by the builder helpers. Single-frame
 * parses pin down how header fields map to record fields, while joined frames show which start the
 * searches accept. LATM is checked in both record types, since the demultiplexer's reader and the
 * probes' reader treat an unreadable configuration differently.
 */
#include "streamengine/headers/AacHeader.h"

#include <gtest/gtest.h>

#include "streamengine/headers/tests/HeaderBuilders.h"

using namespace streamengine;
using namespace streamengine::testing;

TEST(AacHeader, AdtsFrames) {
  // The two lengths differ on purpose: confirmation must not demand equal frame sizes.
  const Bytes b = Concat({AdtsFrame(1, 3, 2, 400), AdtsFrame(1, 3, 2, 371)});
  TFormatInfo f;
  EXPECT_EQ(FindAdtsFormat(b, f), 0);
  EXPECT_EQ(f.Kind, skAacAudio);
  EXPECT_EQ(f.AudioId, 1);
  EXPECT_EQ(f.AudioSub, 1);
  EXPECT_EQ(f.AudioMode, 3);
  EXPECT_EQ(f.SampleRate, 48000);
  EXPECT_EQ(f.FrameSize, 400);
  // An AAC frame holds 1024 samples, so 400 * 48000 / 1024 = 18750 bytes per second.
  EXPECT_EQ(f.ByteRate, 18750);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.ChannelMask, 3);
  EXPECT_FALSE(f.DualChannel);
}

TEST(AacHeader, AdtsChannelConfigurations) {
  struct Case { int config; int32_t channels, mask; bool dual; };
  // Each mask has one bit per channel: 0x63F has eight bits set for configuration 7. Configuration
  // 0 is expected to read as two channels flagged dual.
  const Case cases[] = {{0, 2, 3, true},      {1, 1, 4, false},     {3, 3, 7, false},    {4, 4, 0x107, false},
                        {5, 5, 0x37, false},  {6, 6, 0x3F, false},  {7, 8, 0x63F, false}};
  for (const Case& c : cases) {
    TFormatInfo f;
    ASSERT_TRUE(ParseAdtsFormat(AdtsFrame(1, 4, c.config, 300), f));
    EXPECT_EQ(f.Channels, c.channels) << c.config;
    EXPECT_EQ(f.ChannelMask, c.mask) << c.config;
    EXPECT_EQ(f.DualChannel, c.dual) << c.config;
    EXPECT_EQ(f.SampleRate, 44100);
  }
  TFormatInfo f;
  // Three refusals follow: a frequency index without a rate, a frame length shorter than the
  // header itself, and a buffer one byte short of the seven-byte header.
  EXPECT_FALSE(ParseAdtsFormat(AdtsFrame(1, 13, 2, 300), f));
  EXPECT_FALSE(ParseAdtsFormat(AdtsFrame(1, 3, 2, 4), f));
  EXPECT_FALSE(ParseAdtsFormat(Prefix(AdtsFrame(1, 3, 2, 300), 6), f));
  EXPECT_EQ(f.Kind, skUnknown);
  // The next frame must agree on rate and channels.
  const Bytes b = Concat({AdtsFrame(1, 3, 2, 300), AdtsFrame(1, 3, 1, 300), AdtsFrame(1, 3, 1, 300)});
  // The stereo frame at 0 is followed by a mono one and is dropped; the mono frame at 300 is
  // confirmed by its equal at 600.
  EXPECT_EQ(FindAdtsFormat(b, f), 300);
  EXPECT_EQ(f.Channels, 1);
}

TEST(AacHeader, LatmFrameWithConfiguration) {
  const Bytes frame = LatmFrame({}, 200);
  // The leading 56 E0 matches the LATM sync pattern, so the search meets a false start at 0 and
  // must go on to 2.
  const Bytes b = Concat({{0x56, 0xE0}, frame, LatmFrame({.sameStreamMux = true}, 190)});
  TFormatInfo f;
  f.Flags = ffKeepHeader;
  EXPECT_EQ(FindLatmFormat(b, f), 2);
  EXPECT_EQ(f.Kind, skAacAudio);
  EXPECT_EQ(f.AudioId, 2);
  EXPECT_EQ(f.AudioSub, 2);
  EXPECT_EQ(f.AudioMode, 3);
  EXPECT_EQ(f.SampleRate, 48000);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.FrameSize, 200);
  // 200 * 48000 / 1024 = 9375.
  EXPECT_EQ(f.ByteRate, 9375);
  EXPECT_EQ(f.SequenceData, frame);

  // A frame without its own configuration keeps the one seen before.
  ASSERT_TRUE(ParseLatmFormat(LatmFrame({.sameStreamMux = true}, 100), f));
  EXPECT_EQ(f.FrameSize, 100);
  EXPECT_EQ(f.SampleRate, 48000);
  EXPECT_EQ(f.Channels, 2);

  TMpgInfo m;
  EXPECT_EQ(MpgFindLatmFrame(b, m), 2);
  EXPECT_EQ(m.AudioMode, kMpgAudioModeAac);
  EXPECT_EQ(m.SampleRate, 48000);
  // This figure does not follow from the frame length: 200 bytes per frame at 48000 Hz would be 75
  // kbit/s.
  EXPECT_EQ(m.AudioBitRate, 64);
  EXPECT_EQ(m.FrameSize, 200);
  EXPECT_EQ(m.AudioConfig, frame);
}

TEST(AacHeader, LatmConfigurationVariants) {
  struct Case { LatmParams p; int32_t rate, channels, mask; uint8_t objectType; };
  // Frequency index 15 means the rate is written out in the configuration. Index 13 falls back to
  // 48000 here, whereas the ADTS reader refuses it.
  const Case cases[] = {
      {{.muxVersion = 1}, 48000, 2, 3, 2},  // taraBufferFullness and ascLen passed over
      {{.objectType = 35}, 48000, 2, 3, 35},
      {{.frequencyIndex = 15, .explicitFrequency = 37800}, 37800, 2, 3, 2},
      {{.frequencyIndex = 13}, 48000, 2, 3, 2},
      {{.frequencyIndex = 8, .channelConfig = 7}, 16000, 8, 0x63F, 2},
      {{.objectType = 5, .frequencyIndex = 6, .channelConfig = 1}, 24000, 1, 4, 5},
  };
  for (const Case& c : cases) {
    TFormatInfo f;
    ASSERT_TRUE(ParseLatmFormat(LatmFrame(c.p, 300), f));
    EXPECT_EQ(f.SampleRate, c.rate);
    EXPECT_EQ(f.Channels, c.channels);
    EXPECT_EQ(f.ChannelMask, c.mask);
    EXPECT_EQ(f.AudioSub, c.objectType);
  }
}

TEST(AacHeader, LatmRefusals) {
  // audioMuxVersionA 1: the demultiplexer's reader fails, the probes' one keeps its defaults.
  const Bytes unknown = LatmFrame({.muxVersion = 1, .muxVersionA = 1}, 300);
  TFormatInfo f;
  EXPECT_FALSE(ParseLatmFormat(unknown, f));
  TMpgInfo m;
  ASSERT_TRUE(MpgParseLatmHeader(unknown, m));
  EXPECT_EQ(m.SampleRate, 48000);
  EXPECT_EQ(m.AudioBitRate, 64);
  EXPECT_EQ(m.Channels, 2);
  EXPECT_EQ(m.FrameSize, 300);

  // Without a configuration of its own the frame is refused, even though m was filled just before.
  EXPECT_FALSE(MpgParseLatmHeader(LatmFrame({.sameStreamMux = true}, 300), m));
  EXPECT_FALSE(ParseLatmFormat(LatmFrame({}, 7), f));  // length 4
  EXPECT_FALSE(ParseLatmFormat(Prefix(LatmFrame({}, 300), 5), f));  // config cut off
  EXPECT_EQ(f.Kind, skUnknown);

  // A stream starts only at a frame that carries its configuration.
  const Bytes b = Concat({LatmFrame({.sameStreamMux = true}, 100), LatmFrame({}, 100), LatmFrame({}, 100)});
  // The frame at 0 has no configuration, so the start is the one at 100, confirmed by the frame at
  // 200.
  EXPECT_EQ(FindLatmFormat(b, f), 100);
  const Bytes one = LatmFrame({}, 100);
  TFormatInfo g;
  EXPECT_EQ(FindLatmFormat(one, g), -1);
  g.Flags = ffAcceptLastFrame | ffKeepHeader;
  // Half the frame is enough to be accepted, because the configuration sits near its beginning.
  EXPECT_EQ(FindLatmFormat(Bytes(one.begin(), one.begin() + 50), g), 0);
  EXPECT_TRUE(g.SequenceData.empty());  // the frame is not all there
  // TMpgInfo has no flag for accepting a last frame, so a lone frame is not found.
  EXPECT_EQ(MpgFindLatmFrame(one, m), -1);
}
