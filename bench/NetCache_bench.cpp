// The network reader and its read cache: a 1 GB stream of known size served
// from memory on 127.0.0.1, read through TDataCollector::ReadAt in
// sequential 64 KB calls, beside the curl tool fetching the same address to
// a null output, in alternating rounds. Both sides must receive every byte
// (ours also spot-checks them against the source). Reported: both rates, their ratio and our
// peak resident growth. Goal: at least 80 % of curl's rate, with memory
// bounded by the cache's 20 blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchRounds.h"
#include "playback/net/UDataStream.h"
#include "testing/HttpTestServer.h"

namespace {

using testing_support::HttpTestReply;
using testing_support::HttpTestServer;

constexpr size_t kPiece = 1 << 20;

std::string PieceBytes() {
  std::string s(kPiece, '\0');
  for (size_t i = 0; i < kPiece; ++i) s[i] = char(i * 131 >> 3);
  return s;
}

void BM_NetCacheReadVsCurl(benchmark::State& state) {
  const int64_t total = bench::Scaled<int64_t>(int64_t(1) << 30, int64_t(8) << 20);
  const std::string piece = PieceBytes();
  HttpTestServer server;
  // The body is made piece by piece from one buffer in memory.
  server.Route("/stream.bin", [&](const testing_support::HttpTestRequest&) {
    auto sent = std::make_shared<int64_t>(0);
    HttpTestReply r = HttpTestReply::Live(
        [&, sent](std::string& out) {
          out = piece;
          *sent += int64_t(kPiece);
          return *sent < total;
        },
        "application/octet-stream");
    r.headers.emplace_back("Content-Length", std::to_string(total));
    return r;
  });
  const std::string url = server.Url("/stream.bin");
  bench::TPinnedToOneCore pinned;
  bench::TSpread ours, curl, ratio, growth;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      const double before = double(bench::RssKb()) / 1024.0;
      double peak = before;
      auto start = bench::Clock::now();
      {
        com::HRESULT hr;
        playback::TDataCollector reader(url, hr);
        if (hr != com::S_OK || reader.GetSize() != total) {
          state.SkipWithError("the reader did not open the stream");
          return;
        }
        std::string buffer(65536, '\0');
        int64_t wrong = 0;
        for (int64_t at = 0; at < total; at += 65536) {
          const int32_t n = reader.ReadAt(reinterpret_cast<uint8_t*>(buffer.data()), 65536, at);
          if (n != 65536) {
            state.SkipWithError("short read");
            return;
          }
          // Spot checks keep the reading side as light as curl's: every
          // read's ends, and every 64th read whole.
          const size_t off = size_t(at % int64_t(kPiece));
          if (buffer[0] != piece[off] || buffer[65535] != piece[off + 65535] ||
              ((at >> 16) % 64 == 0 && std::memcmp(buffer.data(), piece.data() + off, 65536) != 0))
            ++wrong;
          if ((at & ((int64_t(64) << 20) - 1)) == 0) peak = std::max(peak, double(bench::RssKb()) / 1024.0);
        }
        if (wrong != 0) {
          state.SkipWithError("our bytes differ from the stream's");
          return;
        }
      }
      const double oursSeconds = bench::Seconds(start);
      start = bench::Clock::now();
      const std::string command = "curl -s -o /dev/null -w '%{size_download}' '" + url + "'";
      FILE* p = popen(command.c_str(), "r");
      char got[64] = {};
      if (!p || !std::fgets(got, sizeof got, p)) {
        if (p) pclose(p);
        state.SkipWithError("curl did not run");
        return;
      }
      pclose(p);
      const double curlSeconds = bench::Seconds(start);
      if (std::atoll(got) != total) {
        state.SkipWithError("curl did not receive the whole stream");
        return;
      }
      ours.Add(double(total) / oursSeconds / 1e9);
      curl.Add(double(total) / curlSeconds / 1e9);
      ratio.Add(curlSeconds / oursSeconds);
      growth.Add(peak - before);
    }
  }
  ours.Report(state, "ours_GB_per_s");
  curl.Report(state, "curl_GB_per_s");
  ratio.Report(state, "x");
  growth.Report(state, "rss_growth_MB");
  state.counters["MB"] = double(total) / 1e6;
}
BENCHMARK(BM_NetCacheReadVsCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
