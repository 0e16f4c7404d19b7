// The DVB file player on a transport stream against ffmpeg: the pictures the
// decoder behind the DVB Source delivers are ffmpeg's own decode of the same
// file, frame for frame, and the duration is ffprobe's within a second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/MediaGuids.h"
#include "playback/players/UDVBFileRenderer.h"
#include "playback/players/tests/FileRendererTestSupport.h"

namespace playback::players {
namespace {

std::string DvbFileRun(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The MD5 column of ffmpeg's framemd5 lines.
std::vector<std::string> FfmpegFrameMd5s(const std::string& file) {
  const std::string text =
      DvbFileRun("ffmpeg -hide_banner -loglevel error -i '" + file + "' -map 0:v -pix_fmt nv12 -f framemd5 -");
  std::vector<std::string> md5s;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    if (line.empty() || line[0] == '#') continue;
    md5s.push_back(line.substr(line.rfind(',') + 1));
    while (!md5s.back().empty() && md5s.back().front() == ' ') md5s.back().erase(0, 1);
  }
  return md5s;
}

class DVBFileCrosscheck : public file_testing::FileRendererFixture {};

TEST_F(DVBFileCrosscheck, H264PicturesAreFFmpegsDecodeAndDurationIsFFprobes) {
  const std::string file = std::string(ORV_SOURCE_TS_FIXTURES) + "/h264_aac.ts";
  const auto expected = FfmpegFrameMd5s(file);
  ASSERT_GT(expected.size(), 10u) << "ffmpeg decoded the file";
  recorder_ = com::Make<media::TSampleRecorder>([](const dshow::MediaType& mt) {
    return mt.majortype == dshow::MEDIATYPE_Video && mt.subtype == dshow::MEDIASUBTYPE_NV12;
  });
  auto recorder = recorder_;
  recorderReg_ = com::RegisterClassObject(file_testing::kRecorderClass, [recorder](com::IUnknown*, const com::IID& iid, void** out) {
    return recorder->QueryInterface(iid, out);
  });

  TDVBFileRenderer player(file, {});
  ASSERT_TRUE(player.Graph);
  EXPECT_TRUE(player.Streams().H264);
  const double probed = std::stod(DvbFileRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'"));
  EXPECT_NEAR(player.GetDuration(), probed, 1.0);

  player.Play();
  // Until the decoder has delivered everything (an event, bounded).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t last = 0;
  int still = 0;
  while (std::chrono::steady_clock::now() < deadline && still < 50) {
    const size_t n = recorder_->Count();
    still = (n == last && player.Reader()->Position() >= player.Reader()->GetFileSize()) ? still + 1 : 0;
    last = n;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  player.Stop();
  std::vector<std::string> got;
  for (const auto& s : recorder_->Samples()) got.push_back(s.Md5);
  ASSERT_FALSE(got.empty());
  // The pictures come in ffmpeg's order from its first picture on. The last
  // few may be missing: the file's last PES is never closed by a following
  // one, and the decoder still holds its reordering delay when the data ends.
  ASSERT_LE(got.size(), expected.size());
  EXPECT_GE(got.size() + 5, expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
}

}  // namespace
}  // namespace playback::players
