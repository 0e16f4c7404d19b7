// A reference clock's advise schedule.
#include "platform/dshow/Schedule.h"

#include <algorithm>

namespace dshow {

// upper_bound finds the place after equal times: a new 20 goes behind both in 10, 20, 20, so
// advises for the same time fire in the order they were added.
void TBCAMSchedule::Insert(const TPacket& p) {
  auto at = std::upper_bound(packets_.begin(), packets_.end(), p.time,
                             [](REFERENCE_TIME t, const TPacket& q) { return t < q.time; });
  packets_.insert(at, p);
}

uintptr_t TBCAMSchedule::AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HEVENT event,
                                         HSEMAPHORE semaphore) {
  bool earliest;
  uintptr_t cookie;
  {
    std::lock_guard lock(m_);
    // Skips 0 when the counter wraps.
    if (++nextCookie_ == 0) ++nextCookie_;
    cookie = nextCookie_;
    earliest = packets_.empty() || time < packets_.front().time;
    Insert({cookie, time, period, event, semaphore});
  }
  // Only a new front shortens the clock thread's wait, so a time equal to the front does not
  // signal. The event is set after m_ is released.
  if (earliest && wake_) wake_->SetEvent();
  return cookie;
}

// A one-shot advise that has fired is already gone, so its cookie gives S_FALSE.
HRESULT TBCAMSchedule::Unadvise(uintptr_t cookie) {
  std::lock_guard lock(m_);
  const auto it = std::find_if(packets_.begin(), packets_.end(), [&](const TPacket& p) { return p.cookie == cookie; });
  if (it == packets_.end()) return com::S_FALSE;
  packets_.erase(it);
  return com::S_OK;
}

// A late call catches up on every missed period: with due time 100 and period 10, Advise(125)
// releases the semaphore three times, for 100, 110 and 120, and returns 130 if nothing else is due
// sooner.
REFERENCE_TIME TBCAMSchedule::Advise(REFERENCE_TIME time) {
  std::lock_guard lock(m_);
  while (!packets_.empty() && packets_.front().time <= time) {
    TPacket p = packets_.front();
    packets_.erase(packets_.begin());
    if (p.period > 0) {
      if (p.semaphore) p.semaphore->Release(1);
      // Re-armed from its own due time, so periods do not drift.
      if (p.time <= MAX_TIME - p.period) {
        p.time += p.period;
        Insert(p);
      }
    } else if (p.event) {
      p.event->SetEvent();
    }
  }
  return packets_.empty() ? MAX_TIME : packets_.front().time;
}

REFERENCE_TIME TBCAMSchedule::GetNextAdviseTime() {
  std::lock_guard lock(m_);
  return packets_.empty() ? MAX_TIME : packets_.front().time;
}

size_t TBCAMSchedule::GetAdviseCount() {
  std::lock_guard lock(m_);
  return packets_.size();
}

}  // namespace dshow
