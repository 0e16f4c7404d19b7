// Decoding 50 MB of teletext transport stream: our page store against
// libzvbi's PES demultiplexer and teletext decoder on the same packets.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dvbdata/teletext/UTeleParser.h"
#include "testing/ZvbiTeletext.h"

namespace {

constexpr unsigned kPid = 0x240;
constexpr size_t kTargetBytes = 50u << 20;

using namespace testing_zvbi;

// Full pages of every magazine in turn: header, 24 rows of text with colour
// codes, Fastext links, and now and then a magazine designation.
void AddPage(std::vector<ZLine>& lines, int page, int sub, uint32_t& seed) {
  const int magazine = page / 100;
  if (page % 10 == 0) lines.push_back(Designation(magazine, 29, 0, 0));
  lines.push_back(Header(page, sub, 4, "ORVANTA " + std::to_string(page) + " Do 17.12.  12:34:56"));
  std::string text(40, ' ');
  for (int row = 1; row <= 24; ++row) {
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1664525u + 1013904223u;
      text[size_t(i)] = char(i % 13 == 0 ? seed >> 29 : 0x20 + (seed >> 24) % 0x5F);
    }
    lines.push_back(Row(magazine, row, text));
  }
  std::array<int, 6> links;
  for (int i = 0; i < 6; ++i) links[size_t(i)] = 100 + (page + 10 * (i + 1)) % 800;
  lines.push_back(Links(magazine, links));
}

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> ts = [] {
    std::vector<ZLine> lines;
    uint32_t seed = 1;
    // About 4.3 data units of 46 bytes per 188-byte packet.
    for (int n = 0; lines.size() < kTargetBytes / 188 * 4; ++n) AddPage(lines, 100 + (n * 37) % 800, n / 800 % 5, seed);
    return MuxTs(std::move(lines), kPid);
  }();
  return ts;
}
double DecodeOurs(const std::vector<uint8_t>& ts) {
  TTeleParser parser;
  for (size_t i = 0; i < ts.size(); i += 188) parser.ProcessPacket({ts.data() + i, 188});
  return parser.Count();
}

double DecodeZvbi(const std::vector<uint8_t>& ts) {
  Zvbi z;
  z.Feed(ts);
  return 1;
}

void BM_TeleParser(benchmark::State& state) {
  const auto& ts = Stream();
  double pages = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pages = DecodeOurs(ts));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ts.size()));
  state.counters["pages"] = pages;
}
BENCHMARK(BM_TeleParser)->Unit(benchmark::kMillisecond);

void BM_Zvbi(benchmark::State& state) {
  const auto& ts = Stream();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeZvbi(ts));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ts.size()));
}
BENCHMARK(BM_Zvbi)->Unit(benchmark::kMillisecond);

// One pass of each, back to back: our speed as a multiple of libzvbi's.
void BM_Ratio(benchmark::State& state) {
  const auto& ts = Stream();
  double ratio = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DecodeOurs(ts));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DecodeZvbi(ts));
    auto t2 = std::chrono::steady_clock::now();
    ratio = std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count();
  }
  state.counters["ours_vs_libzvbi"] = ratio;
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
