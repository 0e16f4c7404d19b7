/*
 * Puts the message queue under real threads: workers post, send and destroy windows while the test
 * thread pumps. A handler runs on the thread that allocated its window and only while that thread
 * serves its queue, so the test thread has to pump before it joins a worker that waits for an
 * answer. Events and short sleeps bring about the wanted interleaving, and handlers capture test
 * locals, so threads are joined and windows are gone before those locals end.
 */
#include "platform/win/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Sync.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"

using namespace win;

TEST(MessagesThreads, PostsFromWorkersArriveInOrderAfterPumping) {
  // Needs no lock: the handler and the loop's condition both run on this thread, and the worker
  // only posts.
  std::vector<WPARAM> got;
  std::thread::id handlerThread;
  HWND h = AllocateHWnd([&](TMessage& m) {
    got.push_back(m.WParam);
    handlerThread = std::this_thread::get_id();
  });
  std::thread worker([&] {
    for (WPARAM i = 0; i < 1000; ++i) ASSERT_TRUE(PostMessage(h, WM_USER, i));
  });
  ASSERT_TRUE(RunModalLoop([&] { return got.size() == 1000; }));
  worker.join();
  for (WPARAM i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  DeallocateHWnd(h);
}

TEST(MessagesThreads, PostAfterDestructionIsDropped) {
  std::atomic<int> reached{0};
  HWND h = AllocateHWnd([&](TMessage&) { ++reached; });
  rtl::TEvent posted, destroyed;
  // Starts as true so that the check fails unless the worker stores a refusal. It is read only
  // after the join, which makes the plain bool sufficient.
  bool late = true;
  std::thread worker([&] {
    PostMessage(h, WM_USER, 1);
    posted.SetEvent();
    destroyed.WaitFor();
    late = PostMessage(h, WM_USER, 2);
  });
  // Fixes the order: the first post is queued before the window dies and the second is tried
  // after. Nothing is pumped in between, so the handler must not see either.
  posted.WaitFor();
  DeallocateHWnd(h);
  destroyed.SetEvent();
  worker.join();
  ProcessMessages();
  EXPECT_FALSE(late);
  EXPECT_EQ(reached, 0);
}

TEST(MessagesThreads, SendFromWorkerRunsOnOwnerAndReturnsResult) {
  std::thread::id handlerThread;
  HWND h = AllocateHWnd([&](TMessage& m) {
    handlerThread = std::this_thread::get_id();
    m.Result = LRESULT(m.WParam) * 2;
  });
  std::atomic<LRESULT> result{0};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    result = SendMessage(h, WM_USER, 21);
    // Set after the result and before the wake-up post, so the loop finds the flag when it tests
    // its condition again.
    finished = true;
    PostMessage(h, WM_NULL);  // wake the loop to see the flag
  });
  // Joining first would hang, because the worker's SendMessage returns only after this thread has
  // pumped the call.
  RunModalLoop([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  DeallocateHWnd(h);
}

TEST(MessagesThreads, SendsBetweenTwoThreadsDoNotDeadlock) {
  // The main thread's handler sends back to the worker's window while the
  // worker is itself blocked sending to the main thread.
  std::atomic<HWND> workerWnd{HWND{}};
  std::atomic<bool> finished{false};
  HWND mainWnd = AllocateHWnd([&](TMessage& m) { m.Result = SendMessage(workerWnd.load(), WM_USER, m.WParam) + 1; });
  std::atomic<LRESULT> result{0};
  std::thread worker([&] {
    HWND own = AllocateHWnd([](TMessage& m) { m.Result = LRESULT(m.WParam) * 10; });
    workerWnd = own;
    // Sending 4 runs the main handler, which sends 4 back to this thread's window. This thread
    // answers 40 while still waiting for its own call, and the main handler adds 1, giving 41.
    result = SendMessage(mainWnd, WM_USER, 4);
    // The window goes before the wake-up post. If that post also runs the main handler, its inner
    // send meets a dead handle and answers 0 instead of waiting.
    DeallocateHWnd(own);
    finished = true;
    PostMessage(mainWnd, WM_NULL);  // wake the loop
  });
  RunModalLoop([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(result, 41);
  DeallocateHWnd(mainWnd);
}

TEST(MessagesThreads, PendingSendAnswersZeroWhenWindowGoes) {
  HWND h = AllocateHWnd([](TMessage& m) { m.Result = 5; });
  // The start value of -1 tells a call that never returned from one answered with 0. Had the
  // handler run, the result would be 5.
  std::atomic<LRESULT> result{-1};
  std::thread worker([&] { result = SendMessage(h, WM_USER); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the call queue up, unpumped
  DeallocateHWnd(h);
  worker.join();
  EXPECT_EQ(result, 0);
}

TEST(MessagesThreads, DeallocateFromOtherThreadWaitsForRunningHandler) {
  rtl::TEvent entered(true), release(true);
  std::atomic<bool> handlerDone{false}, deallocReturned{false};
  HWND h = AllocateHWnd([&](TMessage&) {
    entered.SetEvent();
    // The limit keeps a failed test from hanging for good.
    release.WaitFor(2000);
    handlerDone = true;
  });
  PostMessage(h, WM_USER);
  std::thread worker([&] {
    entered.WaitFor();
    // A third thread has to release the handler, because the worker is about to block in
    // DeallocateHWnd until that handler returns.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release.SetEvent();
    });
    DeallocateHWnd(h);
    deallocReturned = true;
    EXPECT_TRUE(handlerDone);
    releaser.join();
  });
  ProcessMessages();
  worker.join();
  EXPECT_TRUE(deallocReturned);
  EXPECT_FALSE(IsWindow(h));
}

TEST(MessagesThreads, IdleLoopWaitsOnVirtualClockForNextTimer) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock use(clock);
  uint64_t firedAt = 0;
  HWND h = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_TIMER) {
      firedAt = clock.TickCount64();
      PostQuitMessage(3);
    }
  });
  const uint64_t t0 = clock.TickCount64();
  SetTimer(h, 1, 500);
  std::thread driver([&] {
    // Leaves the timer 1 ms short of its deadline. The real sleep gives the loop time to fire it
    // wrongly, and the last step then reaches exactly 500.
    clock.Advance(499);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    clock.Advance(1);
  });
  EXPECT_EQ(RunMessageLoop(), 3);
  driver.join();
  EXPECT_EQ(firedAt - t0, 500u);
  DeallocateHWnd(h);
}

TEST(MessagesThreads, IdleLoopWakesForPostFromWorker) {
  HWND h = AllocateHWnd([](TMessage& m) { PostQuitMessage(int(m.WParam)); });
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PostMessage(h, WM_USER, 9);
  });
  EXPECT_EQ(RunMessageLoop(), 9);
  worker.join();
  DeallocateHWnd(h);
}

TEST(MessagesThreads, EndedThreadRejectsPosts) {
  HWND h{};
  // The thread ends without deallocating its window, and its end alone makes the handle dead. The
  // join also makes h readable here.
  std::thread worker([&] { h = AllocateHWnd([](TMessage&) {}); });
  worker.join();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER));
  EXPECT_EQ(SendMessage(h, WM_USER), 0);
  DeallocateHWnd(h);
}
