#include "streamengine/headers/MpegAudioHeader.h"

#include <gtest/gtest.h>

#include "streamengine/headers/tests/HeaderBuilders.h"

using namespace streamengine;
using namespace streamengine::testing;

namespace {

// Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer bits: 3 layer I, 2 layer II, 1 layer III.
Bytes Layer2(int bitRateIndex, int rateIndex, bool padding, size_t length, int mode = 0) {
  return MpegAudioFrame(3, 2, bitRateIndex, rateIndex, padding, mode, length);
}

}  // namespace

TEST(MpegAudioHeader, Mpeg1Layer2ConfirmedByTheNextFrame) {
  const Bytes b = Concat({Layer2(12, 1, false, 768), Layer2(12, 1, false, 768)});
  TFormatInfo f;
  EXPECT_EQ(FindMpegAudioFormat(b, f), 0);
  EXPECT_EQ(f.Kind, skMpegAudio);
  EXPECT_EQ(f.AudioId, 1);
  EXPECT_EQ(f.AudioSub, 2);
  EXPECT_EQ(f.ByteRate, 32000);
  EXPECT_EQ(f.SampleRate, 48000);
  EXPECT_EQ(f.FrameSize, 768);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.ChannelMask, 3);
  EXPECT_FALSE(f.DualChannel);

  TMpgInfo m;
  EXPECT_EQ(MpgFindMpegAudioFrame(b, m), 0);
  EXPECT_EQ(m.AudioBitRate, 256);
  EXPECT_EQ(m.FrameSize, 768);
  EXPECT_EQ(m.AudioVersion, 1);
  EXPECT_EQ(m.AudioFlags, 2);
}

TEST(MpegAudioHeader, FrameLengthByLayerAndVersion) {
  struct Case { int version, layer, bitRateIndex, rateIndex; bool padding; int32_t kbps, rate, length; };
  const Case cases[] = {
      {3, 3, 14, 1, false, 448, 48000, 448},  // layer I: 384 samples in 4-byte slots
      {3, 3, 14, 1, true, 448, 48000, 452},
      {3, 3, 1, 0, false, 32, 44100, 32},
      {3, 2, 9, 0, true, 160, 44100, 523},
      {3, 1, 9, 1, false, 128, 48000, 384},   // MPEG-1 layer III: 1152 samples
      {2, 3, 14, 2, false, 256, 16000, 768},  // MPEG-2 layer I
      {2, 2, 14, 1, false, 160, 24000, 960},  // MPEG-2 layer II: still 1152 samples
      {2, 1, 8, 0, false, 64, 22050, 208},    // MPEG-2 layer III: 576 samples
      {0, 1, 1, 2, false, 8, 8000, 72},       // MPEG-2.5 layer III
      {0, 2, 4, 0, true, 32, 11025, 418},
  };
  for (const Case& c : cases) {
    const auto h = DecodeMpegAudioHeader(MpegAudioFrame(c.version, c.layer, c.bitRateIndex, c.rateIndex, c.padding, 0, 4));
    ASSERT_TRUE(h) << c.version << c.layer;
    EXPECT_EQ(h->BitRate, c.kbps) << c.version << c.layer;
    EXPECT_EQ(h->SampleRate, c.rate) << c.version << c.layer;
    EXPECT_EQ(h->FrameLength, c.length) << c.version << c.layer << " " << c.kbps;
    TFormatInfo f;
    f.Flags = ffAnyMpegAudio;
    ASSERT_TRUE(ParseMpegAudioFormat(MpegAudioFrame(c.version, c.layer, c.bitRateIndex, c.rateIndex, c.padding, 0, 4), f));
    EXPECT_EQ(f.FrameSize, c.length);
  }
}

TEST(MpegAudioHeader, NotFrameHeaders) {
  // Free format (index 0) and index 15 would give no frame length; reserved rate, version and layer codes.
  const Bytes bad[] = {Layer2(0, 1, false, 4), Layer2(15, 1, false, 4), Layer2(12, 3, false, 4),
                       MpegAudioFrame(1, 2, 12, 1, false, 0, 4), MpegAudioFrame(3, 0, 12, 1, false, 0, 4),
                       Bytes{0xFF, 0xDF, 0xC4, 0x00}, Bytes{0xFF, 0xFD, 0xC4}};
  for (const Bytes& b : bad) {
    EXPECT_FALSE(DecodeMpegAudioHeader(b));
    TFormatInfo f;
    f.Flags = ffAnyMpegAudio;
    f.SampleRate = 1;
    EXPECT_FALSE(ParseMpegAudioFormat(b, f));
    EXPECT_EQ(f.SampleRate, 1);
    TMpgInfo m;
    EXPECT_FALSE(MpgParseMpegAudioHeader(b, m));
  }
  // A buffer of free-format headers finds nothing (and never divides by zero).
  const Bytes freeFormat = Concat({Layer2(0, 1, false, 100), Layer2(0, 1, false, 100)});
  TFormatInfo f;
  f.Flags = ffAnyMpegAudio | ffAcceptLastFrame;
  EXPECT_EQ(FindMpegAudioFormat(freeFormat, f), -1);
}

TEST(MpegAudioHeader, AcceptedLayersByFlags) {
  // MPEG-1 layer III at 128, then twice 160 kbit/s.
  const Bytes mp3 = Concat({MpegAudioFrame(3, 1, 9, 1, false, 1, 384), MpegAudioFrame(3, 1, 10, 1, false, 1, 480),
                            MpegAudioFrame(3, 1, 10, 1, false, 1, 480)});
  TFormatInfo plain;
  EXPECT_EQ(FindMpegAudioFormat(mp3, plain), -1);
  TFormatInfo layer3;
  layer3.Flags = ffAcceptLayer3;
  EXPECT_EQ(FindMpegAudioFormat(mp3, layer3), 0);  // another bit rate still confirms
  EXPECT_EQ(layer3.Kind, skMp3Audio);
  EXPECT_EQ(layer3.AudioMode, 1);
  EXPECT_EQ(layer3.Flags, ffAcceptLayer3);
  TFormatInfo any;
  any.Flags = ffAnyMpegAudio;
  EXPECT_EQ(FindMpegAudioFormat(mp3, any), 384);  // the byte rate must match: the second frame
  // MPEG-1 layer II stays accepted with the layer III flag; MPEG-2 layer II needs "any".
  TFormatInfo f;
  f.Flags = ffAcceptLayer3;
  EXPECT_TRUE(ParseMpegAudioFormat(Layer2(12, 1, false, 4), f));
  EXPECT_FALSE(ParseMpegAudioFormat(MpegAudioFrame(2, 2, 12, 1, false, 0, 4), f));
  TMpgInfo m;
  EXPECT_FALSE(MpgParseMpegAudioHeader(MpegAudioFrame(3, 1, 9, 1, false, 0, 4), m));
}

TEST(MpegAudioHeader, ChannelModes) {
  struct Case { int mode; int32_t channels, mask; bool dual; };
  const Case cases[] = {{0, 2, 3, false}, {1, 2, 3, false}, {2, 2, 3, true}, {3, 1, 4, false}};
  for (const Case& c : cases) {
    TFormatInfo f;
    ASSERT_TRUE(ParseMpegAudioFormat(Layer2(12, 1, false, 4, c.mode), f));
    EXPECT_EQ(f.AudioMode, c.mode);
    EXPECT_EQ(f.Channels, c.channels);
    EXPECT_EQ(f.ChannelMask, c.mask);
    EXPECT_EQ(f.DualChannel, c.dual);
    TMpgInfo m;
    ASSERT_TRUE(MpgParseMpegAudioHeader(Layer2(12, 1, false, 4, c.mode), m));
    EXPECT_EQ(m.Channels, c.channels);
  }
}

TEST(MpegAudioHeader, PaddedFramesAt44k) {
  // 192 kbit/s at 44.1 kHz: 626 bytes, 627 with padding.
  const Bytes b = Concat({Layer2(10, 0, true, 627), Layer2(10, 0, false, 626), Layer2(10, 0, true, 627)});
  TFormatInfo f;
  EXPECT_EQ(FindMpegAudioFormat(b, f), 0);
  EXPECT_EQ(f.FrameSize, 627);
  ASSERT_TRUE(ParseMpegAudioFormat(std::span(b).subspan(627), f));
  EXPECT_EQ(f.FrameSize, 626);
  // The probes' record keeps the nominal size, but its search finds the next
  // frame behind the padding byte.
  TMpgInfo m;
  EXPECT_EQ(MpgFindMpegAudioFrame(b, m), 0);
  EXPECT_EQ(m.FrameSize, 626);
}

TEST(MpegAudioHeader, LastFrameInTheBuffer) {
  const Bytes one = Layer2(12, 1, false, 768);
  TFormatInfo f;
  EXPECT_EQ(FindMpegAudioFormat(one, f), -1);
  EXPECT_EQ(f.Kind, skUnknown);
  f.Flags = ffAcceptLastFrame;
  EXPECT_EQ(FindMpegAudioFormat(one, f), 0);
  EXPECT_EQ(f.FrameSize, 768);
  TMpgInfo m;
  EXPECT_EQ(MpgFindMpegAudioFrame(one, m), -1);
  // Junk and a false sync ahead of the stream.
  const Bytes b = Concat({{0x00, 0xFF, 0xFF, 0x12, 0xFF, 0xE0}, Layer2(12, 1, false, 768), Layer2(12, 1, false, 768)});
  TFormatInfo g;
  EXPECT_EQ(FindMpegAudioFormat(b, g), 6);
}
