// A recording of 2 GiB of transport stream from memory through the recorder's
// packet callback into a file, against dd writing the same amount in the same
// block size (page cache, no direct I/O) to the same disk in the same run.
// Reported: the rate, its ratio to dd's, and the worst and 99.9th-percentile
// time the capture thread spends inside the callback per packet.
//
// The feeding loop stands for a tuner: when the data waiting for the disk
// nears the memory granted it waits between packets, outside the callback, as
// a real stream would simply not have arrived yet. Nothing may be dropped.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "streamengine/URecorder.h"

extern char** environ;

namespace {

constexpr int64_t kRecordBytes = int64_t(2) << 30;
constexpr int32_t kBlock = streamengine::TRecorder::kVideoBufferSize;
constexpr size_t kSourcePackets = 64 * 1024 * 1024 / 188;
constexpr uint16_t kPids[] = {0x0000, 0x0100, 0x0100, 0x0100, 0x0101, 0x0020};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> source = [] {
    std::vector<uint8_t> out(kSourcePackets * 188);
    uint32_t seed = 7;
    for (size_t i = 0; i < kSourcePackets; ++i) {
      uint8_t* p = out.data() + i * 188;
      const uint16_t pid = kPids[i % std::size(kPids)];
      p[0] = 0x47;
      p[1] = uint8_t(pid >> 8);
      p[2] = uint8_t(pid);
      p[3] = uint8_t(0x10 | (i & 0x0F));
      for (int b = 4; b < 188; ++b) p[b] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    }
    return out;
  }();
  return source;
}

struct TBenchDir {
  TBenchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvanta-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TBenchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

TBenchDir& Dir() {
  static TBenchDir dir;
  return dir;
}

double g_ddBytesPerSecond = 0;

// dd if=/dev/zero of=<file> bs=<block> count=<n>; false when it did not run cleanly.
bool RunDd(const std::string& file) {
  std::vector<std::string> args = {"dd", "if=/dev/zero", "of=" + file, "bs=" + std::to_string(kBlock),
                                   "count=" + std::to_string(kRecordBytes / kBlock), "status=none"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DdWrite(benchmark::State& state) {
  const std::string file = Dir().path + "/dd.bin";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!RunDd(file)) {
      state.SkipWithError("dd did not run");
      return;
    }
    seconds += Seconds(start);
    std::filesystem::remove(file);  // its dirty pages must not slow the next run
  }
  g_ddBytesPerSecond = double(state.iterations()) * double(kRecordBytes) / seconds;
  state.counters["MB_per_s"] = g_ddBytesPerSecond / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * kRecordBytes);
}
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RecorderWrite(benchmark::State& state) {
  const auto& source = Source();
  const std::string file = Dir().path + "/rec.ts";
  const int64_t packets = kRecordBytes / 188;
  std::vector<uint32_t> ns(static_cast<size_t>(packets));
  uint32_t worst = 0;
  double seconds = 0;
  int64_t dropped = 0;
  uint32_t p999 = 0;  // the worst of the runs
  for (auto _ : state) {
    streamengine::TRecorder recorder;
    const int64_t pauseAbove = int64_t(recorder.MaxMemory) - 8 * int64_t(kBlock);
    const auto start = Clock::now();
    recorder.Start({{0x0000, streamengine::pkPAT},
                    {0x0020, streamengine::pkPMT},
                    {0x0100, streamengine::pkH264Video},
                    {0x0101, streamengine::pkAC3Audio}},
                   file);
    const auto callback = recorder.PacketCallback();
    for (int64_t i = 0; i < packets; ++i) {
      if ((i & 1023) == 0)
        while (recorder.PendingBytes() > pauseAbove) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const uint8_t* packet = source.data() + size_t(i % int64_t(kSourcePackets)) * 188;
      const auto t0 = Clock::now();
      callback(packet);
      ns[size_t(i)] = uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    }
    dropped += recorder.DroppedBytes();
    recorder.Stop();  // every byte is in the file when this returns
    seconds += Seconds(start);
    std::filesystem::remove(file);
    worst = std::max(worst, *std::max_element(ns.begin(), ns.end()));
    const auto at = ns.begin() + ptrdiff_t(ns.size() - ns.size() / 1000);
    std::nth_element(ns.begin(), at, ns.end());
    p999 = std::max(p999, *at);
  }
  const double rate = double(state.iterations()) * double(kRecordBytes) / seconds;
  state.counters["MB_per_s"] = rate / 1e6;
  if (g_ddBytesPerSecond > 0) state.counters["ratio_to_dd"] = rate / g_ddBytesPerSecond;
  state.counters["callback_p999_us"] = double(p999) / 1e3;
  state.counters["callback_max_us"] = double(worst) / 1e3;
  state.counters["dropped_bytes"] = double(dropped);
  state.SetBytesProcessed(int64_t(state.iterations()) * kRecordBytes);
}
BENCHMARK(BM_RecorderWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
