#pragma once
// A counting semaphore with timed waits on the process clock.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/rtl/Clock.h"

namespace rtl {

class TSemaphore {
public:
  explicit TSemaphore(int32_t initial = 0, int32_t maximum = INT32_MAX) : count_(initial), max_(maximum) {}
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  // False (nothing released) when that would pass the maximum.
  bool Release(int32_t n = 1) {
    std::lock_guard lock(m_);
    if (n <= 0 || count_ > max_ - n) return false;
    count_ += n;
    cv_.notify_all();
    return true;
  }
  // True when a count was taken within ms (INFINITE_WAIT waits for ever).
  bool WaitFor(uint32_t ms = INFINITE_WAIT) {
    std::unique_lock lock(m_);
    if (!Clock().WaitFor(lock, cv_, ms, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
  }
  int32_t Count() {
    std::lock_guard lock(m_);
    return count_;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  int32_t count_;
  const int32_t max_;
};

}  // namespace rtl
