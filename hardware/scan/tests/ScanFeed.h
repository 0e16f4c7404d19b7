#pragma once
// Delivers test packets to a tuner while a scan waits: a hidden window's timer
// on the waiting thread hands a few packets to the tuner's dispatch each time
// the scan's wait loop pumps messages, so a scan runs on one thread and on the
// virtual clock.
#include <cstddef>
#include <vector>

#include "hardware/tuner/UHardware.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"
#include "testing/TsBuilder.h"

namespace hardware::test {

class TScanFeed {
public:
  explicit TScanFeed(TDVBHardware& device, size_t packetsPerTick = 32) : device_(device), perTick_(packetsPerTick) {
    window_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == win::WM_TIMER) Tick();
    });
    win::SetTimer(window_, 1, 10);
  }
  ~TScanFeed() {
    win::KillTimer(window_, 1);
    win::DeallocateHWnd(window_);
  }
  TScanFeed(const TScanFeed&) = delete;
  TScanFeed& operator=(const TScanFeed&) = delete;

  // Replaces what is on air: played once, or over and over.
  void Play(std::vector<testing_support::TsPacket> packets, bool loop) {
    packets_ = std::move(packets);
    next_ = 0;
    loop_ = loop;
  }
  size_t Delivered() const { return delivered_; }

private:
  void Tick() {
    for (size_t n = 0; n < perTick_ && !packets_.empty(); ++n) {
      if (next_ >= packets_.size()) {
        if (!loop_) return;
        next_ = 0;
      }
      device_.ProcessTSPacket(packets_[next_++].data());
      ++delivered_;
    }
  }

  TDVBHardware& device_;
  size_t perTick_;
  win::HWND window_{};
  std::vector<testing_support::TsPacket> packets_;
  size_t next_ = 0;
  size_t delivered_ = 0;
  bool loop_ = false;
};

}  // namespace hardware::test
