/*
 * Checks the cache's window of fixed-size blocks from a single thread: what it holds, when it asks
 * its owner to restart elsewhere, how it reuses blocks and how it behaves after an abort. The
 * helpers write bytes computed from their position and compute them again after a read, so a byte
 * from the wrong place shows up. Each test puts a virtual clock in place before it makes a cache.
 * With no second thread to help, a call that had to wait for data would not come back, so the
 * tests ask only for what can be answered at once.
 */
#include "playback/net/UDataCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DebugOutput.h"

using namespace playback;

namespace {

// Takes bits 16 to 23 of the product, so neighbours differ: positions 0 to 3 give 0, 55, 110 and
// 166. The pattern repeats after 16777216 positions, and a mix-up by exactly that distance would
// go unseen.
uint8_t CacheSourceByte(int64_t position) { return uint8_t(uint64_t(position) * 2654435761u >> 16); }

std::vector<uint8_t> CacheSourceBytes(int64_t from, int32_t count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out[size_t(i)] = CacheSourceByte(from + i);
  return out;
}

// A gtest ASSERT needs a function that returns void, and it leaves only this helper: the calling
// test runs on after a failure.
void AppendSource(TDataCache& cache, int64_t from, int32_t count) {
  const auto bytes = CacheSourceBytes(from, count);
  ASSERT_EQ(cache.Write(bytes.data(), count), count);
}

bool ReadsSource(TDataCache& cache, int64_t position, int32_t count) {
  std::vector<uint8_t> got(static_cast<size_t>(count));
  return cache.Read(got.data(), count, position) == count && got == CacheSourceBytes(position, count);
}

TEST(DataCache, WritesAndReadsAcrossBlocks) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TDataCache cache;
  EXPECT_EQ(cache.Write(nullptr, 0), 0);
  EXPECT_EQ(cache.FreeBlockCount(), 20u);
  // 1.25 blocks in uneven pieces.
  int64_t at = 0;
  // The pieces add up to 654289 bytes. The third one starts at 70001 and ends at 594289, so a
  // single write has to fill the first block and go on in a second; 18 of the 20 blocks stay free.
  for (int32_t piece : {1, 70000, 524288, 60000}) {
    AppendSource(cache, at, piece);
    at += piece;
  }
  EXPECT_EQ(cache.WritePosition(), at);
  EXPECT_EQ(cache.FreeBlockCount(), 18u);
  EXPECT_TRUE(ReadsSource(cache, 0, 1));
  // Eight bytes come from the first block and twelve from the second.
  EXPECT_TRUE(ReadsSource(cache, 524280, 20));  // across the block boundary
  EXPECT_TRUE(ReadsSource(cache, 0, int32_t(at)));
  EXPECT_TRUE(ReadsSource(cache, at - 1, 1));
  uint8_t none = 0;
  EXPECT_EQ(cache.Read(&none, 0, 5), 0);
  EXPECT_EQ(cache.Read(&none, -1, 5), -1);
  EXPECT_EQ(cache.Read(&none, 1, -5), -1);
  // The end of this range would overflow int64_t, so it has to be refused before position and
  // length are added.
  EXPECT_EQ(cache.ReadAt(&none, 2, INT64_MAX - 1), -1);
  EXPECT_EQ(cache.Write(nullptr, 4), -1);
}

TEST(DataCache, PositionsOutsideTheWindowCallTheOwner) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  // A result of -2 is the table's own mark for "the window restarts there"; the cache does not
  // return it. The other results are what Read must return. One whole block past the write
  // position already counts as outside.
  struct Case {
    const char* what;
    int64_t start;     // window restarted here first (0: not)
    int64_t position;  // asked for
    com::HRESULT answer;
    bool calls;
    int32_t result;
  } cases[] = {
      {"inside", 0, 1000, com::S_OK, false, 16},
      {"a block beyond the write position", 0, 4096 + 524288, com::S_OK, true, -2},
      {"further beyond", 0, 50 << 20, com::S_OK, true, -2},
      {"below the start", 1000000, 999999, com::S_OK, true, -2},
      {"refused by the owner", 0, 4096 + 524288, com::E_FAIL, true, -1},
      {"below the start, refused", 1000000, 5, com::E_FAIL, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int64_t> asked;
    TDataCache cache([&](int64_t p) {
      asked.push_back(p);
      // The start position is accepted in every case, so that the refusing cases can still set up
      // their window.
      return p == c.start ? com::S_OK : c.answer;
    });
    if (c.start) {
      ASSERT_EQ(cache.CheckSeek(c.start), com::S_OK);
    }
    // Forgets the call made by the set-up, so the last check sees only the call that belongs to
    // the case.
    asked.clear();
    AppendSource(cache, c.start, 4096);
    if (c.result == -2) {
      // Restarted there: the writer's next bytes are that position's.
      EXPECT_EQ(cache.CheckSeek(c.position), com::S_OK);
      EXPECT_EQ(cache.StartPosition(), c.position);
      EXPECT_EQ(cache.WritePosition(), c.position);
      EXPECT_EQ(cache.FreeBlockCount(), 20u);
      AppendSource(cache, c.position, 64);
      EXPECT_TRUE(ReadsSource(cache, c.position, 64));
    } else {
      std::vector<uint8_t> got(16);
      EXPECT_EQ(cache.Read(got.data(), 16, c.position), c.result);
      EXPECT_EQ(cache.WritePosition(), c.start + 4096);  // a refused seek leaves the window alone
    }
    // At most one call per case: the read after a restart lies inside the new window and must not
    // ask again.
    EXPECT_EQ(asked, c.calls ? std::vector<int64_t>{c.position} : std::vector<int64_t>{});
  }
  TDataCache orphan;  // no owner to ask
  uint8_t b;
  EXPECT_EQ(orphan.Read(&b, 1, 524288), -1);
}

// Blocks go back to the pool oldest first, so the window never gets a hole
// and its start only moves on, however far one read jumps ahead.
TEST(DataCache, RecyclingKeepsTheWindowWhole) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  std::vector<std::string> trace;
  rtl::ScopedDebugOutputSink sink([&](std::string_view t) { trace.emplace_back(t); });
  int seeks = 0;
  // Four blocks of 100 bytes; the owner accepts each seek and counts it.
  TDataCache cache([&](int64_t) { return ++seeks, com::S_OK; }, 4, 100);
  AppendSource(cache, 0, 400);
  EXPECT_EQ(cache.FreeBlockCount(), 0u);
  EXPECT_TRUE(ReadsSource(cache, 350, 1));  // blocks [0,100) and [100,200) lie behind
  // One block is given back, not two, so the read at 120 that follows still finds its data.
  EXPECT_EQ(cache.StartPosition(), 100);
  EXPECT_EQ(trace, std::vector<std::string>{"3. pos: 351, Start: 100"});
  EXPECT_TRUE(ReadsSource(cache, 120, 1));
  EXPECT_TRUE(ReadsSource(cache, 360, 1));
  EXPECT_EQ(cache.StartPosition(), 200);
  EXPECT_EQ(cache.FreeBlockCount(), 2u);
  for (int64_t p = 200; p < 400; p += 7) EXPECT_TRUE(ReadsSource(cache, p, 1)) << p;
  // No read so far has left the window, or the owner would have been called.
  EXPECT_EQ(seeks, 0);
  // The window becomes 200 to 550, which needs all four blocks; the 350-byte read covers the old
  // and the refilled ones.
  AppendSource(cache, 400, 150);  // into the recycled blocks
  EXPECT_TRUE(ReadsSource(cache, 200, 350));
}

TEST(DataCache, AbortRefusesWritesAndReads) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TDataCache cache;
  AppendSource(cache, 0, 100);
  cache.SetAbort(true);
  uint8_t b[4] = {};
  EXPECT_EQ(cache.Write(b, 4), -1);
  EXPECT_EQ(cache.Read(b, 4, 0), -1);
  // Position 200 is ahead of the writer but within a block, where a read would otherwise wait for
  // data.
  EXPECT_EQ(cache.ReadAt(b, 4, 200), -1);
  cache.SetAbort(false);
  // Abort only refuses calls and keeps the data; it is Flush that empties the window and sets it
  // back to 0.
  EXPECT_TRUE(ReadsSource(cache, 96, 4));
  cache.Flush();
  EXPECT_EQ(cache.WritePosition(), 0);
  EXPECT_EQ(cache.FreeBlockCount(), 20u);
}

}  // namespace
