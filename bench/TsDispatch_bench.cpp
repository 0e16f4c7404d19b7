// The capture path of every tuner: raw bytes in 24,064-byte buffers split into
// packets and dispatched to callbacks on 10 PIDs, over a 200 MB transport
// stream held in memory; against FFmpeg's MPEG-TS demuxer (av_read_frame over
// a memory AVIOContext) reading the same bytes in the same run, once its codec
// probing is over, and against one core's plain read of the bytes. FFmpeg does
// more (PES assembly, timestamps); the point is that dispatch is far cheaper.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "hardware/UHardware.h"
#include "testing/TsBuilder.h"

namespace {

constexpr size_t kStreamBytes = 200u * 1024 * 1024;
constexpr int32_t kBufferBytes = 24064;
constexpr int kStreams = 10;
constexpr uint16_t kPmtPid = 0x1000;
uint16_t StreamPid(int i) { return uint16_t(0x100 + i); }

std::vector<uint8_t> Pmt() {
  std::vector<uint8_t> body = {uint8_t(0xE0 | StreamPid(0) >> 8), uint8_t(StreamPid(0)), 0xF0, 0x00};  // PCR PID
  for (int i = 0; i < kStreams; ++i)  // private data streams: demultiplexed, not parsed
    body.insert(body.end(), {0x06, uint8_t(0xE0 | StreamPid(i) >> 8), uint8_t(StreamPid(i)), 0xF0, 0x00});
  return testing_support::BuildLongSection({.tableId = 0x02, .extension = 1, .privateIndicator = false, .body = body});
}

// One cycle holds 16 PES packets per stream and 16 PAT/PMT pairs, so every
// PID's continuity counter comes back to 0 and cycles can simply repeat.
const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    testing_support::TsWriter ts;
    const auto pat = testing_support::BuildLongSection(
        {.tableId = 0x00, .extension = 1, .privateIndicator = false, .body = {0x00, 0x01, 0xE0 | kPmtPid >> 8, kPmtPid & 0xFF}});
    const auto pmt = Pmt();
    std::vector<testing_support::TsPacket> cycle;
    uint32_t seed = 1;
    for (int round = 0; round < 16; ++round) {
      for (auto& p : ts.Sections(0, {pat})) cycle.push_back(p);
      for (auto& p : ts.Sections(kPmtPid, {pmt})) cycle.push_back(p);
      for (int s = 0; s < kStreams; ++s) {
        testing_support::PesSpec pes{.streamId = 0xBD};
        pes.payload.resize(size_t(2400 + 97 * s));
        for (auto& b : pes.payload) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        for (auto& p : ts.Pes(StreamPid(s), testing_support::BuildPesPacket(pes))) cycle.push_back(p);
      }
    }
    const std::vector<uint8_t> bytes = testing_support::Concat(cycle);
    std::vector<uint8_t> out;
    out.reserve(kStreamBytes);
    while (out.size() + bytes.size() <= kStreamBytes) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  }();
  return stream;
}

int64_t PacketCount() { return int64_t(Stream().size() / 188); }

class TBenchDevice : public hardware::TDVBHardware {
public:
  TBenchDevice() : TDVBHardware(hardware::TDeviceEntry{}) {}
  void CloseDevice() override {}
  bool OpenDevice() override { return true; }
  bool RunDevice() override { return true; }
  bool TuneDevice(const core::TTuningRec&, bool) override { return true; }
  void StopDevice() override {}
};

struct TCounter {
  void Packet(const uint8_t* p) { sum += p[3]; ++count; }
  uint64_t sum = 0;
  int64_t count = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Serves the stream `passes` times over; the cycles of the stream repeat
// cleanly, so a second pass continues the first without a discontinuity.
struct TMemoryReader {
  const uint8_t* data;
  size_t size;
  int passes;
  size_t at = 0;
  int pass = 0;
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<TMemoryReader*>(opaque);
    if (r->at == r->size && r->pass + 1 < r->passes) {
      r->at = 0;
      ++r->pass;
    }
    const size_t n = std::min(size_t(size), r->size - r->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->data + r->at, n);
    r->at += n;
    return int(n);
  }
};

struct TFfmpegTimes {
  double startupSeconds = 0;  // open and the first pass: codec probing of the private streams
  double steadySeconds = 0;   // the second pass over the same bytes, probing long over
  int64_t pesOut = 0;
};

// FFmpeg's mpegts demuxer over two passes of the stream. The streams are
// private data, so FFmpeg probes their payloads for the first tens of
// thousands of PES; only the second pass is comparable with our dispatch.
TFfmpegTimes FfmpegTwoPasses(const std::vector<uint8_t>& stream) {
  TFfmpegTimes times;
  TMemoryReader reader{stream.data(), stream.size(), 2};
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(size_t(kBufferBytes)));
  AVIOContext* io = avio_alloc_context(ioBuffer, kBufferBytes, 0, &reader, &TMemoryReader::Read, nullptr, nullptr);
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = io;
  const auto start = std::chrono::steady_clock::now();
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    times.pesOut = -1;
    return times;
  }
  AVPacket* pkt = av_packet_alloc();
  std::chrono::steady_clock::time_point second;
  bool inSecond = false;
  while (av_read_frame(fmt, pkt) >= 0) {
    if (!inSecond && reader.pass == 1) {
      inSecond = true;
      second = std::chrono::steady_clock::now();
      times.startupSeconds = std::chrono::duration<double>(second - start).count();
    }
    if (inSecond) ++times.pesOut;
    av_packet_unref(pkt);
  }
  times.steadySeconds = Seconds(second);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  av_freep(&io->buffer);
  avio_context_free(&io);
  return times;
}

double OursSeconds(const std::vector<uint8_t>& stream, int64_t& dispatched) {
  TBenchDevice dev;
  TCounter counters[kStreams];
  for (int i = 0; i < kStreams; ++i)
    dev.AddPid(StreamPid(i), 0, hardware::PidMethod<&TCounter::Packet>(&counters[i]));
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < stream.size(); at += kBufferBytes)
    dev.ProcessBuffer(stream.data() + at, int32_t(std::min<size_t>(kBufferBytes, stream.size() - at)));
  const double seconds = Seconds(start);
  dispatched = 0;
  for (const auto& c : counters) dispatched += c.count;
  benchmark::DoNotOptimize(counters);
  return seconds;
}

// One core reading the same bytes once, eight bytes at a time: the ceiling
// any dispatch over memory can approach.
double ReadSeconds(const std::vector<uint8_t>& stream) {
  const auto start = std::chrono::steady_clock::now();
  uint64_t sum = 0;
  const size_t words = stream.size() / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, stream.data() + i * 8, 8);
    sum += w;
  }
  benchmark::DoNotOptimize(sum);
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Every iteration runs all three on the same bytes back to back; the ratios
// are medians of the per-iteration ratios, so each compares one moment of a
// shared machine's load.
void BM_DispatchVsFfmpegSteadyState(benchmark::State& state) {
  const auto& stream = Stream();
  const double packets = double(PacketCount());
  std::vector<double> ours, ffSteady, ffStartup, read, xFfmpeg, xRead;
  int64_t dispatched = 0, pesOut = 0;
  for (auto _ : state) {
    const TFfmpegTimes ff = FfmpegTwoPasses(stream);
    if (ff.pesOut < 0) {
      state.SkipWithError("mpegts demuxer refused the stream");
      return;
    }
    const double o = OursSeconds(stream, dispatched);
    const double r = ReadSeconds(stream);
    pesOut = ff.pesOut;
    ours.push_back(packets / o);
    ffSteady.push_back(packets / ff.steadySeconds);
    ffStartup.push_back(ff.startupSeconds);
    read.push_back(double(stream.size()) / r);
    xFfmpeg.push_back(ff.steadySeconds / o);
    xRead.push_back(r / o);
  }
  int64_t expected = 0;  // every packet on the ten PIDs reaches its callback once
  for (size_t at = 0; at < stream.size(); at += 188) {
    const int pid = (stream[at + 1] & 0x1F) << 8 | stream[at + 2];
    expected += pid >= StreamPid(0) && pid < StreamPid(kStreams);
  }
  if (dispatched != expected) state.SkipWithError("dispatch lost or repeated packets");
  state.counters["ours_Mpkt_per_s"] = Median(ours) / 1e6;
  state.counters["ffmpeg_steady_Mpkt_per_s"] = Median(ffSteady) / 1e6;
  state.counters["ffmpeg_startup_s"] = Median(ffStartup);
  state.counters["read_GB_per_s"] = Median(read) / 1e9;
  state.counters["ours_GB_per_s"] = Median(ours) * 188 / 1e9;
  state.counters["x_ffmpeg_steady"] = Median(xFfmpeg);
  state.counters["x_read_bandwidth"] = Median(xRead);
  state.counters["dispatched"] = double(dispatched);
  state.counters["ffmpeg_pes_out"] = double(pesOut);
}
BENCHMARK(BM_DispatchVsFfmpegSteadyState)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
