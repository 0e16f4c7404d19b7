// The feeder and pin threads around the pool and the queues, and a pin's
// media type rewritten by the feeder while others read it. Time stands still
// (virtual clock, no auto-advance), so every wait ends only by a signal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dshow/MediaGuids.h"
#include "platform/rtl/Clock.h"
#include "streamengine/demux/BufferQueue.h"
#include "streamengine/demux/PESPool.h"
#include "streamengine/source/PinMediaType.h"
#include "streamengine/tests/StreamFiles.h"

namespace streamengine {
namespace {

using test::Eventually;

// Stores seq low byte first in the first four bytes and varies the length from 4 to 67, so seq 70
// gives 10 bytes. The buffer must hold at least 67.
void Stamp(TPESBuffer& b, uint32_t seq) {
  b.Length = 4 + seq % 64;
  for (int i = 0; i < 4; ++i) b.Data()[i] = uint8_t(seq >> (8 * i));
}
uint32_t SeqOf(const TPESBuffer& b) {
  uint32_t seq = 0;
  for (int i = 0; i < 4; ++i) seq |= uint32_t(b.Data()[i]) << (8 * i);
  return seq;
}

struct PoolThreads : ::testing::Test {
  // scoped is built from time, so time must stay declared ahead of it.
  rtl::VirtualClock time{46000.0, false};
  rtl::ScopedClock scoped{time};
  TAllocator pool;
  TBufferQueue queue;
};

TEST_F(PoolThreads, BlockingFeederHandsEveryBufferOverInOrder) {
  constexpr uint32_t kBuffers = 5000;
  // Pool and queue both have eight places, so the queue can take every buffer the pool has out at
  // once. The feeder's wait is for a buffer in Get, not for room.
  ASSERT_TRUE(pool.Resize(8, 256));
  ASSERT_TRUE(queue.SetCapacity(8));
  pool.SetBlocking(true);
  queue.Start();
  std::atomic<uint32_t> drops{0};
  std::thread feeder([&] {
    for (uint32_t seq = 0; seq < kBuffers; ++seq) {
      TPESBufferPtr b = pool.Get();
      if (!b) {
        ++drops;
        continue;
      }
      Stamp(*b, seq);
      queue.Push(b);
    }
  });
  std::vector<uint32_t> seen;
  std::thread pin([&] {
    while (seen.size() < kBuffers) {
      TPESBufferPtr b = queue.Pop();
      if (!b) break;
      seen.push_back(SeqOf(*b));
      // Giving the buffer back is what lets the feeder go on; without it the feeder would stall
      // after eight buffers.
      pool.Put(std::move(b));
    }
  });
  feeder.join();
  pin.join();
  EXPECT_EQ(0u, drops.load());
  ASSERT_EQ(kBuffers, seen.size());
  for (uint32_t i = 0; i < kBuffers; ++i) ASSERT_EQ(i, seen[i]);
  EXPECT_EQ(8, pool.Allocated());
  EXPECT_EQ(0, queue.ByteTotal());
}

TEST_F(PoolThreads, StopReleasesAFeederWaitingForBuffersOrRoomAndAPinWaitingForData) {
  pool.Resize(1, 64);
  pool.SetBlocking(true);
  queue.SetCapacity(4);
  queue.SetBlocking(true);
  queue.Start();
  // With a limit of 0 the 10 bytes pushed below are enough to hold roomWaiter, although three of
  // the four places are free.
  queue.SetByteLimit(0);
  TPESBufferPtr held = pool.Get();  // the pool is empty from here
  TBufferQueue empty;
  empty.SetCapacity(4);
  empty.Start();

  std::atomic<int> done{0};
  std::thread feeder([&] {
    EXPECT_FALSE(pool.Get());  // released by the stop's signal, nothing came back
    ++done;
  });
  TPESBufferPtr one = TPESBuffer::Allocate(64);
  one->Length = 10;
  EXPECT_TRUE(queue.Push(one));  // over its limit of 0
  std::thread roomWaiter([&] {
    // True does not mean room here: the 10 bytes are still queued when Stop ends the wait.
    EXPECT_TRUE(queue.WaitNotFull(rtl::INFINITE_WAIT));
    ++done;
  });
  std::thread pin([&] {
    EXPECT_FALSE(empty.Pop());
    ++done;
  });
  // Real time, which the virtual clock does not touch: it gives the three threads a chance to
  // reach their waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, done.load());  // all three are waiting

  empty.Stop();
  queue.Stop();
  pool.Signal();
  EXPECT_TRUE(Eventually([&] { return done.load() == 3; }));
  feeder.join();
  roomWaiter.join();
  pin.join();
}

TEST_F(PoolThreads, PinMakesRoomForAFeederHeldAtTheByteLimit) {
  // More places than the 40 buffers pushed, so only the byte limit can hold the feeder. At 0 and
  // 60 bytes it goes on; at 120 it waits until a Pop brings the total back to 60.
  queue.SetCapacity(64);
  queue.SetBlocking(true);
  queue.Start();
  queue.SetByteLimit(100);
  std::atomic<int> pushed{0};
  std::thread feeder([&] {
    for (int i = 0; i < 40; ++i) {
      queue.WaitNotFull(rtl::INFINITE_WAIT);
      TPESBufferPtr b = TPESBuffer::Allocate(64);
      b->Length = 60;
      queue.Push(b);
      ++pushed;
    }
  });
  int popped = 0;
  while (popped < 40) {
    if (queue.Pop()) ++popped;
    EXPECT_LE(queue.ByteTotal(), 120);  // the feeder never runs more than one buffer past the limit
  }
  feeder.join();
  EXPECT_EQ(40, pushed.load());
}

TEST_F(PoolThreads, FlushWhileBothSidesRunKeepsOrderAndFlow) {
  pool.Resize(16, 128);  // live input: no waiting for buffers
  queue.SetCapacity(16);
  queue.Start();
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (uint32_t seq = 0; !stop; ++seq) {
      if (TPESBufferPtr b = pool.Get()) {
        Stamp(*b, seq);
        queue.Push(b);
      }
    }
  });
  std::atomic<uint32_t> received{0};
  std::thread pin([&] {
    int64_t last = -1;
    while (queue.Active()) {
      TPESBufferPtr b = queue.Pop();  // none after a flush emptied the queue: try again
      if (!b) continue;
      // Flushes and an empty pool leave holes in the numbering, so it must rise but need not be
      // consecutive. Starting from -1 lets seq 0 pass.
      EXPECT_GT(int64_t(SeqOf(*b)), last);
      last = SeqOf(*b);
      ++received;
      pool.Put(std::move(b));
    }
  });
  for (int i = 0; i < 50; ++i) {
    // Taken anew each round, so new data must reach the pin after one flush before the next one is
    // made.
    const uint32_t before = received;
    EXPECT_TRUE(Eventually([&] { return received > before; }));
    queue.Clear();
    pool.Clear();
  }
  stop = true;
  feeder.join();
  // Ends the pin's loop through Active and releases a Pop that, with the feeder gone, could
  // otherwise wait forever.
  queue.Stop();
  pin.join();
}

TEST(PinMediaTypeThreads, ReadersAlwaysGetAWholeTypeWhileTheFeederRewritesIt) {
  TPinMediaType pin;
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (uint32_t i = 0; !stop; ++i) {
      pin.Update([&](dshow::MediaType& mt) {
        // A detected format rewrites subtype and block together.
        const bool big = i % 2;
        mt.majortype = dshow::MEDIATYPE_Video;
        mt.subtype = big ? dshow::MEDIASUBTYPE_H264 : dshow::MEDIASUBTYPE_MPEG2_VIDEO;
        // Length and fill byte both follow the subtype, 136 bytes of 0xB0 or 88 of 0x5A, so a
        // reader can recognize a mix of two updates.
        mt.SetFormat(std::vector<uint8_t>(big ? 136 : 88, uint8_t(big ? 0xB0 : 0x5A)));
      });
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const dshow::MediaType copy = pin.Get();
    if (!copy.IsValid()) continue;
    const bool big = copy.subtype == dshow::MEDIASUBTYPE_H264;
    ASSERT_EQ(big ? 136u : 88u, copy.cbFormat);
    for (uint8_t b : copy.Format()) ASSERT_EQ(big ? 0xB0 : 0x5A, b);
  }
  stop = true;
  feeder.join();
}

}  // namespace
}  // namespace streamengine
