// The PES buffer, the ring, the pin queues and the buffer pool on one thread;
// the timed waits run on the virtual clock.
#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "streamengine/demux/BufferQueue.h"
#include "streamengine/demux/PESPool.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {
namespace {

// Checks who owns a buffer and when a caller has to wait, from the single buffer through the ring
// and the pin queue to the pool. Pushing or returning a buffer takes it from the caller, and a
// full ring releases what it refuses. Tests that measure waits install a virtual clock first and
// compare its ticks. The helper here sets a length but writes just the first byte, so its capacity
// must be at least 1.
TPESBufferPtr Filled(uint32_t capacity, uint32_t length, uint8_t mark = 0) {
  TPESBufferPtr b = TPESBuffer::Allocate(capacity);
  b->Length = length;
  b->Data()[0] = mark;
  return b;
}

TEST(PESBuffer, DataLeadsBackToItsHeaderAndAReturnedBufferIsBlank) {
  TPESBufferPtr b = TPESBuffer::Allocate(100);
  ASSERT_TRUE(b);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b->Data()) % 16);
  EXPECT_EQ(b.get(), TPESBuffer::FromData(b->Data()));
  EXPECT_EQ(kNoTime, b->Pts);
  b->Length = 60;
  b->Pts = 900;
  b->ClockStamp = 800;
  b->Discontinuity = b->Sync = b->EndOfStream = true;
  b->ResetHeader();
  // Capacity outlives the reset because it describes the allocation, not the contents.
  EXPECT_EQ(100u, b->Capacity);
  EXPECT_EQ(0u, b->Length);
  EXPECT_EQ(kNoTime, b->Pts);
  EXPECT_EQ(kNoTime, b->ClockStamp);
  EXPECT_FALSE(b->Discontinuity || b->Sync || b->EndOfStream);
}

TEST(Ring, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
  TQueue<std::unique_ptr<int>> ring(3);
  EXPECT_FALSE(ring.Pop());
  for (int round = 0; round < 3; ++round) {  // the indices wrap several times
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ring.Push(std::make_unique<int>(round * 10 + i)));
    // The refused 99 must not displace an entry, which the pops below confirm by still returning
    // this round's three values.
    EXPECT_FALSE(ring.Push(std::make_unique<int>(99)));  // full: refused and released
    EXPECT_EQ(3, ring.Count());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(round * 10 + i, *ring.Pop());
    EXPECT_EQ(round * 10 + 2, *ring.Pop());
  }
  ring.Push(std::make_unique<int>(1));
  ring.SetCapacity(-4);  // below 0 counts as 0; the entry is released
  EXPECT_EQ(0, ring.Capacity());
  EXPECT_FALSE(ring.Push(std::make_unique<int>(2)));
}

TEST(BufferQueue, CountsBytesAgainstItsLimitAndReleasesTheFeeder) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TBufferQueue q;
  ASSERT_TRUE(q.SetCapacity(4));
  q.Start();
  q.SetBlocking(true);
  q.SetByteLimit(1000);
  EXPECT_TRUE(q.WaitNotFull(0));

  TPESBufferPtr a = Filled(8192, 600, 1), b = Filled(8192, 600, 2);
  // The result tells whether the queue is now over its byte limit, not whether the buffer was
  // accepted: 600 of 1000 gives false.
  EXPECT_FALSE(q.Push(a));
  EXPECT_FALSE(a);  // the caller's pointer is taken
  EXPECT_TRUE(q.Push(b));  // 1200 > 1000
  EXPECT_EQ(1200, q.ByteTotal());
  EXPECT_FALSE(q.WaitNotFull(0));

  TPESBufferPtr first = q.Pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(1, first->Data()[0]);
  // Popping takes the buffer's 600 bytes off the total, 1200 - 600, which lets the feeder's wait
  // succeed again.
  EXPECT_EQ(600, q.ByteTotal());
  EXPECT_TRUE(q.WaitNotFull(0));  // back within the limit
  EXPECT_FALSE(q.Push(a));        // a missing buffer counts nothing
  EXPECT_EQ(1, q.Count());
}

TEST(BufferQueue, BufferTheFullRingRefusesIsNotCounted) {
  TBufferQueue q;
  q.SetCapacity(1);
  q.Start();
  TPESBufferPtr a = Filled(64, 10), b = Filled(64, 20);
  q.Push(a);
  q.Push(b);  // refused by the ring and released
  EXPECT_EQ(1, q.Count());
  // The total stays at 10 rather than 30; bytes counted for a refused buffer could never be popped
  // off again.
  EXPECT_EQ(10, q.ByteTotal());
}

TEST(BufferQueue, PopWaitsASecondWhenEmptyAndNotAtAllWhenStopped) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TBufferQueue q;
  q.SetCapacity(2);
  EXPECT_FALSE(q.Pop());  // never started
  // The clock still shows its starting 1000, so the pop returned without waiting.
  EXPECT_EQ(1000u, clock.TickCount64());

  q.Start();
  EXPECT_FALSE(q.Pop());
  EXPECT_EQ(2000u, clock.TickCount64());  // waited kQueueWaitMs of clock time

  TPESBufferPtr a = Filled(64, 10);
  q.Push(a);
  q.Stop();
  EXPECT_FALSE(q.Pop());
  // Stopping wins over content: the pop gives nothing although a buffer is queued, and no clock
  // time passes.
  EXPECT_EQ(2000u, clock.TickCount64());
  EXPECT_TRUE(q.WaitNotFull(0));
  q.Start();  // a restarted queue still holds what was queued
  EXPECT_TRUE(q.Pop());
}

TEST(BufferQueue, AudioLimitHoldsHighRatesAndLongSpans) {
  struct TCase {
    int32_t byteRate, ms;
    int64_t limit;
  } cases[] = {
      {24000, 700, 16800},
      {768000, 9000, 6912000},       // 6.9e9 before the division: beyond 32 bits
      {INT32_MAX, INT32_MAX, int64_t(INT32_MAX) * INT32_MAX / 1000},
      {48000, 0, 0},
  };
  // The limit is byte rate times milliseconds over 1000, so 24000 at 700 ms gives 16800. Even the
  // largest pair fits, as its product of about 4.6e18 stays below the 64-bit maximum.
  for (const TCase& c : cases) EXPECT_EQ(c.limit, AudioQueueByteLimit(c.byteRate, c.ms)) << c.byteRate << " " << c.ms;
}

TEST(PESPool, AllocatesLazilyUpToItsCountAndReusesReturnedBuffers) {
  TAllocator pool;
  ASSERT_TRUE(pool.Resize(2, 512));
  TPESBufferPtr a = pool.Get(), b = pool.Get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(512u, a->Capacity);
  EXPECT_EQ(2, pool.Allocated());
  // Both buffers are out and the count of 2 is reached, so nothing more is allocated.
  EXPECT_FALSE(pool.Get());  // live input: none at once
  a->Length = 100;
  a->Sync = true;
  TPESBuffer* raw = a.get();
  EXPECT_TRUE(pool.Put(std::move(a)));
  TPESBufferPtr again = pool.Get();
  EXPECT_EQ(raw, again.get());
  EXPECT_EQ(0u, again->Length);
  EXPECT_FALSE(again->Sync);
  EXPECT_EQ(2, pool.Allocated());

  EXPECT_TRUE(pool.Resize(2, 512));  // unchanged: nothing happens
  EXPECT_EQ(2, pool.Allocated());
  EXPECT_TRUE(pool.Resize(3, 1024));
  // Two buffers of the old size are still held by the test, yet the count starts again at 0.
  EXPECT_EQ(0, pool.Allocated());
  EXPECT_EQ(1024u, pool.Get()->Capacity);
}

TEST(PESPool, BufferComingBackToAFullRingIsFreed) {
  TAllocator pool;
  pool.Resize(1, 256);
  TPESBufferPtr downstream = pool.Get();
  // Clearing forgets the buffer that is out, so the next Get may allocate although the pool's
  // count is 1. Two buffers then exist for a ring with one place.
  pool.Clear();  // a reset while that buffer is still out
  TPESBufferPtr fresh = pool.Get();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(pool.Put(std::move(fresh)));
  // The straggler finds the ring full: freed (LeakSanitizer would catch a leak).
  EXPECT_FALSE(pool.Put(std::move(downstream)));
  EXPECT_EQ(1, pool.Count());
}

TEST(PESPool, BufferOfTheSizeBeforeAResizeIsFreed) {
  TAllocator pool;
  pool.Resize(4, 256);
  TPESBufferPtr old = pool.Get();
  pool.Resize(4, 8192);
  // The ring has room for four, so it is the old capacity of 256 that gets this buffer refused.
  EXPECT_FALSE(pool.Put(std::move(old)));
  EXPECT_EQ(0, pool.Count());
}

TEST(PESPool, BlockingPoolWaitsASecondForABufferBeforeGivingUp) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TAllocator pool;
  pool.Resize(1, 64);
  pool.SetBlocking(true);
  TPESBufferPtr only = pool.Get();
  EXPECT_FALSE(pool.Get());
  // The first Get allocated at once at tick 1000; the second waited the full 1000 ms and came back
  // empty.
  EXPECT_EQ(2000u, clock.TickCount64());
  pool.Put(std::move(only));
  // This buffer is dropped at the end of the statement and not returned, so the pool stays
  // exhausted for the non-blocking Get below.
  EXPECT_TRUE(pool.Get());
  EXPECT_EQ(2000u, clock.TickCount64());
  pool.SetBlocking(false);
  EXPECT_FALSE(pool.Get());
  EXPECT_EQ(2000u, clock.TickCount64());
}

TEST(PESPool, SizesThatCannotBeHadFailWithAnEmptyPool) {
  TAllocator pool;
  // This count is one more than a signed 32-bit number can hold.
  EXPECT_FALSE(pool.Resize(0x80000000u, 8192));
  EXPECT_EQ(0, pool.Capacity());
  EXPECT_FALSE(pool.Get());
  TBufferQueue q;
  EXPECT_FALSE(q.SetCapacity(0xFFFFFFFFu));
  // A failed request leaves the queue usable, and a later one of sensible size succeeds.
  EXPECT_TRUE(q.SetCapacity(1001));
  EXPECT_EQ(1001, q.Capacity());
}

}  // namespace
}  // namespace streamengine
