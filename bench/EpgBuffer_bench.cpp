// The guide store at full size: 3,000,000 events over 1,500 services. Loading
// is measured against its floor in alternating rounds: reading the same bytes
// field by field with one allocation per event; and as a fresh process from
// the file. Every round checks that all events were loaded.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchRounds.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Clock.h"
#include "testing/TempDir.h"

namespace {

using dvb::TDateTime;
const int Services = bench::Scaled(1500, 10);
const int PerService = bench::Scaled(2000, 100);

rtl::VirtualClock& TheClock() {
  static rtl::VirtualClock clock(rtl::LocalToUtc(rtl::EncodeDateTime(2026, 12, 17, 12, 0, 0)));
  static rtl::ScopedClock scoped(clock);
  return clock;
}

dvb::TDateTime Today() {
  TheClock();
  return std::floor(rtl::Clock().Now());
}

core::TServiceKey Key(int s) { return {uint16_t(s + 1), uint16_t(s / 50 + 1), 1, 2}; }

void Fill(dvb::TEPGBuffer& buf) {
  const TDateTime today = Today();
  dvb::TEPGClass e;
  e.Duration = 10 / 1440.0;
  e.Description = std::string(120, 'd');
  e.ShortText = "Episode";
  for (int s = 0; s < Services; ++s) {
    e.ServiceKey = Key(s);
    for (int i = 0; i < PerService; ++i) {
      e.EventId = i;
      e.Start = (today * 1440 + i * 10) / 1440.0;
      e.Title = "Programme title " + std::to_string(i);
      buf.AddEvent(e, 0, 0, true);
    }
  }
}

dvb::TEPGBuffer& Filled() {
  static dvb::TEPGBuffer buf;
  static bool done = (Fill(buf), true);
  (void)done;
  return buf;
}

// The file's bytes, from a store of their own that is gone once they are made.
const std::vector<uint8_t>& Saved() {
  static const std::vector<uint8_t> bytes = [] {
    dvb::TEPGBuffer buf;
    Fill(buf);
    return buf.SaveToBytes();
  }();
  return bytes;
}

void BM_EpgAdd(benchmark::State& state) {
  for (auto _ : state) {
    dvb::TEPGBuffer buf;
    Fill(buf);
    benchmark::DoNotOptimize(buf.EventCount());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Services * PerService);
}
BENCHMARK(BM_EpgAdd)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EpgNowNextEveryService(benchmark::State& state) {
  dvb::TEPGBuffer& buf = Filled();
  const TDateTime now = rtl::Clock().Now();
  for (auto _ : state) {
    for (int s = 0; s < Services; ++s) {
      dvb::TEPGQuery q;
      q.ServiceKey = Key(s);
      q.From = now;
      q.To = -(now + 1);
      dvb::TEPGEvents hits;
      buf.Query(q, hits);
      benchmark::DoNotOptimize(buf.NextEventAfter(Key(s), now));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Services);
}
BENCHMARK(BM_EpgNowNextEveryService)->Unit(benchmark::kMicrosecond);

void BM_EpgSave(benchmark::State& state) {
  dvb::TEPGBuffer& buf = Filled();
  for (auto _ : state) benchmark::DoNotOptimize(buf.SaveToBytes().size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Saved().size()));
}
BENCHMARK(BM_EpgSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor for loading: the same fields read with the same checks into one
// fresh record per event, kept in a vector, nothing sorted or merged.
struct Plain {
  int32_t id;
  double start, duration;
  std::string title, shortText, description;
};

size_t LoadFloor(const std::vector<uint8_t>& bytes) {
  auto str = [](rtl::ByteReader& r) {
    const int32_t n = r.i32le();
    return n < 0 ? std::string() : r.str(size_t(n));
  };
  rtl::ByteReader r(bytes.data(), bytes.size());
  r.u16le();
  r.f64le();
  std::vector<std::unique_ptr<Plain>> all;
  while (!r.atEnd() && r.ok()) {
    r.u64le();
    const int32_t count = r.i32le();
    for (int32_t i = 0; i < count && r.ok(); ++i) {
      auto p = std::make_unique<Plain>();
      p->id = r.i32le();
      p->start = r.f64le();
      p->duration = r.f64le();
      p->title = str(r);
      p->shortText = str(r);
      p->description = str(r);
      r.u8();
      r.u8();
      r.skip(size_t(r.i32le()));
      all.push_back(std::move(p));
    }
  }
  return all.size();
}

// Our load from memory and its floor in alternating rounds; both must read every event.
void BM_EpgLoadVsFloor(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  const auto& bytes = Saved();
  const size_t events = size_t(Services) * size_t(PerService);
  bench::TSpread ours, floor, ratio;
  for (auto _ : state) {
    auto start = bench::Clock::now();
    size_t loaded = 0;
    {
      dvb::TEPGBuffer buf;
      if (buf.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        loaded = size_t(buf.EventCount());
    }
    const double o = bench::Seconds(start);
    start = bench::Clock::now();
    const size_t read = LoadFloor(bytes);
    const double f = bench::Seconds(start);
    if (loaded != events || read != events) return state.SkipWithError("a load lost events");
    ours.Add(o);
    floor.Add(f);
    ratio.Add(f / o);
  }
  ours.Report(state, "ours_ms", 1e3);
  floor.Report(state, "floor_ms", 1e3);
  ratio.Report(state, "x");
}
BENCHMARK(BM_EpgLoadVsFloor)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

// Loading epg.dat as the program starts: a fresh process (no warmed heap, no
// bytes already in memory) reads the file, builds the store and exits; the
// whole process is timed from spawn to exit, and reports its own peak resident
// memory. The file was just written, so it comes from the page cache rather
// than the disk's platters.
void BM_EpgLoadFreshProcess(benchmark::State& state) {
  testing_support::TempDir dir;
  const std::string path = dir.file("epg.dat");
  dir.write("epg.dat", Saved());
  const double events = double(Services) * PerService;
  bench::TPinnedToOneCore pin;
  bench::TSpread seconds, peakBytes;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(EPG_LOAD_PROCESS), const_cast<char*>(path.c_str()), nullptr};
    const auto start = bench::Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, EPG_LOAD_PROCESS, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    int status = 0;
    const bool ok = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double s = bench::Seconds(start);
    char text[64] = {};
    const ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    long long count = 0, peakKiB = 0;
    if (!ok || n <= 0 || std::sscanf(text, "%lld %lld", &count, &peakKiB) != 2 || peakKiB <= 0) {
      state.SkipWithError("the load process failed");
      return;
    }
    if (double(count) != events) return state.SkipWithError("the load process lost events");
    seconds.Add(s);
    peakBytes.Add(double(peakKiB) * 1024);
  }
  seconds.Report(state, "process_s");
  peakBytes.Report(state, "peak_MiB", 1.0 / (1 << 20));
  peakBytes.Report(state, "peak_bytes_per_event", 1 / events);
  state.counters["events"] = events;
  state.counters["file_MiB"] = double(Saved().size()) / (1 << 20);
}
BENCHMARK(BM_EpgLoadFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

}  // namespace
