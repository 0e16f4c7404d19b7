#pragma once
// Real-window tests wait on another process (the X server, SDL's events):
// handle messages until the condition holds or five seconds pass.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/win/Messages.h"

namespace xtest {

inline bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    win::ProcessMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace xtest
