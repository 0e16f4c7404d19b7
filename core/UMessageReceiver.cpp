/*
 * Ties a hidden window to an object: while active, messages go to the subclass's HandleMessage
 * first, and unhandled ones get the default procedure.
 */
#include "core/UMessageReceiver.h"

namespace core {

TCustomMessageReceiver::TCustomMessageReceiver() {
  handle_ = win::AllocateHWnd([this](win::TMessage& m) { WndProc(m); });
  allocated_ = bool(handle_);
}

TCustomMessageReceiver::~TCustomMessageReceiver() { ReleaseHandle(); }

void TCustomMessageReceiver::ReleaseHandle() {
  // A subclass destructor may have released the window already.
  if (!allocated_) return;
  win::DeallocateHWnd(handle_);
  allocated_ = false;
}

void TCustomMessageReceiver::WndProc(win::TMessage& message) {
  if (active_) {
    bool handled = false;
    HandleMessage(message, handled);
    if (handled) return;
  }
  message.Result = win::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

}  // namespace core
