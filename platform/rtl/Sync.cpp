/*
 * Keeps the signal as one flag under a mutex, so several SetEvent calls before a wait count as
 * one, and a zero timeout merely polls it.
 */
#include "platform/rtl/Sync.h"

namespace rtl {

void TEvent::SetEvent() {
  {
    std::lock_guard g(m_);
    set_ = true;
  }
  if (manual_) cv_.notify_all(); else cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard g(m_);
  set_ = false;
}

bool TEvent::IsSet() {
  std::lock_guard g(m_);
  return set_;
}

bool TEvent::WaitFor(uint32_t ms) {
  std::unique_lock lk(m_);
  bool got = set_ || (ms != 0 && Clock().WaitFor(lk, cv_, ms, [this] { return set_; }));
  if (got && !manual_) set_ = false;
  return got;
}

}  // namespace rtl
