#pragma once
// Events with the Windows semantics (auto or manual reset) and timed waits on
// the process clock.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/rtl/Clock.h"

namespace rtl {

class TEvent {
public:
  explicit TEvent(bool manualReset = false, bool initialState = false)
      : manual_(manualReset), set_(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // True when signalled within ms (INFINITE_WAIT waits for ever). An auto-reset
  // event is reset by the wait that sees it.
  bool WaitFor(uint32_t ms = INFINITE_WAIT);
  bool IsSet();

private:
  std::mutex m_;
  std::condition_variable cv_;
  const bool manual_;
  bool set_;
};

}  // namespace rtl
