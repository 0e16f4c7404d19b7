/*
 * Supplies the process clock in two forms, one over the system's clocks and one over a tick
 * counter that is moved by hand or by its own sleepers. The virtual clock guards its state with m_
 * and wakes sleepers through moved_, while its waiters poll, since they block on a condition
 * variable and lock of their own. The current clock is an atomic pointer that starts at the real
 * one.
 */
#include "platform/rtl/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace rtl {

// Steady, so intervals stay right when the system time is set.
uint64_t RealClock::TickCount64() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TDateTime RealClock::NowUtc() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Days with a fraction: noon on 1 January 1970 gives UnixDateDelta + 0.5.
  return double(ms) / MSecsPerDay + UnixDateDelta;
}

void RealClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool RealClock::WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint32_t ms,
                        const std::function<bool()>& pred) {
  if (ms == INFINITE_WAIT) {
    cv.wait(lk, pred);
    return true;
  }
  return cv.wait_for(lk, std::chrono::milliseconds(ms), pred);
}

VirtualClock::VirtualClock(TDateTime startUtc, bool autoAdvance) : startUtc_(startUtc), auto_(autoAdvance) {}

uint64_t VirtualClock::TickCount64() {
  std::lock_guard g(m_);
  return ticks_;
}

TDateTime VirtualClock::NowUtc() {
  std::lock_guard g(m_);
  return startUtc_ + double(ticks_) / MSecsPerDay;
}

void VirtualClock::Advance(uint64_t ms) {
  {
    std::lock_guard g(m_);
    ticks_ += ms;
  }
  moved_.notify_all();
}

void VirtualClock::SetAutoAdvance(bool on) {
  std::lock_guard g(m_);
  auto_ = on;
}

void VirtualClock::SetNowUtc(TDateTime utc) {
  std::lock_guard g(m_);
  // Moves the base so that base plus elapsed ticks gives utc right now; pending deadlines are in
  // ticks and stay as they are.
  startUtc_ = utc - double(ticks_) / MSecsPerDay;
}

void VirtualClock::Sleep(uint32_t ms) {
  std::unique_lock lk(m_);
  uint64_t until = ticks_ + ms;
  if (auto_) {
    ticks_ = until;
    lk.unlock();
    moved_.notify_all();
    return;
  }
  ++sleepers_;
  moved_.wait(lk, [&] { return ticks_ >= until; });
  --sleepers_;
}

int VirtualClock::Sleepers() {
  std::lock_guard g(m_);
  return sleepers_;
}

int VirtualClock::Waiters() {
  std::lock_guard g(m_);
  return waiters_;
}

bool VirtualClock::WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint32_t ms,
                           const std::function<bool()>& pred) {
  uint64_t until;
  {
    std::lock_guard g(m_);
    // The tick count does not get near UINT64_MAX, so this deadline means no limit.
    until = ms == INFINITE_WAIT ? UINT64_MAX : ticks_ + ms;
    ++waiters_;
  }
  // Takes the waiter off the count on each way out, including an exception from pred.
  struct TLeave {
    VirtualClock& c;
    ~TLeave() {
      std::lock_guard g(c.m_);
      --c.waiters_;
    }
  } leave{*this};
  // Poll the waiter's own condition in short real slices so neither side needs
  // the other's lock; the virtual deadline decides the time-out.
  while (!pred()) {
    uint64_t now;
    bool autoAdvance;
    {
      std::lock_guard g(m_);
      now = ticks_;
      autoAdvance = auto_;
    }
    // The condition has the last word: it may have come true just as the time ran out.
    if (now >= until) return pred();
    // Releases lk for up to 2 ms, so another thread can change what pred looks at.
    cv.wait_for(lk, std::chrono::milliseconds(2));
    // In auto mode nobody else moves time: a bounded wait ends by moving it.
    if (autoAdvance && until != UINT64_MAX && !pred()) Advance(until - now);
  }
  return true;
}

namespace {
RealClock g_real;
std::atomic<IClock*> g_clock{&g_real};
}  // namespace

IClock& Clock() { return *g_clock.load(std::memory_order_acquire); }
void SetClock(IClock* c) { g_clock.store(c ? c : &g_real, std::memory_order_release); }

}  // namespace rtl
