// CRC-32/MPEG-2 over 1 MB. zlib's crc32 is only a speed reference: it computes
// a different (reflected) polynomial, but does the same amount of work.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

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

void BM_Crc32Mpeg2(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(dvb::Crc32Mpeg2(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32Mpeg2);

void BM_ZlibCrc32_SpeedReference(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, data.data(), uInt(data.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ZlibCrc32_SpeedReference);

}  // namespace
