/*
 * Keeps window timers in the message queue of the thread that owns the window. SetTimer and
 * KillTimer find that queue, change its list under its lock and wake it; NextTimer and
 * RemoveTimers take no lock themselves.
 */
#include "platform/win/Timers.h"

#include <algorithm>

#include "platform/rtl/Clock.h"
#include "platform/win/MessageQueue.h"

namespace win {
namespace detail {

// Equal deadlines go to the lower sequence number. The result points into q.timers, or is null
// when there are none.
Timer* NextTimer(ThreadQueue& q) {
  Timer* best = nullptr;
  for (Timer& t : q.timers)
    if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
  return best;
}

void RemoveTimers(ThreadQueue& q, HWND hwnd) {
  std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace detail

using namespace detail;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  auto owner = OwnerOf(hwnd);
  if (!owner) return 0;
  const uint32_t interval = std::clamp<uint32_t>(elapseMs, USER_TIMER_MINIMUM, 0x7FFFFFFF);
  std::lock_guard g(owner->m);
  // The queue may have closed between the lookup and taking its lock.
  if (owner->closed) return 0;
  const uint64_t due = rtl::Clock().TickCount64() + interval;
  auto it = std::find_if(owner->timers.begin(), owner->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  // A restarted timer also gets a new sequence number, so it falls behind others due at the same
  // tick.
  Timer t{hwnd, id, interval, due, ++owner->timerSeq};
  if (it != owner->timers.end())
    *it = t;
  else
    owner->timers.push_back(t);
  owner->Wake();
  return id ? id : 1;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  auto owner = OwnerOf(hwnd);
  if (!owner) return false;
  std::lock_guard g(owner->m);
  auto n = std::erase_if(owner->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (n) owner->Wake();
  return n != 0;
}

}  // namespace win
