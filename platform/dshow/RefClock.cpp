// Reference clocks: the base clock with its advise thread, system and manual clocks.
#include "platform/dshow/RefClock.h"

#include "platform/rtl/Clock.h"

namespace dshow {

// Provides reference clocks that signal events and semaphores when their time comes. Requests from
// AdviseTime and AdvisePeriodic become packets in a schedule, and the advise thread reads
// GetPrivateTime, lets the schedule fire what is due and sleeps until the next packet or a wake
// event. The thread runs only for a clock that made its own schedule; with one passed in, no
// thread is started here. Derived clocks supply the time, and must start the thread in their
// constructor and stop it in their destructor.
TBCBaseReferenceClock::TBCBaseReferenceClock(std::string name, TBCAMSchedule* schedule)
    : name_(std::move(name)), wake_(false, false) {
  if (schedule) {
    schedule_ = schedule;
  } else {
    ownSchedule_ = std::make_unique<TBCAMSchedule>(&wake_);
    schedule_ = ownSchedule_.get();
  }
}

TBCBaseReferenceClock::~TBCBaseReferenceClock() { StopAdviseThread(); }

HRESULT TBCBaseReferenceClock::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IReferenceClock) return com::GetInterface(static_cast<IReferenceClock*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

bool TBCBaseReferenceClock::StartAdviseThread() {
  // Refuses when the schedule came from outside or a thread already exists.
  if (!ownSchedule_ || thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { AdviseThread(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TBCBaseReferenceClock::StopAdviseThread() {
  if (!thread_.joinable()) return;
  // The flag must be set before the event, so that the woken thread sees it and leaves its loop;
  // join then waits for that.
  shutdown_ = true;
  wake_.SetEvent();
  thread_.join();
}

void TBCBaseReferenceClock::TriggerThread() {
  // A schedule passed in from outside may have no wake event.
  if (rtl::TEvent* wake = schedule_->WakeEvent()) wake->SetEvent();
}

void TBCBaseReferenceClock::AdviseThread() {
  uint32_t wait = rtl::INFINITE_WAIT;
  for (;;) {
    wake_.WaitFor(wait);
    if (shutdown_) break;
    const REFERENCE_TIME now = GetPrivateTime();
    // Everything due within the next millisecond fires now.
    const REFERENCE_TIME next = schedule_->Advise(now + MILLISECONDS);
    // With nothing pending, or a clock that moves only when it is set, a timed wait has no use;
    // the thread sleeps until the event is set.
    if (next == MAX_TIME || !TimeMovesByItself()) {
      wait = rtl::INFINITE_WAIT;
    } else {
      // Rounds down to whole milliseconds. A packet 2.5 ms away gives a wait of 2, and the 0.5 ms
      // left then falls inside the one-millisecond window above. The minimum of 1 keeps the loop
      // from spinning.
      const REFERENCE_TIME ms = (next - now) / MILLISECONDS;
      wait = ms >= REFERENCE_TIME(UINT32_MAX) ? rtl::INFINITE_WAIT : uint32_t(ms > 0 ? ms : 1);
    }
  }
}

HRESULT TBCBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return com::E_POINTER;
  const REFERENCE_TIME now = GetPrivateTime();
  std::lock_guard lock(timeLock_);
  HRESULT hr = com::S_FALSE;
  // The time handed out never goes back. After 100 was returned, a reading of 90 gives 100 again
  // with S_FALSE, and one of 120 gives 120 with S_OK. This also covers two threads that read the
  // time in one order and take the lock in the other.
  if (now > lastGot_) {
    lastGot_ = now;
    hr = com::S_OK;
  }
  *time = lastGot_;
  return hr;
}

HRESULT TBCBaseReferenceClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event,
                                          uintptr_t* cookie) {
  if (!cookie) return com::E_POINTER;
  *cookie = 0;
  if (!event) return com::E_INVALIDARG;
  event->ResetEvent();  // a stale signal must not end the next wait early
  REFERENCE_TIME due;
  // The due time is the sum, so 1000 and 500 give 1500. A sum that overflows or is not positive is
  // refused, and so is MAX_TIME, which the advise thread reads as nothing pending.
  if (__builtin_add_overflow(base, stream, &due) || due <= 0 || due == MAX_TIME) return com::E_INVALIDARG;
  *cookie = schedule_->AddAdvisePacket(due, 0, event, nullptr);
  return *cookie ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT TBCBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                              uintptr_t* cookie) {
  if (!cookie) return com::E_POINTER;
  *cookie = 0;
  // The period must be positive, because AdviseTime above marks its one-shot packets with a period
  // of 0.
  if (!semaphore || start <= 0 || period <= 0 || start == MAX_TIME) return com::E_INVALIDARG;
  *cookie = schedule_->AddAdvisePacket(start, period, nullptr, semaphore);
  return *cookie ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT TBCBaseReferenceClock::Unadvise(uintptr_t cookie) { return schedule_->Unadvise(cookie); }

// The thread starts here and not in the base constructor, because it calls the virtual
// GetPrivateTime, which reaches this class only once the base is built.
TBCSystemClock::TBCSystemClock() : TBCBaseReferenceClock("System clock") { StartAdviseThread(); }
// Stops the thread while this class still exists; by the time the base destructor runs,
// GetPrivateTime of this class can no longer be called.
TBCSystemClock::~TBCSystemClock() { StopAdviseThread(); }

// The tick count is in milliseconds and is scaled to REFERENCE_TIME units.
REFERENCE_TIME TBCSystemClock::GetPrivateTime() { return REFERENCE_TIME(rtl::Clock().TickCount64()) * MILLISECONDS; }

TManualClock::TManualClock(REFERENCE_TIME start) : TBCBaseReferenceClock("Manual clock"), now_(start) {
  StartAdviseThread();
}
TManualClock::~TManualClock() { StopAdviseThread(); }

REFERENCE_TIME TManualClock::GetPrivateTime() { return now_.load(); }

void TManualClock::SetTime(REFERENCE_TIME time) {
  // The new time is stored before the thread is woken, so the packets it makes due fire on that
  // wake. Setting the clock back does not lower what GetTime returns.
  now_.store(time);
  TriggerThread();
}

void TManualClock::Advance(REFERENCE_TIME delta) {
  // The atomic add keeps every step when several threads advance the clock at once.
  now_.fetch_add(delta);
  TriggerThread();
}

}  // namespace dshow
