// Decoding 50 MB of teletext transport stream: our page store against
// libzvbi's PES demultiplexer and teletext decoder on the same packets, both
// checked to hold every page after every round; rounds alternate on one core.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "testing/ZvbiTeletext.h"

namespace {

constexpr unsigned kPid = 0x240;
// Quick mode still carries every page twice, so the last page sent is not the only copy of one.
const size_t kTargetBytes = bench::Scaled<size_t>(50u << 20, 12u << 20);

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
// Every (page, subpage) the stream carries, to check that both sides hold them all.
const std::set<std::pair<int, int>>& Carried() {
  static const std::set<std::pair<int, int>> pages = [] {
    std::set<std::pair<int, int>> all;
    std::vector<ZLine> lines;
    uint32_t seed = 1;
    for (int n = 0; lines.size() < kTargetBytes / 188 * 4; ++n) {
      AddPage(lines, 100 + (n * 37) % 800, n / 800 % 5, seed);
      all.emplace(100 + (n * 37) % 800, n / 800 % 5);
    }
    return all;
  }();
  return pages;
}

// Both sides on the same packets in every round, ours first; the ratio is
// taken within the round. After each round each side must hold every page the
// stream carried.
void BM_TeletextVsLibzvbi(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  const auto& ts = Stream();
  bench::TSpread ours, peer, ratio;
  for (auto _ : state) {
    auto t0 = bench::Clock::now();
    auto parser = std::make_unique<TTeleParser>();
    for (size_t i = 0; i < ts.size(); i += 188) parser->ProcessPacket({ts.data() + i, 188});
    const double o = bench::Seconds(t0);
    t0 = bench::Clock::now();
    auto zvbi = std::make_unique<Zvbi>();
    zvbi->Feed(ts);
    const double z = bench::Seconds(t0);
    state.PauseTiming();
    size_t oursHeld = 0, zvbiHeld = 0;
    std::vector<vbi_char> cells;
    int columns = 0;
    for (const auto& [page, sub] : Carried()) {
      std::optional<TPageClass> got;
      oursHeld += parser->GetPage(page, sub, got) && got.has_value();
      zvbiHeld += zvbi->FetchCells(page, sub, cells, columns);
    }
    state.ResumeTiming();
    if (oursHeld != Carried().size() || zvbiHeld != Carried().size())
      return state.SkipWithError("a side is missing pages the stream carried");
    ours.Add(double(ts.size()) / o);
    peer.Add(double(ts.size()) / z);
    ratio.Add(z / o);
  }
  ours.Report(state, "ours_MB_per_s", 1e-6);
  peer.Report(state, "libzvbi_MB_per_s", 1e-6);
  ratio.Report(state, "x");
  state.counters["pages"] = double(Carried().size());
  state.counters["MB"] = double(ts.size()) / 1e6;
}
BENCHMARK(BM_TeletextVsLibzvbi)->Unit(benchmark::kMillisecond)->Iterations(bench::Rounds())->UseRealTime();

}  // namespace
