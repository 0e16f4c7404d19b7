/*
 * Counts up to TIMER_MAX timers in one table guarded by a mutex and sends each expiry to the task
 * that owns the id. TIMER_Start fills an entry, TIMER_Task adds a tick to the entries in use on
 * every pass, and a timer keeps repeating until TIMER_Stop clears it.
 */
#include "camlib/Timer.h"

#include <array>
#include <atomic>
#include <mutex>

#include "camlib/Itc.h"
#include "camlib/Log.h"
#include "platform/rtl/Clock.h"

namespace {

struct ITC_TIMER_ENTRY {
  uint32_t elapsed = 0;
  uint16_t id = 0;  // 0: free
  uint16_t period = 0;
  uint8_t owner = 0;
};

std::mutex g_timerMutex;
std::array<ITC_TIMER_ENTRY, TIMER_MAX> g_timers;
int g_running = 0;
std::atomic<uint64_t> g_ticks{0};

void ClearTable() {
  std::lock_guard g(g_timerMutex);
  g_timers = {};
  g_running = 0;
}

// The caller must hold g_timerMutex. Free entries have id 0, so callers test for 0 before asking.
bool InUse(uint16_t id) {
  for (const auto& t : g_timers)
    if (t.id == id) return true;
  return false;
}

}  // namespace

uint8_t TIMER_Owner(uint16_t id) {
  if (id >= TIMER_RM_FIRST && id <= TIMER_RM_LAST) return RM;
  if (id >= TIMER_TRPT_FIRST && id <= TIMER_TRPT_LAST) return TRANSPORT;
  if (id >= TIMER_SESS_FIRST && id <= TIMER_SESS_LAST) return SESSION;
  return 0;
}

uint64_t TIMER_Ticks() { return g_ticks; }

int TIMER_Running() {
  std::lock_guard g(g_timerMutex);
  return g_running;
}

bool TIMER_Running(uint16_t id) {
  std::lock_guard g(g_timerMutex);
  return id != 0 && InUse(id);
}

uint16_t TIMER_Start(uint16_t id, uint16_t period) {
  std::lock_guard g(g_timerMutex);
  if (g_running >= TIMER_MAX) return 0;
  while (id != 0 && InUse(id)) ++id;  // the next higher free id
  uint8_t owner = TIMER_Owner(id);
  // The owner comes from the id finally chosen; one outside the known ranges has nobody to receive
  // its expiry and is refused.
  if (owner == 0) return 0;
  for (auto& t : g_timers) {
    if (t.id != 0) continue;
    t = {0, id, period, owner};
    ++g_running;
    return id;
  }
  return 0;
}

// Only a running id counts down, so stopping 0 or a stopped id changes nothing.
void TIMER_Stop(uint16_t id) {
  if (id == 0) return;
  std::lock_guard g(g_timerMutex);
  for (auto& t : g_timers) {
    if (t.id != id) continue;
    t = {};
    --g_running;
    return;
  }
}

void TIMER_Exit() {
  std::lock_guard g(g_timerMutex);
  ITC_RunFlag(TIMER) = false;
}

void TIMER_Task() {
  ClearTable();
  ITC_RunFlag(TIMER) = true;
  // Ticks follow a fixed schedule, so a late wake-up catches up instead of
  // stretching every period (and a test moving the clock by 90 ms gets 3 ticks).
  uint64_t next = rtl::Clock().TickCount64();
  while (ITC_RunFlag(TIMER)) {
    next += TIMER_TICK_MS;
    uint64_t now = rtl::Clock().TickCount64();
    // If the clock is more than ten ticks off the schedule in either direction, the schedule
    // restarts one tick from now instead of sleeping long or running a burst of ticks.
    if (now + 10 * TIMER_TICK_MS < next || next + 10 * TIMER_TICK_MS < now) next = now + TIMER_TICK_MS;
    if (next > now && !ITC_Sleep(uint32_t(next - now))) break;
    std::lock_guard g(g_timerMutex);
    for (auto& t : g_timers) {
      if (t.period == 0) continue;
      t.elapsed += TIMER_TICK_MS;
      // With 30 ms ticks a period of 100 expires on the fourth tick, at 120; the count then
      // restarts from 0, so the extra 20 ms are not carried over.
      if (t.elapsed < t.period) continue;
      t.elapsed = 0;
      ITC_MESSAGE msg;
      ITC_PutU16(msg, 0, t.id);
      if (!ITC_MsgSendTimer(t.owner, &msg)) LOG_Trace("TIMER: expiry not delivered");
    }
    ++g_ticks;
  }
  ClearTable();
}
