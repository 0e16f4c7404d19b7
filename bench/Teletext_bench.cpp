// Decoding 50 MB of teletext transport stream: our page store against
// libzvbi's PES demultiplexer and teletext decoder on the same packets.
#include <benchmark/benchmark.h>
#include <libzvbi.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dvbdata/UTeleParser.h"

namespace {

constexpr unsigned kPid = 0x240;
constexpr size_t kTargetBytes = 50u << 20;

using ZLine = std::array<uint8_t, 42>;

ZLine Address(int magazine, int row) {
  ZLine l{};
  l[0] = uint8_t(vbi_ham8(unsigned((magazine & 7) | (row & 1) << 3)));
  l[1] = uint8_t(vbi_ham8(unsigned(row >> 1)));
  return l;
}

// Full pages of every magazine in turn: header, 24 rows of text with colour
// codes, Fastext links, and now and then a magazine designation.
std::vector<ZLine> PageLines(int page, int sub, uint32_t& seed) {
  std::vector<ZLine> lines;
  const int magazine = page / 100;
  if (page % 10 == 0) {
    ZLine l = Address(magazine, 29);
    l[2] = uint8_t(vbi_ham8(0));
    for (int i = 3; i < 42; i += 3) vbi_ham24p(&l[i], 0);  // default charset group 0
    lines.push_back(l);
  }
  ZLine h = Address(magazine, 0);
  const int nib[8] = {page % 10, page / 10 % 10, sub % 10, sub / 10 % 8, 0, 0, 0, 2};
  for (int i = 0; i < 8; ++i) h[2 + i] = uint8_t(vbi_ham8(unsigned(nib[i])));
  const std::string head = "ORVANTA " + std::to_string(page) + " Do 17.12.  12:34:56";
  for (int i = 10; i < 42; ++i) h[i] = uint8_t(vbi_par8(i - 10 < int(head.size()) ? uint8_t(head[i - 10]) : ' '));
  lines.push_back(h);
  for (int row = 1; row <= 24; ++row) {
    ZLine l = Address(magazine, row);
    for (int i = 2; i < 42; ++i) {
      seed = seed * 1664525u + 1013904223u;
      uint8_t c = (i - 2) % 13 == 0 ? uint8_t(seed >> 29) : uint8_t(0x20 + (seed >> 24) % 0x5F);
      l[i] = uint8_t(vbi_par8(c));
    }
    lines.push_back(l);
  }
  ZLine links = Address(magazine, 27);
  links[2] = uint8_t(vbi_ham8(0));
  for (int i = 0; i < 6; ++i) {
    const int target = 100 + (page + 10 * (i + 1)) % 800;
    const int m = (target / 100 & 7) ^ (magazine & 7);
    const int n[6] = {target % 10, target / 10 % 10, 0xF, 0x7 | (m & 1) << 3, 0xF, 0x3 | (m >> 1 & 1) << 2 | (m >> 2 & 1) << 3};
    for (int k = 0; k < 6; ++k) links[3 + 6 * i + k] = uint8_t(vbi_ham8(unsigned(n[k])));
  }
  links[39] = uint8_t(vbi_ham8(0xF));
  links[40] = links[41] = uint8_t(vbi_ham8(0));
  lines.push_back(links);
  return lines;
}

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> ts = [] {
    std::vector<uint8_t> out;
    out.reserve(kTargetBytes + (1 << 20));
    auto collect = [](vbi_dvb_mux*, void* user, const uint8_t* p, unsigned n) -> vbi_bool {
      auto* o = static_cast<std::vector<uint8_t>*>(user);
      o->insert(o->end(), p, p + n);
      return TRUE;
    };
    vbi_dvb_mux* mx = vbi_dvb_ts_mux_new(kPid, collect, &out);
    std::vector<ZLine> pending;
    uint32_t seed = 1;
    int64_t pts = 0;
    for (int n = 0; out.size() < kTargetBytes; ++n) {
      const int page = 100 + (n * 37) % 800;
      auto lines = PageLines(page, n / 800 % 5, seed);
      pending.insert(pending.end(), lines.begin(), lines.end());
      while (pending.size() >= 32) {
        vbi_sliced sliced[32];
        for (unsigned i = 0; i < 32; ++i) {
          sliced[i] = vbi_sliced{};
          sliced[i].id = VBI_SLICED_TELETEXT_B;
          sliced[i].line = i < 16 ? 7 + i : 320 + i - 16;  // rising, both fields
          std::copy(pending[i].begin(), pending[i].end(), sliced[i].data);
        }
        vbi_dvb_mux_feed(mx, sliced, 32, VBI_SLICED_TELETEXT_B, nullptr, nullptr, pts += 3600);
        pending.erase(pending.begin(), pending.begin() + 32);
      }
    }
    vbi_dvb_mux_delete(mx);
    out.resize(out.size() / 188 * 188);
    return out;
  }();
  return ts;
}

double DecodeOurs(const std::vector<uint8_t>& ts) {
  TTeleParser parser;
  for (size_t i = 0; i < ts.size(); i += 188) parser.ProcessPacket({ts.data() + i, 188});
  return parser.Count();
}

vbi_bool OnSliced(vbi_dvb_demux*, void* user, const vbi_sliced* sliced, unsigned lines, int64_t pts) {
  vbi_decode(static_cast<vbi_decoder*>(user), const_cast<vbi_sliced*>(sliced), int(lines), double(pts) / 90000.0);
  return TRUE;
}

double DecodeZvbi(const std::vector<uint8_t>& ts) {
  vbi_decoder* vbi = vbi_decoder_new();
  // Pages are only cached while a client listens for them.
  vbi_event_handler_register(vbi, VBI_EVENT_TTX_PAGE, [](vbi_event*, void*) {}, nullptr);
  vbi_dvb_demux* dx = vbi_dvb_pes_demux_new(OnSliced, vbi);
  for (size_t i = 0; i < ts.size(); i += 188) {
    const uint8_t* p = &ts[i];
    if (!(p[3] & 0x10)) continue;
    size_t start = 4 + ((p[3] & 0x20) ? 1u + p[4] : 0u);
    if (start < 188) vbi_dvb_demux_feed(dx, p + start, unsigned(188 - start));
  }
  vbi_dvb_demux_delete(dx);
  vbi_decoder_delete(vbi);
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
