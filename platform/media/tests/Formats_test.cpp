// Format blocks on the decoders' two sides, and the avcC record.
#include <gtest/gtest.h>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/H264VideoDecoder.h"
#include "platform/media/VideoFormat.h"

namespace {

using namespace media;
using namespace dshow;

// Walks the index until VideoOutputType returns false and reads every offered type back. The order
// matters as well as the content: NV12, YUY2 and RGB32 with VideoInfo2 come first, then the same
// three with VideoInfo.
TEST(VideoFormat, OutputTypesOfferEveryLayoutInBothHeadersAndReadBack) {
  const TVideoFormat f{720, 576, 16, 9, 400000};
  std::vector<std::pair<GUID, GUID>> offered;
  MediaType mt;
  for (int i = 0; VideoOutputType(f, i, mt); ++i) {
    offered.push_back({mt.subtype, mt.formattype});
    const auto t = ReadVideoTarget(mt);
    ASSERT_TRUE(t) << i;
    EXPECT_EQ(720, t->Width);
    EXPECT_EQ(576, t->Height);
    // In a bitmap header a positive height means bottom-up rows for RGB, while YUV layouts are
    // top-down whatever the sign.
    EXPECT_EQ(t->Layout == TPixelLayout::RGB32, t->BottomUp);  // positive height
    EXPECT_EQ(mt.lSampleSize, ImageSize(*t));
  }
  const std::vector<std::pair<GUID, GUID>> expected = {
      {MEDIASUBTYPE_NV12, FORMAT_VideoInfo2}, {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2},
      {MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2}, {MEDIASUBTYPE_NV12, FORMAT_VideoInfo},
      {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo},  {MEDIASUBTYPE_RGB32, FORMAT_VideoInfo}};
  EXPECT_EQ(expected, offered);
  const auto vih2 = ReadVideoInfoHeader2(VideoOutputType(f, TPixelLayout::NV12, true).Format());
  ASSERT_TRUE(vih2);
  EXPECT_EQ(16u, vih2->PictAspectRatioX);
  EXPECT_EQ(9u, vih2->PictAspectRatioY);
  // NV12 has a full luma plane and a half-size chroma plane, 12 bits a pixel: 720 x 576 x 3 / 2 =
  // 622080 bytes.
  EXPECT_EQ(720u * 576 * 3 / 2, vih2->Bmi.SizeImage);
}

TEST(VideoFormat, TargetsTakeARenderersStrideAndRefuseNonsense) {
  VideoInfoHeader2 v;
  v.Target = {0, 0, 720, 576};
  // The bitmap width carries the row pitch in pixels and the target rectangle the visible width,
  // so 720 pixels are shown out of rows of 768.
  v.Bmi.Width = 768;  // stride
  v.Bmi.Height = -576;  // top-down RGB
  v.Bmi.BitCount = 32;
  auto t = ReadVideoTarget(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2, BuildVideoInfoHeader2(v)));
  ASSERT_TRUE(t);
  EXPECT_EQ(720, t->Width);
  EXPECT_EQ(768, t->Stride);
  EXPECT_FALSE(t->BottomUp);
  // The size follows the stride, not the visible width: 768 x 4 x 576 = 1769472 bytes.
  EXPECT_EQ(768u * 4 * 576, ImageSize(*t));

  for (int32_t width : {0, -4, 100000}) {
    v.Bmi.Width = width;
    EXPECT_FALSE(ReadVideoTarget(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_NV12, FORMAT_VideoInfo2, BuildVideoInfoHeader2(v))))
        << width;
  }
  // A block cut short, and a compressed subtype.
  auto block = BuildVideoInfoHeader2(v);
  block.resize(100);
  EXPECT_FALSE(ReadVideoTarget(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_NV12, FORMAT_VideoInfo2, block)));
  EXPECT_FALSE(ReadVideoTarget(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo2,
                                         BuildVideoInfoHeader2(VideoInfoHeader2{}))));
}

TEST(VideoFormat, InputsGiveSizeAspectAndSequenceHeader) {
  Mpeg2VideoInfo m;
  m.Hdr.Bmi.Width = 720;
  m.Hdr.Bmi.Height = 576;
  m.Hdr.PictAspectRatioX = 16;
  m.Hdr.PictAspectRatioY = 9;
  // The frame duration is in units of 100 ns, so 400000 is 40 ms, or 25 pictures a second.
  m.Hdr.AvgTimePerFrame = 400000;
  m.SequenceHeader = {0, 0, 1, 0xB3, 1, 2, 3};
  auto in = ReadVideoInput(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, BuildMpeg2VideoInfo(m)));
  ASSERT_TRUE(in);
  EXPECT_EQ(m.SequenceHeader, in->SequenceHeader);
  EXPECT_EQ((TVideoFormat{720, 576, 16, 9, 400000}), VideoFormatOf(*in));
  // The header announces more than the block holds.
  auto block = BuildMpeg2VideoInfo(m);
  block.resize(block.size() - 2);
  EXPECT_FALSE(ReadVideoInput(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, block)));
  // No block: standard definition until the stream says otherwise.
  EXPECT_EQ((TVideoFormat{720, 576, 4, 3, 0}), VideoFormatOf(TVideoInput{}));
}

TEST(AudioFormat, MultichannelIsOfferedExtensibleFirst) {
  // The mask sets six bits, one per channel: 0x00F for the front pair, centre and LFE, 0x600 for
  // the side pair.
  const TAudioFormat f{48000, 6, 0x60F};
  MediaType first, second, none;
  ASSERT_TRUE(PcmOutputType(f, 0, first));
  ASSERT_TRUE(PcmOutputType(f, 1, second));
  EXPECT_FALSE(PcmOutputType(f, 2, none));
  const auto x = ReadWaveFormatExtensible(first.Format());
  ASSERT_TRUE(x);
  EXPECT_EQ(0x60Fu, x->ChannelMask);
  // Six channels of two bytes make a 12-byte block, and 48000 blocks a second give 576000 bytes.
  EXPECT_EQ(12u, x->Wfx.BlockAlign);
  EXPECT_EQ(48000u * 12, x->Wfx.AvgBytesPerSec);
  EXPECT_EQ(f, ReadPcmType(first));
  // The plain wave header has no field for a mask, so the side pair of 0x60F comes back as the
  // back pair of 0x3F.
  EXPECT_EQ((TAudioFormat{48000, 6, 0x3F}), ReadPcmType(second));  // the default mask of six
  const TAudioFormat stereo{44100, 2, 3};
  ASSERT_TRUE(PcmOutputType(stereo, 0, first));
  // Stereo needs no mask, so its single offer is the plain header without the extensible part.
  EXPECT_EQ(WAVEFORMATEX_SIZE, first.cbFormat);
  EXPECT_FALSE(PcmOutputType(stereo, 1, none));
}

TEST(AudioFormat, OnlySixteenBitPcmIsTaken) {
  // The fields agree with each other: 2 channels x 2 bytes = 4 per block, and 48000 x 4 = 192000
  // bytes a second.
  WaveFormatEx w{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  EXPECT_TRUE(ReadPcmType(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BuildWaveFormatEx(w))));
  w.BitsPerSample = 24;
  EXPECT_FALSE(ReadPcmType(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BuildWaveFormatEx(w))));
  // The depth goes back to 16 so that the zero channel count is the only change left to refuse.
  w.BitsPerSample = 16;
  w.Channels = 0;
  EXPECT_FALSE(ReadPcmType(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BuildWaveFormatEx(w))));
}

TEST(AvcConfig, IsBuiltFromLengthPrefixedParameterSets) {
  const std::vector<uint8_t> sets = {0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC,  // SPS, High 3.1
                                     0, 3, 0x68, 0xEE, 0x3C};              // PPS
  const auto config = BuildAvcConfig(sets, 4);
  ASSERT_TRUE(config);
  // Version 1 is followed by profile, compatibility and level, copied from the three bytes after
  // the SPS's 0x67. 0xFF is six reserved ones plus the length size less one (4 - 1 = 3), and 0xE1
  // is three reserved ones plus a count of one SPS. The PPS follows with its own count of 1 and
  // two-byte length.
  const std::vector<uint8_t> expected = {1,    0x64, 0x00, 0x1F, 0xFF, 0xE1, 0,    5,    0x67, 0x64,
                                         0x00, 0x1F, 0xAC, 1,    0,    3,    0x68, 0xEE, 0x3C};
  EXPECT_EQ(expected, *config);
  EXPECT_FALSE(BuildAvcConfig(std::vector<uint8_t>{0, 9, 0x67, 1}, 4));       // runs past the end
  EXPECT_FALSE(BuildAvcConfig(std::vector<uint8_t>{0, 3, 0x68, 0xEE, 0x3C}, 4));  // no SPS
  // The record stores the length size less one in two bits, so a size of 0 has no encoding.
  EXPECT_FALSE(BuildAvcConfig(sets, 0));
}

}  // namespace
