/*
 * Drives the message queue from a single thread and checks the order in which posts, sends,
 * timers, idle work and quit requests are served. Hidden windows log what they receive, and the
 * tests compare that log after pumping with ProcessMessages or one of the loops. Timer tests
 * install a virtual clock, so deadlines are reached by moving time rather than by sleeping. The
 * idle handler and the thread's queue outlast a single window, so a test has to leave neither
 * behind for the next one.
 */
#include "platform/win/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/win/Foreground.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"

using namespace win;

namespace {

// A hidden window that records what reaches it, as "msg:wparam".
class Recorder {
public:
  // The window's handler captures this, so a Recorder must stay at its address and not be copied
  // or moved. hwnd is declared last so that log and onMessage are already constructed when the
  // window comes into being.
  Recorder()
      : hwnd(AllocateHWnd([this](TMessage& m) {
          log.push_back(std::to_string(m.Msg) + ":" + std::to_string(m.WParam));
          if (onMessage) onMessage(m);
        })) {}
  // The destructor body runs before the members are destroyed, so the window is gone before the
  // log it writes to.
  ~Recorder() { DeallocateHWnd(hwnd); }
  std::vector<std::string> log;
  std::function<void(TMessage&)> onMessage;
  HWND hwnd;
};

// Must match the text that Recorder writes: a timer's id arrives as WParam, so timer 2 is logged
// as the number of WM_TIMER, a colon and 2.
std::string T(UINT_PTR id) { return std::to_string(WM_TIMER) + ":" + std::to_string(id); }
std::string U(WPARAM w) { return std::to_string(WM_USER) + ":" + std::to_string(w); }

class VirtualTime : public ::testing::Test {
protected:
  rtl::VirtualClock clock{46000.0, false};
  // Declared after the clock it refers to, so it is destroyed first.
  rtl::ScopedClock use{clock};
  // Runs after the test's own windows are gone but while the virtual clock is still installed, and
  // drains what is left in the queue.
  void TearDown() override { ProcessMessages(); }
};

}  // namespace

TEST(Messages, PostedMessagesWaitForThePumpAndKeepOrder) {
  Recorder r;
  ASSERT_TRUE(r.hwnd);
  EXPECT_TRUE(PostMessage(r.hwnd, WM_USER, 1));
  EXPECT_TRUE(PostMessage(r.hwnd, WM_USER, 2));
  EXPECT_TRUE(r.log.empty());
  ProcessMessages();
  EXPECT_EQ(r.log, (std::vector<std::string>{U(1), U(2)}));
}

TEST(Messages, SendOnOwnThreadCallsDirectlyAndReturnsResult) {
  Recorder r;
  // The handler's Result becomes the return value of SendMessage: 14 * 3 = 42, without any
  // pumping.
  r.onMessage = [](TMessage& m) { m.Result = m.LParam * 3; };
  EXPECT_EQ(SendMessage(r.hwnd, WM_USER, 0, 14), 42);
  EXPECT_EQ(r.log.size(), 1u);
}

TEST(Messages, DeadHandleDropsMessages) {
  auto r = std::make_unique<Recorder>();
  // The handle is copied out because the Recorder that holds it is destroyed below while the old
  // value is still being tried.
  HWND old = r->hwnd;
  int reached = 0;
  r->onMessage = [&](TMessage&) { ++reached; };
  ASSERT_TRUE(PostMessage(old, WM_USER, 1));
  r.reset();  // queued message goes with the window
  ProcessMessages();
  EXPECT_EQ(reached, 0);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_FALSE(PostMessage(old, WM_USER, 2));
  EXPECT_EQ(SendMessage(old, WM_USER, 3), 0);
  EXPECT_EQ(SetTimer(old, 1, 100), 0u);

  // A window that takes over the slot is not reachable through the old handle.
  Recorder next;
  EXPECT_NE(next.hwnd, old);
  EXPECT_FALSE(PostMessage(old, WM_USER, 4));
  ProcessMessages();
  EXPECT_TRUE(next.log.empty());
  EXPECT_EQ(HWND{}.value, 0u);
  EXPECT_FALSE(PostMessage(HWND{}, WM_USER));
}

TEST(Messages, WindowMayDestroyItselfInItsHandler) {
  HWND h{};
  int calls = 0;
  // h is captured by reference because its value is known only once AllocateHWnd returns. The
  // handler runs later, from the pump, when h has been assigned. The first message destroys the
  // window and the second, already queued, is dropped, so calls stays at 1.
  h = AllocateHWnd([&](TMessage&) {
    ++calls;
    DeallocateHWnd(h);
  });
  PostMessage(h, WM_USER);
  PostMessage(h, WM_USER);
  ProcessMessages();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsWindow(h));
}

TEST(Messages, DefWindowProcAnswersZero) {
  EXPECT_EQ(DefWindowProc(HWND{}, WM_USER, 1, 2), 0);
  EXPECT_EQ(DefWindowProc(HWND{}, WM_CLOSE, 0, 0), 0);
}

TEST(Messages, ModalLoopEndsOnFlagAndQuitReachesOuterLoop) {
  Recorder r;
  bool done = false;
  // Message 1 posts 2 and enters a nested loop, where 2 posts 3 and sets done. The nested loop
  // tests its condition before taking another message, so 3 stays queued. Message 1 then posts 4
  // and asks to quit with 7, but the quit waits until 3 and 4 have run.
  r.onMessage = [&](TMessage& m) {
    if (m.WParam == 1) {
      PostMessage(r.hwnd, WM_USER, 2);
      EXPECT_TRUE(RunModalLoop([&] { return done; }));  // nested
      PostMessage(r.hwnd, WM_USER, 4);
      PostQuitMessage(7);
    } else if (m.WParam == 2) {
      PostMessage(r.hwnd, WM_USER, 3);
      done = true;
    } else if (m.WParam == 4) {
      // The condition here never becomes true, so only the pending quit can end this loop. It
      // leaves the quit in place for the outer loop, which returns 7 and clears it.
      EXPECT_FALSE(RunModalLoop([] { return false; }));  // quit pending ends it
    }
  };
  PostMessage(r.hwnd, WM_USER, 1);
  EXPECT_EQ(RunMessageLoop(), 7);
  EXPECT_FALSE(QuitPending());
  // 3 was still queued when the nested loop saw its flag; the outer loop ran it.
  EXPECT_EQ(r.log, (std::vector<std::string>{U(1), U(2), U(3), U(4)}));
}

TEST_F(VirtualTime, TimersFireInDeadlineOrderCoalesced) {
  Recorder r;
  // Deadlines are 300, 100 and 200, so the firing order is 2, 3, 1 whatever the order of creation.
  // Having fired at 1000, the timers are next due at 1300, 1100 and 1200, and a further 100
  // reaches only timer 2.
  SetTimer(r.hwnd, 1, 300);
  SetTimer(r.hwnd, 2, 100);
  SetTimer(r.hwnd, 3, 200);
  ProcessMessages();
  EXPECT_TRUE(r.log.empty());
  clock.Advance(1000);  // each is late several periods: one WM_TIMER each
  ProcessMessages();
  EXPECT_EQ(r.log, (std::vector<std::string>{T(2), T(3), T(1)}));
  r.log.clear();
  clock.Advance(100);  // all were rescheduled from when they fired
  ProcessMessages();
  EXPECT_EQ(r.log, (std::vector<std::string>{T(2)}));
}

TEST_F(VirtualTime, TimerWaitsForPostedMessagesAndCanBeReset) {
  Recorder r;
  r.onMessage = [&](TMessage& m) {
    if (m.Msg == WM_TIMER && m.WParam == 1) PostMessage(r.hwnd, WM_USER, 9);
  };
  SetTimer(r.hwnd, 1, 50);
  SetTimer(r.hwnd, 2, 60);
  // Both timers are due now, at 50 and 60, yet the message posted next still goes ahead of them.
  clock.Advance(100);
  PostMessage(r.hwnd, WM_USER, 8);
  ProcessMessages();
  // The post made by timer 1's handler runs before timer 2.
  EXPECT_EQ(r.log, (std::vector<std::string>{U(8), T(1), U(9), T(2)}));

  r.log.clear();
  // Setting an existing id replaces its deadline. Time stands at 100, so the timer is due at 600:
  // advancing 499 reaches 599 and nothing fires, and one more step fires it.
  SetTimer(r.hwnd, 1, 500);  // restart with a new interval
  EXPECT_TRUE(KillTimer(r.hwnd, 2));
  EXPECT_FALSE(KillTimer(r.hwnd, 2));
  clock.Advance(499);
  ProcessMessages();
  EXPECT_TRUE(r.log.empty());
  clock.Advance(1);
  ProcessMessages();
  EXPECT_EQ(r.log, (std::vector<std::string>{T(1), U(9)}));
}

TEST_F(VirtualTime, ZeroIntervalBecomesMinimumAndDeadWindowStopsTimer) {
  auto r = std::make_unique<Recorder>();
  SetTimer(r->hwnd, 5, 0);
  // An interval of 0 is raised to the minimum, so one step short of it must stay silent.
  clock.Advance(USER_TIMER_MINIMUM - 1);
  ProcessMessages();
  EXPECT_TRUE(r->log.empty());
  clock.Advance(1);
  ProcessMessages();
  EXPECT_EQ(r->log.size(), 1u);
  // The timer goes with its window. If it fired later, its handler would touch a destroyed
  // Recorder.
  r.reset();
  clock.Advance(1000);
  ProcessMessages();  // nothing left to call
}

TEST(Messages, TimersFireInsideNestedLoopOnAutoAdvancingClock) {
  rtl::VirtualClock clock(46000.0, true);
  rtl::ScopedClock use(clock);
  Recorder r;
  int outer = 0, inner = 0;
  const uint64_t t0 = clock.TickCount64();
  r.onMessage = [&](TMessage& m) {
    if (m.Msg != WM_TIMER) return;
    // The count is raised only for timer 1, and only its first firing opens the nested loop. Timer
    // 2 then fires at 130, 160, 190, 220 and 250, which makes inner 5 and the elapsed time 250.
    // The firing of timer 1 at 200 just raises outer to 2.
    if (m.WParam == 1 && ++outer == 1) {
      SetTimer(r.hwnd, 2, 30);
      RunModalLoop([&] { return inner == 5; });
      KillTimer(r.hwnd, 2);
      PostQuitMessage(0);
    }
    if (m.WParam == 2) ++inner;
  };
  SetTimer(r.hwnd, 1, 100);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(inner, 5);
  EXPECT_EQ(outer, 2);  // timer 1 (due again at 200) also fired inside the nested loop
  EXPECT_EQ(clock.TickCount64() - t0, 250u);  // idle waits moved virtual time deadline by deadline
  KillTimer(r.hwnd, 1);
}

TEST(Messages, IdleWorkRunsWhenTheQueueIsEmptyAndPollsWhenAsked) {
  Recorder r;
  int idle = 0;
  bool postOnce = true;
  // The idle handler runs after the queued messages; what it posts is handled in the same pass.
  SetIdleHandler([&] {
    r.log.push_back("idle");
    ++idle;
    // Returning true makes the pump look at the queue again, so the posted 3 runs and the handler
    // is called once more. Returning false then lets the pass end.
    if (!postOnce) return false;
    postOnce = false;
    PostMessage(r.hwnd, WM_USER, 3);
    return true;
  });
  PostMessage(r.hwnd, WM_USER, 1);
  PostMessage(r.hwnd, WM_USER, 2);
  ProcessMessages();
  EXPECT_EQ(r.log, (std::vector<std::string>{U(1), U(2), "idle", U(3), "idle"}));

  // With a poll interval an idle loop calls it again and again without any message.
  rtl::VirtualClock clock(46000.0, true);
  rtl::ScopedClock use(clock);
  idle = 0;
  // The comma expression counts the call and returns false, so only the interval of 20 brings the
  // handler back. Four calls have three gaps between them, hence at least 60.
  SetIdleHandler([&] { return ++idle, false; }, 20);
  const uint64_t start = clock.TickCount64();
  EXPECT_TRUE(RunModalLoop([&] { return idle >= 4; }));
  EXPECT_GE(clock.TickCount64() - start, 60u);
  // The handler captures locals of this test by reference, so it has to be removed before they go
  // out of scope.
  SetIdleHandler(nullptr);
  idle = 0;
  ProcessMessages();
  EXPECT_EQ(idle, 0);
}

TEST(Messages, WindowsAreFoundByTitleWhileTheyLive) {
  const HWND first = AllocateHWnd([](TMessage&) {});
  const HWND second = AllocateHWnd([](TMessage&) {});
  EXPECT_FALSE(FindWindow("Sim Server"));
  ASSERT_TRUE(SetWindowText(first, "Other"));
  ASSERT_TRUE(SetWindowText(second, "Sim Server"));
  EXPECT_EQ(second, FindWindow("Sim Server"));
  EXPECT_EQ("Other", GetWindowText(first));
  EXPECT_FALSE(FindWindow("Sim server")) << "the title is matched exactly";
  DeallocateHWnd(second);
  // A destroyed window can no longer be found by its title, and its handle neither takes a new
  // title nor gives back the old one.
  EXPECT_FALSE(FindWindow("Sim Server"));
  EXPECT_FALSE(SetWindowText(second, "Sim Server"));
  EXPECT_EQ("", GetWindowText(second));
  DeallocateHWnd(first);
}
