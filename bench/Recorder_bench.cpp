// A recording of 2 GiB of transport stream from memory through the recorder's
// packet callback into a file, against dd writing the same number of bytes in
// the same block size (page cache, no direct I/O) to the same disk, in
// alternating rounds (dd, ours, dd, ours ...). Both sides are timed from start
// to the same point: until the file is closed (dd: its exit), and in a second
// pair until it is also on the disk (fdatasync: dd conv=fdatasync; ours the
// same call once the recorder has stopped). A third pair pins everything to
// one core: the feeding loop, the recorder's writer thread and dd.
//
// The feeding loop stands for a tuner: when the data waiting for the disk
// nears the memory granted it waits between packets, outside the callback, as
// a real stream would simply not have arrived yet. Nothing may be dropped, and
// each round's file must hold every byte. The timed loops read no clock per
// packet; the time the capture thread spends inside the callback (worst and
// 99.9th percentile per call) is measured in rounds of its own. On a shared
// machine the worst call is mostly the thread waiting for a CPU (preempted for
// a scheduler tick or more), which no code of ours can prevent; so the worst is
// also given less the time the thread waited on a run queue during the same
// 1,024 calls (/proc/thread-self/schedstat), which leaves what it spent
// running or blocked: on a lock, on memory, on the disk.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "streamengine/recording/URecorder.h"

extern char** environ;

namespace {

const int64_t kPackets = bench::Scaled<int64_t>((int64_t(2) << 30) / 188, 16 * 1024 * 1024 / 188);
const int64_t kRecordBytes = kPackets * 188;
constexpr int32_t kBlock = streamengine::TRecorder::kVideoBufferSize;
const size_t kSourcePackets = size_t(std::min<int64_t>(kPackets, 64 * 1024 * 1024 / 188));
constexpr uint16_t kPids[] = {0x0000, 0x0100, 0x0100, 0x0100, 0x0101, 0x0020};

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

int64_t FileSize(const std::string& file) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(file, ec);
  return ec ? -1 : int64_t(n);
}

// dd of kRecordBytes from /dev/zero in blocks of kBlock; seconds from spawn to
// exit, or -1 when it did not run cleanly.
double RunDd(const std::string& file, bool sync) {
  std::vector<std::string> args = {"dd", "if=/dev/zero", "of=" + file, "bs=" + std::to_string(kBlock),
                                   "count=" + std::to_string(kRecordBytes), "iflag=count_bytes", "status=none"};
  if (sync) args.push_back("conv=fdatasync");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = bench::Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  const bool ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? bench::Seconds(start) : -1;
}

const streamengine::TPidInfo& RecordedPids() {
  static const streamengine::TPidInfo pids = {{0x0000, streamengine::pkPAT},
                                              {0x0020, streamengine::pkPMT},
                                              {0x0100, streamengine::pkH264Video},
                                              {0x0101, streamengine::pkAC3Audio}};
  return pids;
}

struct TRecording {
  double seconds = -1;
  int64_t dropped = 0;
  uint32_t worstOwnNs = 0;  // latency rounds: the worst call less waiting for a CPU
};

// Nanoseconds this thread has spent runnable but not running; -1 when unknown.
int64_t RunQueueWaitNs() {
  const int fd = open("/proc/thread-self/schedstat", O_RDONLY);
  if (fd < 0) return -1;
  char text[96] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  unsigned long long running = 0, waiting = 0;
  return n > 0 && std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? int64_t(waiting) : -1;
}

// Feeds every packet through the callback; ns, when given, receives the time
// of each call (the latency rounds only).
TRecording Record(const std::string& file, bool sync, std::vector<uint32_t>* ns) {
  const auto& source = Source();
  TRecording result;
  streamengine::TRecorder recorder;
  const int64_t pauseAbove = int64_t(recorder.MaxMemory) - 8 * int64_t(kBlock);
  const auto start = bench::Clock::now();
  recorder.Start(RecordedPids(), file);
  const auto callback = recorder.PacketCallback();
  const int64_t sourcePackets = int64_t(kSourcePackets);
  int64_t at = 0, waited = ns ? RunQueueWaitNs() : 0;
  uint32_t windowWorst = 0;
  const auto closeWindow = [&] {
    const int64_t now = RunQueueWaitNs();
    const int64_t own = now < 0 || waited < 0 ? windowWorst : std::max<int64_t>(windowWorst - (now - waited), 0);
    result.worstOwnNs = std::max(result.worstOwnNs, uint32_t(own));
    windowWorst = 0;
  };
  for (int64_t i = 0; i < kPackets; ++i, ++at) {
    if ((i & 1023) == 0) {
      if (ns && i > 0) closeWindow();
      while (recorder.PendingBytes() > pauseAbove) std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (ns) waited = RunQueueWaitNs();
    }
    if (at == sourcePackets) at = 0;
    const uint8_t* packet = source.data() + size_t(at) * 188;
    if (ns) {
      const auto t0 = bench::Clock::now();
      callback(packet);
      const auto took = uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(bench::Clock::now() - t0).count());
      (*ns)[size_t(i)] = took;
      windowWorst = std::max(windowWorst, took);
    } else {
      callback(packet);
    }
  }
  if (ns) closeWindow();
  result.dropped = recorder.DroppedBytes();
  recorder.Stop();  // every byte is in the file when this returns
  if (sync) {
    const int fd = open(file.c_str(), O_WRONLY);
    if (fd < 0 || fdatasync(fd) != 0) result.dropped = -1;
    if (fd >= 0) close(fd);
  }
  result.seconds = bench::Seconds(start);
  return result;
}

// One pair of rows: dd and the recorder in alternating rounds.
void RecorderVsDd(benchmark::State& state, bool sync, bool oneCore) {
  std::optional<bench::TPinnedToOneCore> pin;
  if (oneCore) pin.emplace();
  const std::string ddFile = Dir().path + "/dd.bin", ourFile = Dir().path + "/rec.ts";
  Source();
  bench::TSpread ours, dd, ratio;
  for (auto _ : state) {
    const double d = RunDd(ddFile, sync);
    const int64_t ddBytes = FileSize(ddFile);
    std::filesystem::remove(ddFile);  // its dirty pages must not slow the next run
    const TRecording r = Record(ourFile, sync, nullptr);
    const int64_t ourBytes = FileSize(ourFile);
    std::filesystem::remove(ourFile);
    if (d < 0 || ddBytes != kRecordBytes) return state.SkipWithError("dd did not write every byte");
    if (r.dropped != 0 || ourBytes != kRecordBytes) return state.SkipWithError("the recorder lost bytes");
    ours.Add(double(kRecordBytes) / r.seconds);
    dd.Add(double(kRecordBytes) / d);
    ratio.Add(d / r.seconds);
  }
  ours.Report(state, "ours_MB_per_s", 1e-6);
  dd.Report(state, "dd_MB_per_s", 1e-6);
  ratio.Report(state, "x");
  state.counters["MB"] = double(kRecordBytes) / 1e6;
}

void BM_RecorderVsDd(benchmark::State& state) { RecorderVsDd(state, false, false); }
void BM_RecorderVsDdFdatasync(benchmark::State& state) { RecorderVsDd(state, true, false); }
void BM_RecorderVsDdOneCore(benchmark::State& state) { RecorderVsDd(state, false, true); }
BENCHMARK(BM_RecorderVsDd)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();
BENCHMARK(BM_RecorderVsDdFdatasync)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();
BENCHMARK(BM_RecorderVsDdOneCore)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

// The capture side: how long one call of the callback takes, over whole recordings.
void BM_RecorderCallback(benchmark::State& state) {
  const std::string file = Dir().path + "/rec.ts";
  std::vector<uint32_t> ns(static_cast<size_t>(kPackets));
  bench::TSpread worst, own, p999;
  for (auto _ : state) {
    const TRecording r = Record(file, false, &ns);
    const int64_t bytes = FileSize(file);
    std::filesystem::remove(file);
    if (r.dropped != 0 || bytes != kRecordBytes) return state.SkipWithError("the recorder lost bytes");
    worst.Add(*std::max_element(ns.begin(), ns.end()));
    own.Add(r.worstOwnNs);
    const auto at = ns.begin() + ptrdiff_t(ns.size() - ns.size() / 1000);
    std::nth_element(ns.begin(), at, ns.end());
    p999.Add(*at);
  }
  worst.Report(state, "callback_max_us", 1e-3);
  own.Report(state, "callback_max_own_us", 1e-3);
  p999.Report(state, "callback_p999_us", 1e-3);
  state.counters["MB"] = double(kRecordBytes) / 1e6;
}
BENCHMARK(BM_RecorderCallback)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

}  // namespace
