// The capture path of every tuner: raw bytes in 24,064-byte buffers split into
// packets and dispatched to callbacks on 10 PIDs, over a 200 MB transport
// stream held in memory; against FFmpeg's MPEG-TS demuxer (av_read_frame over
// a memory AVIOContext) reading the same bytes in the same run, once its codec
// probing is over.
//
// With equal work (the first figure): each PID's callback gathers its PES
// through the PES assembler and copies each one out, as FFmpeg hands every PES
// over in a packet of its own; the PES counts and payload bytes of both sides
// must be equal in every round. The second figure keeps the lightest consumer
// (one header byte read per packet): what dispatch alone costs. The third
// compares that with one core merely reading the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "bench/BenchRounds.h"
#include "dvbdata/stream/PesAssembler.h"
#include "hardware/tuner/UHardware.h"
#include "testing/TsBuilder.h"

namespace {

const size_t kStreamBytes = bench::Scaled<size_t>(200u * 1024 * 1024, 1024 * 1024);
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

// What a side delivered: PES and their payload bytes (after the PES header).
struct TDelivered {
  int64_t pes = 0, payload = 0;
  bool operator==(const TDelivered&) const = default;
};

struct TFfmpegTimes {
  double startupSeconds = 0;  // open and the first pass: codec probing of the private streams
  double steadySeconds = 0;   // the second pass over the same bytes, probing long over
  TDelivered both;            // over both passes
  bool opened = false;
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
  const auto start = bench::Clock::now();
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    return times;
  }
  times.opened = true;
  AVPacket* pkt = av_packet_alloc();
  bench::Clock::time_point second;
  bool inSecond = false;
  while (av_read_frame(fmt, pkt) >= 0) {
    if (!inSecond && reader.pass == 1) {
      inSecond = true;
      second = bench::Clock::now();
      times.startupSeconds = std::chrono::duration<double>(second - start).count();
    }
    ++times.both.pes;
    times.both.payload += pkt->size;
    av_packet_unref(pkt);
  }
  times.steadySeconds = bench::Seconds(second);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  av_freep(&io->buffer);
  avio_context_free(&io);
  return times;
}

// The lightest consumer: one header byte read per packet.
double OursHeaderByte(const std::vector<uint8_t>& stream, int64_t& dispatched) {
  TBenchDevice dev;
  TCounter counters[kStreams];
  for (int i = 0; i < kStreams; ++i)
    dev.AddPid(StreamPid(i), 0, hardware::PidMethod<&TCounter::Packet>(&counters[i]));
  const auto start = bench::Clock::now();
  for (size_t at = 0; at < stream.size(); at += kBufferBytes)
    dev.ProcessBuffer(stream.data() + at, int32_t(std::min<size_t>(kBufferBytes, stream.size() - at)));
  const double seconds = bench::Seconds(start);
  dispatched = 0;
  for (const auto& c : counters) dispatched += c.count;
  benchmark::DoNotOptimize(counters);
  return seconds;
}

// A consumer doing FFmpeg's work: the PES of its PID gathered by the PES
// assembler and each one copied out whole, as FFmpeg copies it into a packet.
class TPesCopier : public dvb::IPesSink {
public:
  TPesCopier(uint16_t pid, TDelivered& delivered) : delivered_(delivered) {
    assembler_.Follow(dvb::TPesAssembler::TPidMatch::One, pid);
  }
  void Packet(const uint8_t* packet) { assembler_.Push({packet, 188}, *this); }
  void Finish() { assembler_.Finish(*this); }
  void OnPes(std::span<const uint8_t> pes) override {
    copy_.assign(pes.begin(), pes.end());
    benchmark::DoNotOptimize(copy_.data());
    const size_t header = pes.size() >= 9 ? 9 + size_t(pes[8]) : pes.size();
    ++delivered_.pes;
    delivered_.payload += int64_t(pes.size() - std::min(header, pes.size()));
  }

private:
  dvb::TPesAssembler assembler_{dvb::TPesRules{}};
  std::vector<uint8_t> copy_;
  TDelivered& delivered_;
};

double OursEqualWork(const std::vector<uint8_t>& stream, TDelivered& delivered) {
  TBenchDevice dev;
  delivered = {};
  std::vector<std::unique_ptr<TPesCopier>> copiers;
  for (int i = 0; i < kStreams; ++i) {
    copiers.push_back(std::make_unique<TPesCopier>(StreamPid(i), delivered));
    dev.AddPid(StreamPid(i), 0, hardware::PidMethod<&TPesCopier::Packet>(copiers.back().get()));
  }
  const auto start = bench::Clock::now();
  for (size_t at = 0; at < stream.size(); at += kBufferBytes)
    dev.ProcessBuffer(stream.data() + at, int32_t(std::min<size_t>(kBufferBytes, stream.size() - at)));
  for (auto& c : copiers) c->Finish();
  return bench::Seconds(start);
}

// One core reading the same bytes once, eight bytes at a time: the ceiling
// any dispatch over memory can approach.
double ReadSeconds(const std::vector<uint8_t>& stream) {
  const auto start = bench::Clock::now();
  uint64_t sum = 0;
  const size_t words = stream.size() / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, stream.data() + i * 8, 8);
    sum += w;
  }
  benchmark::DoNotOptimize(sum);
  return bench::Seconds(start);
}

// Every round runs FFmpeg and then our two consumers and the plain read on
// the same bytes; each ratio is taken within its round, so it compares one
// moment of a shared machine's load, and the rounds give its spread.
void BM_DispatchVsFfmpegSteadyState(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  const auto& stream = Stream();
  const double packets = double(PacketCount());
  int64_t expected = 0;  // every packet on the ten PIDs reaches its callback once
  for (size_t at = 0; at < stream.size(); at += 188) {
    const int pid = (stream[at + 1] & 0x1F) << 8 | stream[at + 2];
    expected += pid >= StreamPid(0) && pid < StreamPid(kStreams);
  }
  bench::TSpread equal, header, ffSteady, ffStartup, read, xEqual, xHeader, xRead;
  TDelivered delivered;
  for (auto _ : state) {
    const TFfmpegTimes ff = FfmpegTwoPasses(stream);
    if (!ff.opened) {
      state.SkipWithError("mpegts demuxer refused the stream");
      return;
    }
    const double e = OursEqualWork(stream, delivered);
    int64_t dispatched = 0;
    const double h = OursHeaderByte(stream, dispatched);
    const double r = ReadSeconds(stream);
    // FFmpeg read the bytes twice; each pass holds every PES once.
    if (!(ff.both == TDelivered{2 * delivered.pes, 2 * delivered.payload}) || delivered.pes == 0) {
      state.SkipWithError("our PES differ from FFmpeg's in number or payload bytes");
      return;
    }
    if (dispatched != expected) {
      state.SkipWithError("dispatch lost or repeated packets");
      return;
    }
    equal.Add(packets / e);
    header.Add(packets / h);
    ffSteady.Add(packets / ff.steadySeconds);
    ffStartup.Add(ff.startupSeconds);
    read.Add(double(stream.size()) / r);
    xEqual.Add(ff.steadySeconds / e);
    xHeader.Add(ff.steadySeconds / h);
    xRead.Add(r / h);
  }
  equal.Report(state, "equal_Mpkt_per_s", 1e-6);
  header.Report(state, "header_Mpkt_per_s", 1e-6);
  ffSteady.Report(state, "ffmpeg_steady_Mpkt_per_s", 1e-6);
  ffStartup.Report(state, "ffmpeg_startup_s");
  read.Report(state, "read_GB_per_s", 1e-9);
  header.Report(state, "header_GB_per_s", 188e-9);
  xEqual.Report(state, "x_equal");
  xHeader.Report(state, "x_header");
  xRead.Report(state, "x_read");
  state.counters["pes"] = double(delivered.pes);
  state.counters["payload_MB"] = double(delivered.payload) / 1e6;
  state.counters["MB"] = double(stream.size()) / 1e6;
}
BENCHMARK(BM_DispatchVsFfmpegSteadyState)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

}  // namespace
