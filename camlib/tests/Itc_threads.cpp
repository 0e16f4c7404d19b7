/*
 * Runs the task runtime with real threads: mailboxes, timers, start and stop. The layer tasks are
 * replaced by recorders that wait on their own mailbox and append what arrives to a shared list,
 * which the tests then inspect under its mutex. Time-outs and timer ticks follow a virtual clock
 * that the tests advance by hand, whereas waiting for the threads to catch up uses real time.
 * Tasks are stopped after each test, before the clock they use goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Timer.h"
#include "platform/rtl/Clock.h"

namespace {

// Layer tasks that record what they get.
std::mutex g_m;
// Guarded by g_m, since several recorder threads append to it; the counters and the gate are
// atomics and need no lock.
std::vector<std::pair<uint8_t, ITC_RECORD>> g_got;
std::atomic<int> g_empty{0}, g_ended{0};
std::atomic<bool> g_gate{true};

void Recording(uint8_t task) {
  // Raised before the gate is looked at, so a task held at the gate already counts as running.
  ITC_RunFlag(task) = true;
  while (!g_gate) std::this_thread::yield();
  ITC_RECORD rec;
  while (ITC_WaitEvt(task, 0, &rec)) {
    if (rec.type == 0) {
      ++g_empty;  // a wait without time-out must never come back empty
      continue;
    }
    if (rec.type == EXIT_EVT) break;
    std::lock_guard g(g_m);
    g_got.emplace_back(task, rec);
  }
  // Reached both on an exit event and when the wait returns 0, so the counter tells how many
  // recorders have left their loop.
  ++g_ended;
}
void RecPhysical() { Recording(PHYSICAL); }
void RecLink() { Recording(LINK); }
void RecTransport() { Recording(TRANSPORT); }
void RecSession() { Recording(SESSION); }
void RecProxy() { Recording(RM); }
void TimerCounted() {
  TIMER_Task();
  ++g_ended;
}

void NoTask() {}

// Indexed by task id, so the order must match the ids; entry 0 has no task.
const TTaskRoutines kRoutines = {nullptr, TimerCounted, RecPhysical, RecLink, RecTransport, RecSession, RecProxy};

size_t Got() {
  std::lock_guard g(g_m);
  return g_got.size();
}

void WaitFor(const std::function<bool()>& cond) {
  // Polls for at least two seconds of real time before giving up. The assertion leaves only this
  // helper, so a calling test goes on after a failure.
  for (int i = 0; i < 20000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_TRUE(cond());
}

class ItcRuntime : public ::testing::Test {
protected:
  void SetUp() override {
    g_got.clear();
    g_empty = 0;
    g_ended = 0;
    g_gate = true;
  }
  void TearDown() override { CI_StopTasks(); }
  // Declared before scoped_, which refers to it, and therefore destroyed after it.
  rtl::VirtualClock clock_{46000.0, false};
  rtl::ScopedClock scoped_{clock_};
};

ITC_MESSAGE Msg(uint8_t trans, uint8_t type, uint16_t slot) {
  ITC_MESSAGE m;
  m.set_header(trans, type, 2);
  ITC_PutU16(m, ITC_OFF_BODY, slot);
  return m;
}

TEST_F(ItcRuntime, TwoRecordsSentBeforeTheWaitAreBothDeliveredAndTheTaskKeepsWaiting) {
  // The gate keeps the link task from waiting until both messages are in its mailbox, which forces
  // the case of two records with one wait still to come.
  g_gate = false;
  CI_StartTasksWith(1, kRoutines);
  ITC_MESSAGE a = Msg(ITC_Trans(PHYSICAL, LINK), LN_CONNECT, 1), b = Msg(ITC_Trans(PHYSICAL, LINK), LPDU, 2);
  ASSERT_EQ(1, ITC_MsgSend(a.trans(), &a));
  ASSERT_EQ(1, ITC_MsgSend(b.trans(), &b));
  g_gate = true;
  WaitFor([] { return Got() == 2; });
  // The notification of the second write is still pending; the task must not
  // take it for an empty wait and leave.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ITC_MESSAGE c = Msg(ITC_Trans(PHYSICAL, LINK), LN_ACK, 3);
  ASSERT_EQ(1, ITC_MsgSend(c.trans(), &c));
  WaitFor([] { return Got() == 3; });
  EXPECT_EQ(0, g_empty.load());
  std::lock_guard g(g_m);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(LINK, g_got[i].first);
    EXPECT_EQ(MSG_EVT, g_got[i].second.type);
    // The message was sent with both sender and receiver in its trans value; the record carries
    // the receiver alone.
    EXPECT_EQ(LINK, g_got[i].second.trans);
    EXPECT_EQ(i + 1, ITC_GetU16(g_got[i].second.msg, ITC_OFF_BODY));
  }
  EXPECT_EQ(LPDU, g_got[1].second.msg.type());
}

TEST_F(ItcRuntime, PointersSurviveTheMailboxAndTimedWaitsEndOnTheClock) {
  // Without recorder threads nobody else empties the mailboxes, so the test itself can receive
  // what it sent to LINK.
  CI_StartTasksWith(3, {nullptr, nullptr, NoTask, NoTask, nullptr, nullptr, nullptr});  // mailboxes only
  auto* buf = static_cast<uint8_t*>(ITC_Malloc(300));
  buf[299] = 0x5A;
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(TRANSPORT, LINK), TPDU, 12);
  ITC_PutPtr(m, ITC_OFF_BUF, buf);
  ITC_PutU16(m, ITC_OFF_BUF_LEN, 300);
  ASSERT_EQ(1, ITC_MsgSend(m.trans(), &m));
  ITC_RECORD rec;
  ASSERT_EQ(1, ITC_WaitEvt_LINK(LINK, 50, &rec));
  ASSERT_EQ(MSG_EVT, rec.type);
  auto* got = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
  // Only the address travels through the mailbox, not the 300 bytes. The receiver ends up with the
  // sender's buffer and is the one to free it.
  EXPECT_EQ(buf, got);
  EXPECT_EQ(300, ITC_GetU16(rec.msg, ITC_OFF_BUF_LEN));
  ITC_Free(got);

  // 99 stands for a wait that has not returned. The waiter stores the elapsed time first and the
  // type last, so a changed type means both are set.
  std::atomic<uint32_t> type{99};
  std::atomic<uint64_t> waited{0};
  std::thread waiter([&] {
    ITC_RECORD r;
    uint64_t t0 = clock_.TickCount64();
    ITC_WaitEvt_PHY(PHYSICAL, 50, &r);
    waited = clock_.TickCount64() - t0;
    type = r.type;
  });
  while (type.load() == 99) {
    clock_.Advance(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_EQ(0u, type.load());
  EXPECT_GE(waited.load(), 50u);
  EXPECT_EQ(0, ITC_WaitEvt(7, 10, &rec));  // no such task
  EXPECT_EQ(0, ITC_MsgSend(0x07, &m));
  EXPECT_EQ(0, ITC_MsgSend(0x02, nullptr));
}

TEST_F(ItcRuntime, TimersFireEveryPeriodInThirtyMillisecondTicks) {
  CI_StartTasksWith(1, kRoutines);
  WaitFor([] { return ITC_RunFlag(TIMER).load(); });
  const uint64_t t0 = TIMER_Ticks();
  // A period is rounded up to whole ticks: 70 ms becomes 3 ticks, or 90 ms. After 2 ticks only
  // timer 112 has fired, twice; tick 3 brings one event from each, making 4; tick 6 adds the
  // second from 97, making 5.
  ASSERT_EQ(97, TIMER_Start(97, 70));
  ASSERT_EQ(112, TIMER_Start(112, 30));
  clock_.Advance(60);
  WaitFor([&] { return TIMER_Ticks() == t0 + 2; });
  WaitFor([] { return Got() == 2; });  // the session timer, twice
  clock_.Advance(30);
  WaitFor([&] { return TIMER_Ticks() == t0 + 3; });
  WaitFor([] { return Got() == 4; });
  TIMER_Stop(112);
  clock_.Advance(90);
  WaitFor([&] { return TIMER_Ticks() == t0 + 6; });
  WaitFor([] { return Got() == 5; });
  std::lock_guard g(g_m);
  std::vector<std::pair<uint8_t, uint16_t>> fired;
  for (auto& [task, rec] : g_got) {
    EXPECT_EQ(TIMER_EVT, rec.type);
    fired.emplace_back(task, ITC_GetU16(rec.msg, 0));
  }
  std::vector<std::pair<uint8_t, uint16_t>> want = {
      {TRANSPORT, 97}, {TRANSPORT, 97}, {SESSION, 112}, {SESSION, 112}, {SESSION, 112}};
  // The two tasks record on their own threads, so the order between them is not fixed and has to
  // be made so before comparing.
  std::sort(fired.begin(), fired.end());
  EXPECT_EQ(want, fired);
  TIMER_Stop(97);
}

TEST_F(ItcRuntime, StopJoinsEveryThreadAndARestartRunsTimersAgain) {
  for (int round = 0; round < 2; ++round) {
    g_ended = 0;
    CI_StartTasksWith(4, kRoutines);
    WaitFor([] { return ITC_RunFlag(TIMER).load(); });
    const uint64_t t0 = TIMER_Ticks();
    ASSERT_EQ(99, TIMER_Start(99, 70));
    clock_.Advance(90);
    WaitFor([&] { return TIMER_Ticks() >= t0 + 3; });
    // The list is kept across rounds, and timer 99 fires once in each, at its third tick.
    WaitFor([&] { return Got() == size_t(round + 1); });
    CI_StopTasks();  // no clock movement needed to stop the timer task
    // Five recorders and the timer task. Timer 99 is still active here, so the stop itself has to
    // clear it.
    EXPECT_EQ(6, g_ended.load());
    EXPECT_EQ(nullptr, ITC_GetTaskQueue(TRANSPORT));
    EXPECT_EQ(0, TIMER_Running());
  }
  EXPECT_EQ(0, g_empty.load());
}

TEST_F(ItcRuntime, ModeZeroStartsNothing) {
  CI_StartTasksWith(0, kRoutines);
  EXPECT_EQ(nullptr, ITC_GetTaskQueue(TIMER));
  // The name depends on the mode passed in, not on the running one: modes 3 and 4 show the
  // suffixes _a and _b here.
  EXPECT_EQ("/link_xx_b", CI_TaskName(LINK, 4));
  EXPECT_EQ("/timer_thread_a", CI_TaskName(TIMER, 3));
  EXPECT_EQ("/app_proxy", CI_TaskName(RM, 2));
}

}  // namespace
