// CRC-32/MPEG-2 over 1 MB. zlib's crc32 is only a speed reference: it computes
// a different (reflected) polynomial, but does the same amount of work. Each
// round times both over the same bytes, and checks both against a plain
// bit-by-bit computation of their polynomial.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "bench/BenchRounds.h"
#include "dvbdata/si/DvbCrc.h"

namespace {

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(1 << 20);
    uint32_t x = 0x12345678;
    for (auto& b : d) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return d;
  }();
  return data;
}

uint32_t BitwiseMpeg2(const std::vector<uint8_t>& d) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : d) {
    crc ^= uint32_t(b) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

uint32_t BitwiseReflected(const std::vector<uint8_t>& d) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : d) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

void BM_Crc32VsZlib(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  const auto& data = Buffer();
  const uint32_t wantOurs = BitwiseMpeg2(data), wantZlib = BitwiseReflected(data);
  const int passes = bench::Scaled(400, 2);  // of 1 MB per round and side
  bench::TSpread ours, peer, ratio;
  for (auto _ : state) {
    uint32_t o = 0, z = 0;
    auto start = bench::Clock::now();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(o = dvb::Crc32Mpeg2(data.data(), data.size()));
    const double os = bench::Seconds(start);
    start = bench::Clock::now();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(z = uint32_t(crc32(0L, data.data(), uInt(data.size()))));
    const double zs = bench::Seconds(start);
    if (o != wantOurs || z != wantZlib) {
      state.SkipWithError("a CRC differs from its bit-by-bit computation");
      return;
    }
    const double bytes = double(passes) * double(data.size());
    ours.Add(bytes / os);
    peer.Add(bytes / zs);
    ratio.Add(zs / os);
  }
  ours.Report(state, "ours_GB_per_s", 1e-9);
  peer.Report(state, "zlib_GB_per_s", 1e-9);
  ratio.Report(state, "x");
}
BENCHMARK(BM_Crc32VsZlib)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

}  // namespace
