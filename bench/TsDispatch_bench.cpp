// The capture path of every tuner: raw bytes in 24,064-byte buffers split into
// packets and dispatched to callbacks on 10 PIDs, over a 200 MB transport
// stream held in memory; against FFmpeg's MPEG-TS demuxer (av_read_frame over
// a memory AVIOContext) reading the same bytes in the same run. FFmpeg does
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

// Packets per second of each side, measured by the wall clock of its loop, so
// that the second benchmark can report the ratio of the same run.
double g_ffmpegPacketsPerSecond = 0;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct TMemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<TMemoryReader*>(opaque);
    const size_t n = std::min(size_t(size), r->size - r->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->data + r->at, n);
    r->at += n;
    return int(n);
  }
};

void BM_FFmpegMpegtsDemux(benchmark::State& state) {
  const auto& stream = Stream();
  int64_t packets = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TMemoryReader reader{stream.data(), stream.size()};
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(size_t(kBufferBytes)));
    AVIOContext* io = avio_alloc_context(ioBuffer, kBufferBytes, 0, &reader, &TMemoryReader::Read, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
      state.SkipWithError("mpegts demuxer refused the stream");
      break;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      ++packets;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  g_ffmpegPacketsPerSecond = double(state.iterations()) * double(PacketCount()) / Seconds(start);
  benchmark::DoNotOptimize(packets);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * PacketCount());
  state.counters["ts_packets_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(PacketCount()), benchmark::Counter::kIsRate);
  state.counters["pes_out"] = double(packets) / double(state.iterations());
}
BENCHMARK(BM_FFmpegMpegtsDemux)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ProcessBufferDispatch(benchmark::State& state) {
  const auto& stream = Stream();
  TBenchDevice dev;
  TCounter counters[kStreams];
  for (int i = 0; i < kStreams; ++i)
    dev.AddPid(StreamPid(i), 0, hardware::PidMethod<&TCounter::Packet>(&counters[i]));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kBufferBytes)
      dev.ProcessBuffer(stream.data() + at, int32_t(std::min<size_t>(kBufferBytes, stream.size() - at)));
  }
  const double rate = double(state.iterations()) * double(PacketCount()) / Seconds(start);
  if (g_ffmpegPacketsPerSecond > 0) state.counters["x_ffmpeg"] = rate / g_ffmpegPacketsPerSecond;
  int64_t dispatched = 0;
  for (const auto& c : counters) dispatched += c.count;
  benchmark::DoNotOptimize(counters);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * PacketCount());
  state.counters["ts_packets_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(PacketCount()), benchmark::Counter::kIsRate);
  state.counters["dispatched"] = double(dispatched) / double(state.iterations());
}
BENCHMARK(BM_ProcessBufferDispatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
