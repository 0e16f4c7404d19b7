#pragma once
// TBCAMSchedule: the pending advises of a reference clock, in time order.
// Advise(now) fires the due ones (one-shot: set the event; periodic: release
// the semaphore and re-arm) and tells when the next is due; adding an advise
// earlier than all others signals the clock thread's wake event.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dshow/ClockInterfaces.h"

namespace dshow {

class TBCAMSchedule {
public:
  explicit TBCAMSchedule(rtl::TEvent* wake) : wake_(wake) {}
  TBCAMSchedule(const TBCAMSchedule&) = delete;
  TBCAMSchedule& operator=(const TBCAMSchedule&) = delete;

  // A one-shot advise (period 0, event) or a periodic one (semaphore); the cookie, never 0.
  uintptr_t AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HEVENT event, HSEMAPHORE semaphore);
  // S_OK, or S_FALSE when no advise has that cookie.
  HRESULT Unadvise(uintptr_t cookie);
  // Fires every advise due at or before time; the next due time, MAX_TIME when none.
  REFERENCE_TIME Advise(REFERENCE_TIME time);
  REFERENCE_TIME GetNextAdviseTime();
  size_t GetAdviseCount();
  rtl::TEvent* WakeEvent() const { return wake_; }

private:
  struct TPacket {
    uintptr_t cookie;
    REFERENCE_TIME time;
    REFERENCE_TIME period;
    HEVENT event;
    HSEMAPHORE semaphore;
  };
  void Insert(const TPacket& p);  // keeps time order, later equal times after

  rtl::TEvent* const wake_;
  std::mutex m_;
  std::vector<TPacket> packets_;
  uintptr_t nextCookie_ = 0;
};

}  // namespace dshow
