// The guide store at full size: 1,000,000 events over 500 services. Loading is
// measured against its floor in the same run: reading the same bytes field by
// field with one allocation per event.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Clock.h"

namespace {

using dvb::TDateTime;
constexpr int Services = 500;
constexpr int PerService = 2000;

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

const std::vector<uint8_t>& Saved() {
  static const std::vector<uint8_t> bytes = Filled().SaveToBytes();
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

void BM_EpgLoadFloor_ReadAndAllocate(benchmark::State& state) {
  const auto& bytes = Saved();
  auto str = [](rtl::ByteReader& r) {
    const int32_t n = r.i32le();
    return n < 0 ? std::string() : r.str(size_t(n));
  };
  for (auto _ : state) {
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
    benchmark::DoNotOptimize(all.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_EpgLoadFloor_ReadAndAllocate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EpgLoad(benchmark::State& state) {
  const auto& bytes = Saved();
  for (auto _ : state) {
    dvb::TEPGBuffer buf;
    if (!buf.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(buf.EventCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_EpgLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
