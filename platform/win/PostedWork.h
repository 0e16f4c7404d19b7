#pragma once
// Work carried from any thread (a vendor library's callback thread, a capture
// thread) to the thread that owns a window: queued under a lock, announced by
// one posted message, and run by that window's procedure. The posting thread
// never calls into the window or the objects behind it.
#include <deque>
#include <functional>
#include <mutex>

#include "platform/win/Messages.h"

namespace win {

class TPostedWork {
public:
  static constexpr UINT DefaultMessage = WM_APP + 0x0B2C;

  // The window's procedure passes its messages to Dispatch.
  explicit TPostedWork(HWND window, UINT message = DefaultMessage) : window_(window), message_(message) {}
  ~TPostedWork() { Close(); }
  TPostedWork(const TPostedWork&) = delete;
  TPostedWork& operator=(const TPostedWork&) = delete;

  // Any thread. False (and the work dropped) once closed or when the window is gone.
  bool Post(std::function<void()> work);
  // Owner thread: runs the queued work when the message is this helper's; true then.
  bool Dispatch(const TMessage& message);
  // Owner thread: drops what is queued and refuses later work.
  void Close();

private:
  std::mutex lock_;
  std::deque<std::function<void()>> queue_;  // guarded by lock_
  bool closed_ = false;                      // guarded by lock_
  bool announced_ = false;                   // a message is on its way; guarded by lock_
  const HWND window_;
  const UINT message_;
};

}  // namespace win
