/*
 * Runs the cache's writer against its readers and seekers on separate threads, to check who waits
 * for whom and what ends a wait. Where a test needs an exact moment, a gate in the cache's
 * BeforeCopy hook stops the writer just before it copies, and the test looks at the cache before
 * it lets go. Tests about polling use a virtual clock, which the waits inside the cache move on,
 * while the test thread itself waits in real time. The last test drops this control and checks
 * random traffic byte by byte.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Sync.h"
#include "playback/net/UDataCache.h"

using namespace playback;

namespace {

// Positions 0 and 100 give 0 and 171, so a reused block of 100 bytes that still holds old data
// does not pass for the new.
uint8_t ThreadSourceByte(int64_t position) { return uint8_t(uint64_t(position) * 2654435761u >> 16); }

std::vector<uint8_t> ThreadSourceBytes(int64_t from, int32_t count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out[size_t(i)] = ThreadSourceByte(from + i);
  return out;
}

// Returns the cache's answer and asserts nothing, because several tests expect -1 from a writer
// thread.
int32_t WriteSource(TDataCache& cache, int64_t from, int32_t count) {
  const auto bytes = ThreadSourceBytes(from, count);
  return cache.Write(bytes.data(), count);
}

bool ReadMatches(TDataCache& cache, int64_t position, int32_t count) {
  std::vector<uint8_t> got(static_cast<size_t>(count));
  return cache.Read(got.data(), count, position) == count && got == ThreadSourceBytes(position, count);
}

// Waits (in real time) until cond holds; false after ten seconds.
template <class Cond>
bool Eventually(Cond cond) {
  // The sleep bypasses the virtual clock, so the limit holds even when that clock stands still or
  // races ahead. The condition runs many times and once more at the end, so it must bear repeated
  // calls.
  for (int i = 0; i < 10000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return cond();
}

// Holds the writer before its first copy until Release.
struct TWriterGate {
  // The writer sets reached when it stops; the test sets release to let it go on.
  rtl::TEvent reached{true}, release{true};
  std::atomic<bool> armed{true};
  // Install after the set-up writes: the first copy after it is held, and on the test's own thread
  // nobody would be left to release it. The hook keeps a pointer to the gate, so the gate must
  // outlive every write.
  void Install(TDataCache& cache) {
    cache.BeforeCopy = [this] {
      // The exchange lets one copy through to the wait; later copies pass without stopping.
      if (!armed.exchange(false)) return;
      reached.SetEvent();
      release.WaitFor();
    };
  }
};

TEST(DataCacheThreads, ReadAtTheWritePositionWaitsForTheWriter) {
  TDataCache cache;
  ASSERT_EQ(WriteSource(cache, 0, 1000), 1000);
  std::atomic<bool> ok{false};
  // The read wants bytes 1000 to 4000 while the cache ends at 1000, so it has to collect six
  // writes of 500 before it returns in full.
  std::thread reader([&] { ok = ReadMatches(cache, 1000, 3000); });
  for (int64_t at = 1000; at < 4000; at += 500) ASSERT_EQ(WriteSource(cache, at, 500), 500);
  reader.join();
  EXPECT_TRUE(ok);
}

TEST(DataCacheThreads, StarvedWriterPollsEveryTwentyMillisecondsUntilAbort) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TDataCache cache;
  // Fills every block, and nothing reads, so the next write finds no free block.
  for (int i = 0; i < TDataCache::kBlockCount; ++i)
    ASSERT_EQ(WriteSource(cache, int64_t(i) * TDataCache::kBlockSize, TDataCache::kBlockSize), TDataCache::kBlockSize);
  ASSERT_EQ(cache.FreeBlockCount(), 0u);
  const uint64_t before = clock.TickCount64();
  // Starts at 1, which is neither the 10 of a finished write nor the -1 of an aborted one.
  std::atomic<int32_t> written{1};
  std::thread writer([&] { written = WriteSource(cache, cache.WritePosition(), 10); });
  // Ten polls of 20 ms, in virtual time.
  ASSERT_TRUE(Eventually([&] { return clock.TickCount64() >= before + 200; }));
  EXPECT_EQ(written, 1);  // still waiting
  cache.SetAbort(true);
  writer.join();
  EXPECT_EQ(written, -1);
  // Only the writer's waits move this clock, so a remainder would mean a poll of another length.
  EXPECT_EQ((clock.TickCount64() - before) % 20, 0u);
}

TEST(DataCacheThreads, StarvedReaderHandsTheNewestBlockToAWaitingWriter) {
  TDataCache cache({}, 4, 1000);
  ASSERT_EQ(WriteSource(cache, 0, 4000), 4000);
  std::atomic<int32_t> written{0};
  // The writer needs a free block and the reader needs the writer's bytes, so each would wait for
  // the other if the reader gave nothing up.
  std::thread writer([&] { written = WriteSource(cache, 4000, 300); });
  EXPECT_TRUE(ReadMatches(cache, 4000, 300));
  writer.join();
  EXPECT_EQ(written, 300);
  // The old 4000 bytes have left the window, which now begins with the new data.
  EXPECT_EQ(cache.StartPosition(), 4000);
}

TEST(DataCacheThreads, TheBlockTheWriterFillsIsNeverRecycled) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TDataCache cache({}, 2, 100);
  ASSERT_EQ(WriteSource(cache, 0, 150), 150);  // no free block left; the newest is half full
  TWriterGate gate;
  gate.Install(cache);
  std::atomic<int32_t> written{0};
  // Bytes 150 to 170 fit into the half-full block from 100 to 200, so the writer is held with that
  // block as its target. A reader that recycled it now would have the copy land in a block that is
  // no longer in the window.
  std::thread writer([&] { written = WriteSource(cache, 150, 20); });
  ASSERT_TRUE(Eventually([&] { return gate.reached.IsSet(); }));
  std::atomic<bool> ok{false};
  std::thread reader([&] { ok = ReadMatches(cache, 150, 10); });
  const uint64_t before = clock.TickCount64();
  // Gives the starved reader time to try; the two checks after it show that it took nothing.
  ASSERT_TRUE(Eventually([&] { return clock.TickCount64() >= before + 50; }));  // several reader polls
  EXPECT_EQ(cache.FreeBlockCount(), 0u);
  EXPECT_EQ(cache.StartPosition(), 0);
  gate.release.SetEvent();
  writer.join();
  reader.join();
  EXPECT_EQ(written, 20);
  EXPECT_TRUE(ok);
  // Covers the 50 bytes written before the gate and the 20 after it, all in the disputed block.
  EXPECT_TRUE(ReadMatches(cache, 100, 70));
}

TEST(DataCacheThreads, RestartWaitsForTheCopyInProgressAndStopsTheWrite) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  std::atomic<bool> asked{false};
  TDataCache cache([&](int64_t) { return asked = true, com::S_OK; }, 4, 100);
  ASSERT_EQ(WriteSource(cache, 0, 50), 50);
  TWriterGate gate;
  gate.Install(cache);
  std::atomic<int32_t> written{0};
  // The first copy can fill only the 50 bytes left in the block, so most of this write is still to
  // come when the restart arrives.
  std::thread writer([&] { written = WriteSource(cache, 50, 200); });
  ASSERT_TRUE(Eventually([&] { return gate.reached.IsSet(); }));
  std::atomic<com::HRESULT> restarted{com::E_FAIL};
  std::thread seeker([&] { restarted = cache.CheckSeek(100000); });
  // Once the owner has been asked, the seek is under way and the writer is still inside its copy.
  ASSERT_TRUE(Eventually([&] { return asked.load(); }));
  EXPECT_EQ(cache.WritePosition(), 50);  // the flush waits for the copy
  gate.release.SetEvent();
  writer.join();
  seeker.join();
  // The write reports -1 and not a partial count, although its first copy went ahead.
  EXPECT_EQ(written, -1);  // the rest of the write belonged to the old window
  EXPECT_EQ(restarted, com::S_OK);
  EXPECT_EQ(cache.WritePosition(), 100000);
  EXPECT_EQ(cache.FreeBlockCount(), 4u);
  ASSERT_EQ(WriteSource(cache, 100000, 250), 250);
  EXPECT_TRUE(ReadMatches(cache, 100000, 250));
}

TEST(DataCacheThreads, AbortEndsEveryWait) {
  // One cache for each kind of wait: two full blocks, no data at all, and a write position of 100
  // with a read at 150.
  TDataCache starved({}, 2, 100), empty, ahead;
  ASSERT_EQ(WriteSource(starved, 0, 200), 200);
  ASSERT_EQ(WriteSource(ahead, 0, 100), 100);
  std::atomic<int> ended{0};
  std::vector<std::thread> waiters;
  waiters.emplace_back([&] { ended += WriteSource(starved, 200, 10) == -1; });  // for a free block
  waiters.emplace_back([&] {
    uint8_t b[10];
    ended += empty.Read(b, 10, 0) == -1;  // for data
  });
  waiters.emplace_back([&] {
    uint8_t b[10];
    ended += ahead.ReadAt(b, 10, 150) == -1;  // for the writer to get there
  });
  // Lets the threads reach their waits. One that starts late meets the abort on entry and gets -1
  // too, so the count does not depend on this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (TDataCache* cache : {&starved, &empty, &ahead}) cache->SetAbort(true);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(ended, 3);
}

// One writer, three readers at random positions and sizes, restarts and a
// starved writer: every byte read is the source's byte at that position.
TEST(DataCacheThreads, EveryByteReadIsTheSourceByte) {
  // A seed repeats the sizes and choices drawn, not the way the threads interleave.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    constexpr int32_t kBlock = 4096;
    std::mutex m;
    std::condition_variable cv;
    bool seekPending = false, seekTaken = false;
    int64_t seekTo = 0;
    TDataCache cache(
        [&](int64_t position) {
          // Like the owner: the writer takes the new position before the restart goes on.
          std::unique_lock l(m);
          seekTo = position, seekPending = true, seekTaken = false;
          // Holds the restart until the writer has taken the new position; otherwise bytes of the
          // old position could be written into the new window.
          cv.wait(l, [&] { return seekTaken; });
          return com::S_OK;
        },
        6, kBlock);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      std::mt19937 rnd(seed);
      int64_t at = 0;
      while (!stop) {
        {
          std::lock_guard l(m);
          if (seekPending) {
            at = seekTo, seekPending = false, seekTaken = true;
            cv.notify_all();
          }
        }
        const int32_t n = WriteSource(cache, at, int32_t(rnd() % 6000));
        // A write cut short by a restart gives -1 and leaves the position alone, so the same place
        // is tried again or replaced by seekTo in the next round.
        if (n >= 0) at += n;
        else std::this_thread::yield();
      }
    });
    std::atomic<int> bad{0}, good{0};
    std::vector<std::thread> readers;
    for (uint32_t r = 0; r < 3; ++r) {
      readers.emplace_back([&, r] {
        std::mt19937 rnd(seed * 31 + r);
        for (int op = 0; op < 80; ++op) {
          const int64_t start = cache.StartPosition(), write = cache.WritePosition();
          int64_t position;
          // Three of the eight draws aim outside the window or at its edge; the other five fall
          // inside it or right at the write position.
          switch (rnd() % 8) {
            case 0: position = write + kBlock + int64_t(rnd() % 100000); break;  // far ahead: restart
            case 1: position = start > 0 ? int64_t(rnd() % uint64_t(start)) : 0; break;  // below the window
            case 2: position = write + int64_t(rnd() % kBlock); break;                   // just ahead: wait
            default: position = start + int64_t(rnd() % uint64_t(write - start + 1)); break;
          }
          // From 1 to 12288 bytes, so a read can span several of the six blocks.
          const int32_t length = int32_t(rnd() % (3 * kBlock)) + 1;
          std::vector<uint8_t> got(static_cast<size_t>(length));
          const int32_t n = rnd() % 2 ? cache.ReadAt(got.data(), length, position)
                                      : cache.Read(got.data(), length, position);
          // A read must be complete or -1. Another reader's restart may end it, so -1 counts as
          // neither good nor bad, but a partial count is bad.
          if (n == length) (got == ThreadSourceBytes(position, length) ? good : bad)++;
          else if (n != -1) bad++;
        }
      });
    }
    for (auto& t : readers) t.join();
    // Only after the readers are done: a reader in the seek callback waits for the writer's loop
    // to answer. The abort then frees a writer that is waiting for a block.
    stop = true;
    cache.SetAbort(true);
    writer.join();
    EXPECT_EQ(bad, 0);
    // Three readers make 240 reads per seed; more than half must succeed, so that a run of
    // refusals cannot pass.
    EXPECT_GT(good, 120);
  }
}

}  // namespace
