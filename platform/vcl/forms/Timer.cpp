/*
 * Receives WM_TIMER on a hidden window and passes it to OnTimer. Each setter goes through Update,
 * which restarts the timer with a full interval, or leaves it stopped when disabled or the
 * interval is 0.
 */
#include "platform/vcl/forms/Timer.h"

#include "platform/win/HiddenWindow.h"
#include "platform/win/Timers.h"

namespace vcl {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  hwnd_ = win::AllocateHWnd([this](win::TMessage& m) {
    if (m.Msg == win::WM_TIMER && enabled_ && OnTimer) OnTimer();
  });
  Update();
}

TTimer::~TTimer() { win::DeallocateHWnd(hwnd_); }

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Update();
}

void TTimer::SetInterval(unsigned ms) {
  interval_ = ms;
  Update();
}

void TTimer::Update() {
  win::KillTimer(hwnd_, 1);
  if (enabled_ && interval_ > 0) win::SetTimer(hwnd_, 1, interval_);
}

}  // namespace vcl
