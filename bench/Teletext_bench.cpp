// Decoding 50 MB of teletext transport stream: our page store against
// libzvbi's PES demultiplexer and teletext decoder on the same packets, both
// checked to hold every page afterwards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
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

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Both sides on the same packets back to back in every iteration; figures are
// medians over the iterations. Afterwards each side must hold every page the
// stream carried.
void BM_TeletextVsLibzvbi(benchmark::State& state) {
  const auto& ts = Stream();
  std::vector<double> ours, peer, ratio;
  size_t oursHeld = 0, zvbiHeld = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto parser = std::make_unique<TTeleParser>();
    for (size_t i = 0; i < ts.size(); i += 188) parser->ProcessPacket({ts.data() + i, 188});
    const double o = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    auto zvbi = std::make_unique<Zvbi>();
    zvbi->Feed(ts);
    const double z = Seconds(t0);
    ours.push_back(double(ts.size()) / o);
    peer.push_back(double(ts.size()) / z);
    ratio.push_back(z / o);
    state.PauseTiming();
    oursHeld = zvbiHeld = 0;
    std::vector<vbi_char> cells;
    int columns = 0;
    for (const auto& [page, sub] : Carried()) {
      std::optional<TPageClass> got;
      oursHeld += parser->GetPage(page, sub, got) && got.has_value();
      zvbiHeld += zvbi->FetchCells(page, sub, cells, columns);
    }
    state.ResumeTiming();
  }
  if (oursHeld != Carried().size() || zvbiHeld != Carried().size())
    state.SkipWithError("a side is missing pages the stream carried");
  state.counters["ours_MB_per_s"] = Median(ours) / 1e6;
  state.counters["libzvbi_MB_per_s"] = Median(peer) / 1e6;
  state.counters["x_libzvbi"] = Median(ratio);
  state.counters["pages"] = double(Carried().size());
  state.counters["ours_held"] = double(oursHeld);
  state.counters["libzvbi_held"] = double(zvbiHeld);
}
BENCHMARK(BM_TeletextVsLibzvbi)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
