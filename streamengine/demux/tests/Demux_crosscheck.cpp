// The demultiplexer against ffmpeg on streams ffmpeg's own muxers make at
// test time: the payload bytes of each selected stream equal what
// `ffmpeg -c copy -f data` writes, and the PTS of each PES equal ffprobe's
// packet PTS (modulo 2^33, as both sides unwrap differently). Damaged copies
// of a stream count their faults as discontinuities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Clock.h"
#include "streamengine/demux/TSDemuxer.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"
#include "testing/TempDir.h"

namespace streamengine {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kPtsWrap = int64_t(1) << 33;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// What ffmpeg reads from one stream of a file.
struct TOracle {
  Bytes data;
  std::vector<int64_t> pts;  // modulo 2^33
};

TOracle Oracle(const testing_support::TempDir& dir, const std::string& file, int stream) {
  TOracle o;
  const std::string out = dir.file("stream" + std::to_string(stream) + ".bin");
  const std::string copy = "ffmpeg -v error -y -i '" + file + "' -map 0:" + std::to_string(stream) +
                           " -c copy -f data '" + out + "'";
  EXPECT_EQ(std::system(copy.c_str()), 0) << copy;
  o.data = ReadFile(out);
  // Without parsers ffprobe lists whole PES, as the pins get them.
  const std::string probe = "ffprobe -v error -fflags +noparse+nofillin -select_streams " + std::to_string(stream) +
                            " -show_entries packet=pts -of csv=p=0 '" + file + "'";
  const std::string text = Capture(probe);
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line[0] != 'N') o.pts.push_back(((std::stoll(line) % kPtsWrap) + kPtsWrap) % kPtsWrap);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return o;
}

// Audio: the first frame waits for the second to confirm its header, so the
// first two PES of one frame each may share a buffer and the first PTS.
void ExpectSamePts(int32_t pin, const std::vector<int64_t>& ours, std::vector<int64_t> theirs) {
  if (pin == pinAudio && ours.size() + 1 == theirs.size() && theirs.size() > 1) theirs.erase(theirs.begin() + 1);
  EXPECT_EQ(ours, theirs);
}

// What the demultiplexer hands its pins.
struct TDemuxed {
  Bytes data[3];
  std::vector<int64_t> pts[2];
  TSourceStats stats;
};

TDemuxed Demux(const Bytes& input, const TSourcePids& pids, size_t chunk) {
  test::TFakeDemuxHost host;
  auto demux = std::make_unique<TTSDemuxer>(host);
  TDemuxed out;
  EXPECT_EQ(demux->SetPids(pids), com::S_OK);
  demux->Pause();
  demux->Run();
  const auto drain = [&] {
    for (int32_t pin : {pinVideo, pinAudio, pinData})
      while (TPESBufferPtr b = demux->PopBuffer(pin)) {
        out.data[pin].insert(out.data[pin].end(), b->Data(), b->Data() + b->Length);
        if (pin != pinData && b->Sync && b->Pts != kNoTime) out.pts[pin].push_back(b->Pts % kPtsWrap);
        demux->ReturnBuffer(std::move(b));
      }
  };
  for (size_t pos = 0; pos < input.size(); pos += chunk) {
    demux->AddData(input.data() + pos, uint32_t(std::min(chunk, input.size() - pos)));
    drain();
  }
  demux->GetStatistics(out.stats);
  demux->AddData(nullptr, 0);
  drain();
  demux->Stop();
  return out;
}

TSourcePids Pids(uint16_t video, uint16_t audio, uint32_t flags) {
  TSourcePids p;
  p.VideoPid = video;
  p.AudioPid = audio;
  p.Flags = flags;
  return p;
}

struct DemuxCrosscheck : ::testing::Test {
  // Makes name in the temporary folder from lavfi sources; true when ffmpeg could.
  std::string Make(const std::string& name, const std::string& arguments, double seconds = 2) {
    const std::string path = dir.file(name);
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-t " + std::to_string(seconds) + " " + arguments + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  // Both streams of file as demultiplexed in calls of each size, against ffmpeg.
  void Compare(const std::string& file, const TSourcePids& pids, std::initializer_list<size_t> chunks) {
    const Bytes input = ReadFile(file);
    ASSERT_FALSE(input.empty());
    const TOracle oracle[2] = {Oracle(dir, file, 0), Oracle(dir, file, 1)};
    for (size_t chunk : chunks) {
      SCOPED_TRACE(chunk);
      const TDemuxed got = Demux(input, pids, chunk);
      for (int32_t pin : {pinVideo, pinAudio}) {
        SCOPED_TRACE(pin == pinVideo ? "video" : "audio");
        ASSERT_FALSE(oracle[pin].data.empty());
        EXPECT_TRUE(got.data[pin] == oracle[pin].data)
            << got.data[pin].size() << " bytes, ffmpeg " << oracle[pin].data.size();
        ExpectSamePts(pin, got.pts[pin], oracle[pin].pts);
      }
      EXPECT_EQ(got.stats.Discontinuities, 0u);
    }
  }

  rtl::VirtualClock time;  // auto-advancing: an empty pin queue answers at once
  rtl::ScopedClock scoped{time};
  testing_support::TempDir dir;
};

TEST_F(DemuxCrosscheck, Mpeg2AndMpegAudioTransportStream) {
  const std::string ts = Make("mpeg2.ts", "-c:v mpeg2video -g 12 -c:a mp2 -f mpegts -pes_payload_size 0 "
                                          "-streamid 0:0x100 -streamid 1:0x101");
  Compare(ts, Pids(0x100, 0x101, 0), {188, 12032, 24064});
  Compare(ts, Pids(0x100, 0x101, spTSFile), {1000});
}

TEST_F(DemuxCrosscheck, H264WithUnboundedVideoPesAndAacLatmAcrossThePtsWrap) {
  // The PTS pass 2^33 about a second in.
  const std::string ts = Make("h264.ts", "-c:v libx264 -preset ultrafast -g 25 -c:a aac -b:a 96k -f mpegts "
                                         "-mpegts_flags latm -omit_video_pes_length 1 -pes_payload_size 0 "
                                         "-streamid 0:0x100 -streamid 1:0x101 -output_ts_offset 95441.5");
  Compare(ts, Pids(0x8100, 0x4101, 0), {188, 12032});
  Compare(ts, Pids(0x8100, 0x4101, spTSFile), {24064});
}

TEST_F(DemuxCrosscheck, OneProgramOfAMultiProgramStream) {
  const std::string path = dir.file("multi.ts");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=880:sample_rate=48000 -t 2 "
      "-map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -c:a mp2 -f mpegts -pes_payload_size 0 "
      "-streamid 0:0x100 -streamid 1:0x101 -streamid 2:0x200 -streamid 3:0x201 "
      "-program program_num=1:st=0:st=1 -program program_num=2:st=2:st=3 '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes input = ReadFile(path);
  const TOracle video = Oracle(dir, path, 2), audio = Oracle(dir, path, 3);
  const TDemuxed got = Demux(input, Pids(0x200, 0x201, 0), 12032);
  EXPECT_TRUE(got.data[pinVideo] == video.data);
  EXPECT_TRUE(got.data[pinAudio] == audio.data);
  ExpectSamePts(pinVideo, got.pts[pinVideo], video.pts);
  ExpectSamePts(pinAudio, got.pts[pinAudio], audio.pts);
  // Every other packet goes whole to the "Data" pin, in full buffers of 43.
  size_t others = 0;
  for (size_t pos = 0; pos < input.size(); pos += 188)
    if ((input[pos + 1] & 0x1F) != 0x02) ++others;
  EXPECT_EQ(got.data[pinData].size(), others / 43 * 43 * 188);
}

TEST_F(DemuxCrosscheck, ProgramStreamWithAc3InPrivateStream1) {
  const std::string vob = Make("program.vob", "-c:v mpeg2video -g 12 -c:a ac3 -f vob");
  const Bytes input = ReadFile(vob);
  const TOracle video = Oracle(dir, vob, 0), audio = Oracle(dir, vob, 1);
  for (size_t chunk : {size_t(2048), size_t(5000)}) {
    SCOPED_TRACE(chunk);
    const TDemuxed got = Demux(input, Pids(0xE0, 0x80BD, spProgramStream), chunk);
    EXPECT_TRUE(got.data[pinVideo] == video.data) << got.data[pinVideo].size() << " / " << video.data.size();
    EXPECT_TRUE(got.data[pinAudio] == audio.data) << got.data[pinAudio].size() << " / " << audio.data.size();
    ExpectSamePts(pinVideo, got.pts[pinVideo], video.pts);
    ExpectSamePts(pinAudio, got.pts[pinAudio], audio.pts);
  }
}

TEST_F(DemuxCrosscheck, DamageIsCountedAsDiscontinuities) {
  const std::string ts = Make("damaged.ts", "-c:v mpeg2video -g 12 -c:a mp2 -f mpegts -pes_payload_size 0 "
                                            "-streamid 0:0x100 -streamid 1:0x101");
  Bytes input = ReadFile(ts);
  ASSERT_GT(input.size(), 188u * 400);
  std::vector<size_t> video;  // offsets of video packets with payload
  for (size_t pos = 0; pos + 188 <= input.size(); pos += 188)
    if (((input[pos + 1] & 0x1F) << 8 | input[pos + 2]) == 0x100 && (input[pos + 3] & 0x10)) video.push_back(pos);
  ASSERT_GT(video.size(), 100u);
  // Three transport errors, two packets lost (each a gap), and the file cut inside a PES.
  for (size_t i : {size_t(20), size_t(50), size_t(80)}) input[video[i] + 1] |= 0x80;
  Bytes damaged;
  for (size_t pos = 0; pos < input.size(); pos += 188)
    if (pos != video[35] && pos != video[65]) damaged.insert(damaged.end(), input.begin() + pos, input.begin() + pos + 188);
  damaged.resize(damaged.size() - 188 * 3 - 100);
  for (uint32_t flags : {0u, uint32_t(spTSFile)}) {
    const TDemuxed got = Demux(damaged, Pids(0x100, 0x101, flags), 12032);
    EXPECT_EQ(got.stats.Discontinuities, 5u);
    EXPECT_FALSE(got.data[pinVideo].empty());
  }
}

}  // namespace
}  // namespace streamengine
