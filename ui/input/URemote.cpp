#include "ui/input/URemote.h"

#include "core/uChannelDef.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"

namespace ui {

namespace {
constexpr win::UINT_PTR kRemotePauseTimer = 1;
}

TRemote::TRemote(uint32_t delayMs, std::function<int()> channelCount)
    : delay_(delayMs), channelCount_(std::move(channelCount)) {
  hwnd_ = win::AllocateHWnd([this](win::TMessage& msg) { WndProc(msg); });
}

TRemote::~TRemote() {
  StopTimer();
  if (hwnd_) win::DeallocateHWnd(hwnd_);
}

int TRemote::ChannelCount() const {
  return channelCount_ ? channelCount_() : core::GlobalChannelList().Count();
}

void TRemote::StopTimer() {
  if (hwnd_) win::KillTimer(hwnd_, kRemotePauseTimer);
}

void TRemote::WndProc(win::TMessage& msg) {
  if (msg.Msg == win::WM_TIMER && msg.WParam == kRemotePauseTimer) {
    Commit();
    return;
  }
  msg.Result = win::DefWindowProc(hwnd_, msg.Msg, msg.WParam, msg.LParam);
}

bool TRemote::AddDigit(int value) {
  StopTimer();
  bool committed = false;
  if (value < 0 || value > 9) {
    number_ = -1;
  } else {
    // Widened: a number is only kept while below the count, so the next
    // digit cannot overflow however long the list.
    const int64_t next = int64_t(number_ < 0 ? 0 : number_) * 10 + value;
    if (next >= ChannelCount()) {
      number_ = -1;
    } else {
      number_ = int32_t(next);
      if (number_ == 0) {
        Commit();
        committed = true;
      } else if (!hwnd_ || !win::SetTimer(hwnd_, kRemotePauseTimer, delay_)) {
        // Without a timer the pause would never end: start at once.
        Commit();
        committed = true;
      }
    }
  }
  if (OnChange) OnChange(*this);
  return committed;
}

void TRemote::Commit() {
  StopTimer();
  if (OnCommit) OnCommit(*this);
  number_ = -1;
}

}  // namespace ui
