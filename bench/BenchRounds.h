#pragma once
// What every comparison under bench/ shares. Each program runs our side and
// the peer's in alternating rounds (ours, peer, ours, peer ...), pinned to one
// core, checks that both produced the same result in every round, and reports
// the median figure of the rounds with its minimum and maximum.
//
// ORVANTA_BENCH_QUICK=1 shrinks every input to a token size and runs one
// round: CI uses it to keep the programs and their checks working, not to
// time anything. ORVANTA_BENCH_ROUNDS raises the number of rounds (at least
// five); ORVANTA_BENCH_CPU picks the core (default: the one the program starts on).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// A kB figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"); 0 when absent.
inline int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string key = field;
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  return 0;
}

// Resident memory now, in kB.
inline int64_t RssKb() { return StatusKb("VmRSS:"); }

inline bool Quick() {
  const char* q = std::getenv("ORVANTA_BENCH_QUICK");
  return q && *q && *q != '0';
}

inline int Rounds() {
  if (Quick()) return 1;
  const char* r = std::getenv("ORVANTA_BENCH_ROUNDS");
  return std::max(r ? std::atoi(r) : 0, 5);
}

// An input size: the full one, or the token one in quick mode.
template <class T>
T Scaled(T full, T quick) {
  return Quick() ? quick : full;
}

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Pins the calling thread, and the threads and processes it starts while
// pinned, to one core; the previous affinity comes back at the end of scope.
class TPinnedToOneCore {
public:
  TPinnedToOneCore() {
    ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    const char* env = std::getenv("ORVANTA_BENCH_CPU");
    const int cpu = env && *env ? std::atoi(env) : sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(cpu, 0), &one);
    ok_ = ok_ && sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~TPinnedToOneCore() {
    if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  TPinnedToOneCore(const TPinnedToOneCore&) = delete;
  TPinnedToOneCore& operator=(const TPinnedToOneCore&) = delete;

private:
  cpu_set_t saved_{};
  bool ok_ = false;
};

// The figures of the rounds of one quantity.
class TSpread {
public:
  void Add(double v) { values_.push_back(v); }
  bool Empty() const { return values_.empty(); }
  double Median() const {
    if (values_.empty()) return 0;
    std::vector<double> v = values_;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Min() const { return values_.empty() ? 0 : *std::min_element(values_.begin(), values_.end()); }
  double Max() const { return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end()); }

  // name (the median), name_min and name_max.
  void Report(benchmark::State& state, const std::string& name, double scale = 1) const {
    state.counters[name] = Median() * scale;
    state.counters[name + "_min"] = Min() * scale;
    state.counters[name + "_max"] = Max() * scale;
  }

private:
  std::vector<double> values_;
};

}  // namespace bench
