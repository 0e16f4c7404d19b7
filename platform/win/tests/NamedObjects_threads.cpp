/*
 * Checks named mutexes and events between threads of one process, where threads open a handle of
 * their own by the same name. Plain counters and atomics show who got through and when. Two tests
 * install a virtual clock to see that time-outs follow it, one with a clock that moves by itself
 * during a wait and one with a clock the test advances.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"

namespace {

std::string UniqueName(const char* what) { return std::string("orv-threads-") + what + "-" + std::to_string(getpid()); }

TEST(NamedMutexThreads, ExcludesThreadsHoldingSeparateHandles) {
  const std::string name = UniqueName("mutex");
  // Read and write are separate steps below, so two threads inside at once would lose an
  // increment. Four threads of 500 rounds must give exactly 2000.
  int counter = 0;  // guarded only by the named mutex
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      win::TNamedMutex m;
      ASSERT_TRUE(m.Open(name));
      for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(win::TWaitResult::Signaled, m.Acquire());
        int v = counter;
        counter = v + 1;
        m.Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(2000, counter);
}

TEST(NamedMutexThreads, TimedAcquireFollowsTheVirtualClock) {
  rtl::VirtualClock clock;  // auto-advance: a bounded wait moves time itself
  rtl::ScopedClock scoped(clock);
  const std::string name = UniqueName("mutex-virtual");
  std::atomic<bool> held{false}, done{false};
  // The owner keeps the mutex until done is set, which happens only after the timed acquire has
  // failed, so that acquire cannot succeed by chance.
  std::thread owner([&] {
    win::TNamedMutex m;
    ASSERT_TRUE(m.Open(name));
    m.Acquire();
    held = true;
    while (!done) std::this_thread::yield();
    m.Release();
  });
  while (!held) std::this_thread::yield();
  win::TNamedMutex m;
  ASSERT_TRUE(m.Open(name));
  uint64_t before = clock.TickCount64();
  EXPECT_EQ(win::TWaitResult::Timeout, m.Acquire(60000));
  EXPECT_GE(clock.TickCount64() - before, 60000u);
  done = true;
  owner.join();
  // The owner released before it ended, so this is Signaled rather than Abandoned, and no waiting
  // is needed.
  EXPECT_EQ(win::TWaitResult::Signaled, m.Acquire(0));
  m.Release();
}

TEST(NamedEventThreads, AutoResetReleasesExactlyOneWaiterPerSet) {
  const std::string name = UniqueName("event");
  win::TNamedEvent e;
  ASSERT_TRUE(e.Open(name));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      win::TNamedEvent w;
      ASSERT_TRUE(w.Open(name));
      if (w.WaitFor(5000)) ++woken;
    });
  for (int i = 0; i < 3; ++i) {
    // The next set waits until the previous one has woken somebody. Setting an event that is still
    // set adds nothing, so two quick sets could release just one waiter.
    e.SetEvent();
    while (woken.load() < i + 1) std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(3, woken.load());
  EXPECT_FALSE(e.WaitFor(0));
}

TEST(NamedEventThreads, VirtualTimeOutFollowsAdvance) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  win::TNamedEvent e;
  ASSERT_TRUE(e.Open(UniqueName("event-virtual")));
  std::atomic<int> result{-1};
  std::atomic<uint64_t> started{0}, ended{0};
  std::thread waiter([&] {
    started = clock.TickCount64();
    result = e.WaitFor(1000) ? 1 : 0;
    ended = clock.TickCount64();
  });
  // Time moves only here, 10 ms a step, so the waiter needs about 100 steps to reach its 1000 ms.
  while (result.load() == -1) {
    clock.Advance(10);
    usleep(500);
  }
  // ended is stored after result, so it may be read only once the thread has finished.
  waiter.join();
  EXPECT_EQ(0, result.load());
  EXPECT_GE(ended - started, 1000u);
}

}  // namespace
