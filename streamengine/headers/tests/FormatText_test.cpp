/*
 * Checks the display texts, aspect classes, change bits and stream kind helpers that work on a
 * TFormatInfo record. Video and Audio fill the fields a row names and leave the others at the
 * record's defaults, so an expected value follows from the row alone. Most tests walk a table and
 * compare exact strings or bit masks, which makes punctuation and spacing part of the contract.
 */
#include "streamengine/headers/FormatText.h"

#include <gtest/gtest.h>

#include "streamengine/headers/FormatAspect.h"
#include "streamengine/headers/FormatCompare.h"

using namespace streamengine;

namespace {

// fps counts thousandths of a frame per second: 29970 is shown as 29.97 fps, and 0 leaves the rate
// out of the text altogether.
TFormatInfo Video(uint8_t kind, int32_t w, int32_t h, int32_t ax, int32_t ay, int32_t fps) {
  TFormatInfo f;
  f.Kind = kind;
  f.Width = w;
  f.Height = h;
  f.AspectX = ax;
  f.AspectY = ay;
  f.FrameRate = fps;
  return f;
}

// byteRate is in bytes per second while the text shows kilobits: 56000 * 8 / 1000 gives 448 kbps.
// A rate of 0 drops that part.
TFormatInfo Audio(uint8_t kind, int32_t channels, int32_t mask, int32_t rate, int32_t byteRate) {
  TFormatInfo f;
  f.Kind = kind;
  f.Channels = channels;
  f.ChannelMask = mask;
  f.SampleRate = rate;
  f.ByteRate = byteRate;
  return f;
}

}  // namespace

TEST(FormatText, VideoTexts) {
  struct Case { TFormatInfo f; const char* text; };
  // The ratio in the text is the aspect class, not the stored terms: 1:1 at 1920x1080 prints 16:9,
  // and 235:100 prints 2.35:1. Without a class the field stays empty but keeps its comma.
  const Case cases[] = {
      {Video(skMpeg2Video, 720, 576, 16, 9, 25000), "MPEG2 Video, 16:9, 720x576, 25 fps"},
      {Video(skH264Video, 1920, 1080, 1, 1, 29970), "H.264 Video, 16:9, 1920x1080, 29.97 fps"},
      {Video(skVC1Video, 1920, 800, 235, 100, 23976), "VC1 Video, 2.35:1, 1920x800, 23.976 fps"},
      {Video(skVideo, 640, 480, 4, 3, 0), "Video, 4:3, 640x480"},
      {Video(skMpeg2Video, 720, 576, 0, 0, 50000), "MPEG2 Video, , 720x576, 50 fps"},  // no aspect class
  };
  for (const Case& c : cases) EXPECT_EQ(VideoFormatText(c.f), c.text);
}

TEST(FormatText, AudioTexts) {
  TFormatInfo joint = Audio(skMpegAudio, 2, 3, 44100, 24000);
  joint.AudioMode = 1;
  TFormatInfo dual = Audio(skMpegAudio, 2, 3, 48000, 48000);
  dual.DualChannel = true;
  TFormatInfo surround = Audio(skAc3Audio, 2, 3, 48000, 24000);
  surround.Surround = 1;
  TFormatInfo mp3Joint = Audio(skMp3Audio, 2, 3, 22050, 8000);
  mp3Joint.AudioMode = 1;
  TFormatInfo aacJoint = Audio(skAacAudio, 2, 3, 48000, 0);
  aacJoint.AudioMode = 1;  // the frequency index for AAC, not a channel mode
  struct Case { TFormatInfo f; const char* text; };
  const Case cases[] = {
      {Audio(skAc3Audio, 6, 0x3F, 48000, 56000), "AC3 Audio 5.1, 48 khz, 448 kbps"},
      {Audio(skAc3Audio, 3, 7, 32000, 12000), "AC3 Audio 3.0, 32 khz, 96 kbps"},
      {joint, "MPEG Audio J. Stereo, 44.1 khz, 192 kbps"},
      {mp3Joint, "MP3 Audio J. Stereo, 22.05 khz, 64 kbps"},
      {dual, "MPEG Audio Dual Ch., 48 khz, 384 kbps"},
      {surround, "AC3 Audio Stereo Surround, 48 khz, 192 kbps"},
      {aacJoint, "AAC Audio Stereo, 48 khz"},
      {Audio(skAacAudio, 1, 4, 11025, 2000), "AAC Audio Mono, 11.025 khz, 16 kbps"},
  };
  for (const Case& c : cases) EXPECT_EQ(AudioFormatText(c.f), c.text);
  // A kind that is not audio gives an empty mode text, even with channels and a mask set.
  EXPECT_EQ(FormatModeText(Audio(skPCR, 2, 3, 48000, 0)), "");
  EXPECT_EQ(FormatModeText(Video(skUnknown, 1, 1, 1, 1, 1)), "");
}

TEST(FormatAspect, RatioAndClasses) {
  // 1:1 on 1920x1080 counts as the picture's own shape.
  EXPECT_NEAR(DisplayAspectRatio(Video(skH264Video, 1920, 1080, 1, 1, 0)), 16.0 / 9.0, 1e-12);
  // With neither a size nor an aspect there is nothing to divide, so the ratio falls back to 4:3.
  EXPECT_DOUBLE_EQ(DisplayAspectRatio(Video(skH264Video, 0, 0, 0, 0, 0)), 4.0 / 3.0);
  struct Case { int32_t x, y; TAspectClass aspect; };
  // The rows sit on both sides of the class limits: 1.30 and 1.369 are 4:3 while 1.29 and 1.37 are
  // not, and 1.819 is 16:9 while 1.82 is not. A zero or negative term has no class.
  const Case cases[] = {
      {130, 100, ac4x3},  {1369, 1000, ac4x3},  {129, 100, acNone},  {137, 100, acNone},  {14, 9, ac14x9},
      {16, 9, ac16x9},    {1819, 1000, ac16x9}, {182, 100, acNone},  {221, 100, ac221x100}, {235, 100, ac235x100},
      {239, 100, acNone}, {4, 0, acNone},       {4, -3, acNone},
  };
  for (const Case& c : cases) {
    TFormatInfo f = Video(skVideo, 720, 576, c.x, c.y, 0);
    EXPECT_EQ(AspectClass(f), c.aspect) << c.x << ":" << c.y;
    // Normalizing must not move a ratio to another class, and a ratio without a class keeps its
    // terms.
    NormalizeAspect(f);
    if (c.aspect == acNone) {
      EXPECT_EQ(f.AspectX, c.x);
    } else {
      EXPECT_EQ(AspectClassName(AspectClass(f)), AspectClassName(c.aspect));
      EXPECT_LE(f.AspectX, 235);
    }
  }
  // 5760 / 3264 is about 1.765, close enough to 16:9 to be replaced by the plain terms.
  TFormatInfo hdv = Video(skH264Video, 1440, 1088, 5760, 3264, 0);
  NormalizeAspect(hdv);
  EXPECT_EQ(hdv.AspectX, 16);
  EXPECT_EQ(hdv.AspectY, 9);
}

TEST(FormatCompare, ChangeBits) {
  const TFormatInfo base = Video(skMpeg2Video, 720, 576, 16, 9, 25000);
  TFormatInfo rate = base;
  rate.FrameRate = 50000;
  EXPECT_EQ(CompareVideoFormat(base, base), 0u);
  EXPECT_EQ(CompareVideoFormat(base, rate), 4u);
  // Kind, width and aspect differ while the frame rate is equal, so bit 4 stays clear.
  EXPECT_EQ(CompareVideoFormat(base, Video(skH264Video, 1920, 576, 4, 9, 25000)), 0x103u);
  const TFormatInfo a = Audio(skAc3Audio, 6, 0x3F, 48000, 56000);
  EXPECT_EQ(CompareAudioFormat(a, a), 0u);
  // Channel count and mask both change, yet just one bit is set. In the next check the count is
  // equal and the mask differs, and 0x20 stays clear.
  EXPECT_EQ(CompareAudioFormat(a, Audio(skAc3Audio, 2, 3, 48000, 56000)), 0x20u);
  EXPECT_EQ(CompareAudioFormat(a, Audio(skMpegAudio, 6, 0, 44100, 24000)), 0x150u);
}

TEST(StreamKinds, NamesAndFamilies) {
  EXPECT_EQ(StreamKindName(skDVBSubtitles), "DVB Subtitles");
  EXPECT_EQ(StreamKindName(skLpcmAudio2), "LPCM Audio");
  EXPECT_EQ(StreamKindName(skTrueHdAudio), "Dolby TrueHD Audio");
  EXPECT_EQ(StreamKindName(200), "Unknown");
  // Covers each uint8_t value, so a new kind outside these ranges fails here until the ranges are
  // extended.
  for (int kind = 0; kind < 256; ++kind) {
    const bool video = kind == 5 || (kind >= 10 && kind <= 12);
    const bool audio = kind == 6 || (kind >= 13 && kind <= 23);
    EXPECT_EQ(IsVideoKind(uint8_t(kind)), video) << kind;
    EXPECT_EQ(IsAudioKind(uint8_t(kind)), audio) << kind;
  }
  EXPECT_EQ(MinAudioHeaderBytes(skMp3Audio), 4);
  EXPECT_EQ(MinAudioHeaderBytes(skAc3Audio), 8);
  EXPECT_EQ(MinAudioHeaderBytes(skAacAudio), 12);
  EXPECT_EQ(MinAudioHeaderBytes(skPcmAudio), 0);
}
