// ReadAviInfo on ffmpeg-made AVI files and on headers built here: the
// snapping of frame and bit rates, a header of zero frames, and offsets
// from the file that point past its end.
#include <gtest/gtest.h>

#include "playback/media/uaviinfo.h"
#include "playback/media/tests/TagsTestSupport.h"

namespace playback::media::testing {
namespace {

// RIFF AVI with a main header, a first stream list of listSize bytes after
// its size field, and a second stream list with a wave format.
std::vector<uint8_t> AviHeader(uint32_t usPerFrame, uint32_t frames, uint32_t avgBytes, uint16_t channels,
                               uint32_t riffSize = 1000000, uint32_t listSize = 4 + 8 + 56 + 8 + 40) {
  std::vector<uint8_t> b;
  Put(b, "RIFF");
  PutLe32(b, riffSize);
  Put(b, "AVI LIST");
  PutLe32(b, 0);
  Put(b, "hdrlavih");
  PutLe32(b, 56);
  std::vector<uint32_t> avih(14, 0);
  avih[0] = usPerFrame, avih[4] = frames, avih[8] = 640, avih[9] = 360;
  for (uint32_t v : avih) PutLe32(b, v);
  Put(b, "LIST");
  PutLe32(b, listSize);
  b.resize(96 + listSize, 0);  // the first stream list's content
  Put(b, "LIST");
  PutLe32(b, 4 + 8 + 56 + 8 + 18);
  Put(b, "strlstrh");
  PutLe32(b, 56);
  b.resize(b.size() + 56, 0);
  Put(b, "strf");
  PutLe32(b, 18);
  b.push_back(0x55), b.push_back(0);
  b.push_back(uint8_t(channels)), b.push_back(0);
  PutLe32(b, 44100);
  PutLe32(b, avgBytes);
  b.resize(b.size() + 6, 0);
  return b;
}

streamengine::TMpgInfo Read(const std::vector<uint8_t>& bytes, com::HRESULT* hr = nullptr) {
  TMemoryTagSource src(bytes.data(), bytes.size());
  streamengine::TMpgInfo info;
  const com::HRESULT r = ReadAviInfo(src, info);
  if (hr) *hr = r;
  return info;
}

TEST(AviInfo, FfmpegFiles) {
  struct {
    const char* file;
    int32_t width, height, channels, sampleRate, frameRate, audioRate;
    uint8_t mode;
  } cases[] = {{"mpeg4_2997_mp3_128.avi", 320, 240, 2, 44100, 29970, 128, 0},
               {"mpeg4_15_mp3_160.avi", 176, 144, 1, 48000, 25000, 160, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    streamengine::TMpgInfo info;
    ASSERT_EQ(com::S_OK, ReadAviInfo(TagFixture(c.file), info));
    EXPECT_EQ(c.width, info.Width);
    EXPECT_EQ(c.height, info.Height);
    EXPECT_EQ(c.channels, info.Channels);
    EXPECT_EQ(c.sampleRate, info.SampleRate);
    EXPECT_EQ(c.frameRate, info.FrameRate);
    EXPECT_EQ(c.audioRate, info.AudioBitRate);
    EXPECT_EQ(c.mode, info.AudioMode);
    EXPECT_GT(info.BitRate, 0);
  }
}

TEST(AviInfo, BitRateAndFrameRateSnapping) {
  const struct {
    uint32_t avg;
    int32_t kbit;
  } audio[] = {{16000, 128}, {20000, 160}, {8000, 64}, {4000, 31}, {12000, 96}, {24000, 192}, {40000, 313}};
  for (const auto& c : audio) EXPECT_EQ(c.kbit, SnapAudioBitRate(c.avg)) << c.avg;
  const struct {
    double fps;
    int32_t snapped;
  } video[] = {{23.976, 23976}, {24, 24000}, {29.97, 29970}, {30, 30000}, {15, 25000},
               {25, 25000},     {50, 50000}, {59.94, 59940}, {60, 60000}, {0, 25000}};
  for (const auto& c : video) EXPECT_EQ(c.snapped, SnapFrameRate(c.fps)) << c.fps;
}

TEST(AviInfo, HeaderFieldsAndAudioModes) {
  com::HRESULT hr;
  auto info = Read(AviHeader(40000, 250, 16000, 6), &hr);
  ASSERT_EQ(com::S_OK, hr);
  EXPECT_EQ(640, info.Width);
  EXPECT_EQ(360, info.Height);
  EXPECT_EQ(4, info.AudioMode);
  EXPECT_EQ(25000, info.FrameRate);
  // 10 s: (1,000,000 / 10 - 16,000) / 1024 * 8
  EXPECT_EQ(656, info.BitRate);
}

TEST(AviInfo, ZeroFramesLeavesTheVideoRateZero) {
  com::HRESULT hr;
  auto info = Read(AviHeader(33367, 0, 16000, 2), &hr);
  EXPECT_EQ(com::S_OK, hr);
  EXPECT_EQ(0, info.BitRate);
  EXPECT_EQ(29970, info.FrameRate);
  info = Read(AviHeader(0, 100, 16000, 2), &hr);
  EXPECT_EQ(com::S_OK, hr);
  EXPECT_EQ(0, info.BitRate);
  EXPECT_EQ(25000, info.FrameRate);
}

TEST(AviInfo, OffsetsPastTheFileAreRefused) {
  const auto good = AviHeader(40000, 250, 16000, 2);
  com::HRESULT hr;
  // Cut anywhere before the wave format's last needed byte.
  for (size_t cut : {size_t(0), size_t(11), size_t(60), size_t(93), size_t(200), good.size() - 10}) {
    std::vector<uint8_t> part(good.begin(), good.begin() + std::ptrdiff_t(cut));
    const auto info = Read(part, &hr);
    EXPECT_EQ(com::E_UNEXPECTED, hr) << cut;
    EXPECT_EQ(0, info.Width) << cut;
  }
  // A first stream list whose size points far past the end.
  auto bad = good;
  bad[92] = 0x00, bad[93] = bad[94] = bad[95] = 0xFF;
  Read(bad, &hr);
  EXPECT_EQ(com::E_UNEXPECTED, hr);
  // A main header size near the top of the range.
  bad = good;
  bad[28] = bad[29] = bad[30] = bad[31] = 0xFF;
  Read(bad, &hr);
  EXPECT_EQ(com::E_UNEXPECTED, hr);
  // Not an AVI form; no file.
  bad = good;
  bad[8] = 'W';
  Read(bad, &hr);
  EXPECT_EQ(com::E_UNEXPECTED, hr);
  streamengine::TMpgInfo info;
  EXPECT_EQ(com::E_UNEXPECTED, ReadAviInfo("/no/such/file.avi", info));
}

}  // namespace
}  // namespace playback::media::testing
