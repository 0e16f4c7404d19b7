// The EVR scheduler on the real clock: 30 s of 25-frame-a-second samples,
// each presented through a callback that stamps the time, beside a plain
// clock_nanosleep loop waiting for the same moments, in alternating rounds.
// The scheduler means to present a sample three quarters of a frame before
// its time; that moment is the due time of both sides. Reported: the 50th
// and 99th percentile of the absolute error against it. Goal: our 99th
// percentile within 2 ms of the plain loop's.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "bench/BenchRounds.h"
#include "platform/com/ComPtr.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/evr/Profile.h"
#include "playback/presenters/UEVRScheduler.h"

namespace {

using namespace playback;

constexpr evr::LONGLONG kFrame = 400'000;                // 25 frames a second, 100-ns units
constexpr evr::LONGLONG kEarly = 3 * (kFrame / 4);       // presented this much before the sample's time
constexpr evr::LONGLONG kLead = 1'000'000;               // the first sample's time after the start

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Presentation clock in 100-ns units since the round's start, on CLOCK_MONOTONIC.
class TMonotonicClock final : public evr::IMFClock, public com::TUnknown {
public:
  explicit TMonotonicClock(int64_t originNs) : origin_(originNs) {}
  COM_DECLARE_UNKNOWN(evr::IMFClock)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == evr::IID_IMFClock) return com::GetInterface(static_cast<evr::IMFClock*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  evr::HRESULT GetClockCharacteristics(evr::DWORD* c) override {
    *c = 0;
    return com::S_OK;
  }
  evr::HRESULT GetCorrelatedTime(evr::DWORD, evr::LONGLONG* clockTime, evr::MFTIME* systemTime) override {
    const int64_t now = MonotonicNs();
    *clockTime = (now - origin_) / 100;
    *systemTime = now / 100;
    return com::S_OK;
  }
  evr::HRESULT GetContinuityKey(evr::DWORD* key) override {
    *key = 0;
    return com::S_OK;
  }
  evr::HRESULT GetState(evr::DWORD, evr::MFCLOCK_STATE* state) override {
    *state = evr::MFCLOCK_STATE_RUNNING;
    return com::S_OK;
  }

private:
  int64_t origin_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Nearest rank.
  const auto rank = size_t(std::max(1.0, std::ceil(p * double(v.size()))));
  return v[std::min(v.size(), rank) - 1];
}

// Absolute errors (ms) of the scheduler presenting `frames` samples.
std::vector<double> SchedulerRound(int frames) {
  core::TBaseLogger quiet;
  TScheduler scheduler(&quiet);
  std::vector<com::ComPtr<evr::IMFSample>> samples;
  for (int i = 0; i < frames; ++i) {
    com::ComPtr<evr::IMFSample> s;
    evr::MFCreateVideoSampleFromSurface(nullptr, s.Put());
    s->SetSampleTime(kLead + i * kFrame);
    s->SetSampleDuration(kFrame);
    samples.push_back(s);
  }
  std::mutex m;
  std::vector<double> errors;
  errors.reserve(size_t(frames));
  const int64_t origin = MonotonicNs();
  scheduler.SetCallback([&](evr::IMFSample* s, evr::LONGLONG) {
    const int64_t now = MonotonicNs();
    evr::LONGLONG time = 0;
    s->GetSampleTime(&time);
    const int64_t dueNs = origin + (time - kEarly) * 100;
    std::lock_guard lk(m);
    errors.push_back(std::fabs(double(now - dueNs)) / 1e6);
    return com::S_OK;
  });
  scheduler.SetFrameRate({25, 1});
  auto* clock = com::Make<TMonotonicClock>(origin).Detach();
  scheduler.StartScheduler(clock);
  for (auto& s : samples) scheduler.ScheduleSample(s.Get(), false);
  // The last sample is due at its time less three quarters of a frame.
  const int64_t endNs = origin + (kLead + frames * kFrame) * 100;
  timespec until{time_t(endNs / 1'000'000'000), long(endNs % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  scheduler.StopScheduler();
  clock->Release();
  return errors;
}

// The plain loop: clock_nanosleep to each due moment, then the stamp.
std::vector<double> PlainRound(int frames) {
  std::vector<double> errors;
  errors.reserve(size_t(frames));
  const int64_t origin = MonotonicNs();
  for (int i = 0; i < frames; ++i) {
    const int64_t dueNs = origin + (kLead + i * kFrame - kEarly) * 100;
    timespec until{time_t(dueNs / 1'000'000'000), long(dueNs % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    errors.push_back(std::fabs(double(MonotonicNs() - dueNs)) / 1e6);
  }
  return errors;
}

void BM_EvrSchedulerVsNanosleep(benchmark::State& state) {
  evr::ApplyVideoProfile(evr::TVideoProfile::Windows7());
  const int frames = bench::Scaled(750, 10);  // 30 s at 25 frames a second
  bench::TPinnedToOneCore pinned;
  bench::TSpread oursP50, oursP99, plainP50, plainP99, gap;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      const auto ours = SchedulerRound(frames);
      const auto plain = PlainRound(frames);
      if (ours.size() != size_t(frames)) {
        state.SkipWithError("the scheduler did not present every sample");
        return;
      }
      oursP50.Add(Percentile(ours, 0.5));
      oursP99.Add(Percentile(ours, 0.99));
      plainP50.Add(Percentile(plain, 0.5));
      plainP99.Add(Percentile(plain, 0.99));
      gap.Add(Percentile(ours, 0.99) - Percentile(plain, 0.99));
    }
  }
  oursP50.Report(state, "ours_p50_ms");
  oursP99.Report(state, "ours_p99_ms");
  plainP50.Report(state, "plain_p50_ms");
  plainP99.Report(state, "plain_p99_ms");
  gap.Report(state, "p99_gap_ms");
  state.counters["frames"] = frames;
}

BENCHMARK(BM_EvrSchedulerVsNanosleep)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
