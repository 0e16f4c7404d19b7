#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "playback/net/UDataStream.h"
#include "playback/net/tests/StreamFixtures.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace playback;
using namespace stream_fixtures;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;
using testing_support::HttpTestServer;

// A reader jumps around a stream larger than the cache while the loop writes;
// a second thread asks for texts and statistics meanwhile.
TEST(DataCollectorThreads, SeeksWhileTheLoopWritesNeverMixPositions) {
  NoProxy env;
  HttpTestServer server;
  testing_support::TempDir dir;
  const size_t size = 12 * 1024 * 1024;
  dir.write("big.bin", PatternBytes(0, size));
  const std::string path = dir.file("big.bin");
  server.Route("/big.bin", [path](const HttpTestRequest& req) { return HttpTestReply::File(path, req); });
  com::HRESULT hr;
  TDataCollector c(server.Url("/big.bin"), hr);
  ASSERT_EQ(com::S_OK, hr);

  std::atomic<bool> stop{false};
  std::thread asker([&] {
    TVodStatistics stats;
    while (!stop) {
      c.GetStatistics(stats);
      (void)c.GetTag(3);
      (void)c.GetSize();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::mt19937 rng(7);
  std::uniform_int_distribution<int64_t> where(0, int64_t(size) - 70000);
  std::string buffer(65536, '\0');
  int bad = 0;
  for (int i = 0; i < 8; ++i) {
    int64_t at = where(rng);
    // Now and then a short sequential run, which reads what the loop just wrote.
    for (int run = 0; run < (i % 3 == 0 ? 8 : 1); ++run, at += 65536) {
      if (at + 65536 > int64_t(size)) break;
      const int32_t n = c.ReadAt(reinterpret_cast<uint8_t*>(buffer.data()), 65536, at);
      if (n != 65536 || buffer != PatternBytes(at, 65536)) ++bad;
    }
  }
  stop = true;
  asker.join();
  EXPECT_EQ(0, bad);
}

// A reader waiting for bytes a stalled live stream never sends gives up when cancelled.
TEST(DataCollectorThreads, CancelEndsAWaitingReader) {
  NoProxy env;
  // Outlives the server, whose thread reads it until it stops.
  std::atomic<bool> done{false};
  HttpTestServer server;
  server.Route("/stall", HttpTestReply::Live(
                             [&, first = std::make_shared<bool>(true)](std::string& piece) {
                               if (*first) {
                                 piece = PatternBytes(0, 20000);
                                 *first = false;
                                 return true;
                               }
                               std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               return !done.load();
                             },
                             "application/octet-stream"));
  com::HRESULT hr;
  auto c = std::make_unique<TDataCollector>(server.Url("/stall"), hr);
  ASSERT_EQ(com::S_OK, hr);
  std::atomic<bool> cancel{false};
  std::atomic<int> ended{0};
  std::thread reader([&] {
    uint8_t b[4096];
    c->ReadAt(b, 4096, 100000, [&] { return cancel.load(); });
    ++ended;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  cancel = true;
  reader.join();
  EXPECT_EQ(1, ended.load());
  c.reset();
  done = true;
}
