#pragma once
// Base of objects that own a hidden window on the thread that creates them (the
// user-interface thread), so that worker threads can post messages to them.
#include "platform/win/HiddenWindow.h"

namespace core {

class TCustomMessageReceiver {
public:
  TCustomMessageReceiver();
  virtual ~TCustomMessageReceiver();
  TCustomMessageReceiver(const TCustomMessageReceiver&) = delete;
  TCustomMessageReceiver& operator=(const TCustomMessageReceiver&) = delete;

  bool Allocated() const { return allocated_; }
  // While inactive every message gets the default answer.
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }
  win::HWND Handle() const { return handle_; }

protected:
  // Sets Handled (and Message.Result) for the messages the object handles;
  // the others get the default window procedure's answer.
  virtual void HandleMessage(win::TMessage& message, bool& handled) = 0;
  // Lets a subclass release the window first thing in its destructor, before
  // its own members go. Create and destroy the object on the same thread.
  void ReleaseHandle();

private:
  void WndProc(win::TMessage& message);

  bool allocated_ = false;
  bool active_ = true;
  win::HWND handle_{};
};

}  // namespace core
