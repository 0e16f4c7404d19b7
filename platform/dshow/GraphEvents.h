#pragma once
// The event queue of a filter graph: filters notify, the application reads
// with GetEvent or is told through a notify window (a posted message per
// event). EC_COMPLETE is held back until every renderer has sent it, unless
// that default handling is cancelled.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

#include "platform/dshow/GraphInterfaces.h"

namespace dshow {

class TGraphEvents {
public:
  void Notify(int32_t code, intptr_t param1, intptr_t param2);
  // E_ABORT when nothing arrives within msTimeout (on the platform clock).
  HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t msTimeout);
  // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT; E_ABORT on time-out.
  HRESULT WaitForCompletion(int32_t msTimeout, int32_t* code);
  HRESULT SetNotifyWindow(uintptr_t hwnd, int32_t msg, intptr_t instance);
  HRESULT SetNotifyFlags(int32_t flags);
  int32_t NotifyFlags();
  HRESULT CancelDefaultHandling(int32_t code);
  HRESULT RestoreDefaultHandling(int32_t code);
  // A new run: this many renderers must complete before EC_COMPLETE goes out.
  void ResetCompletion(int renderers);

private:
  struct TEvent {
    int32_t code;
    intptr_t param1, param2;
  };
  void Post();  // m_ held

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TEvent> queue_;
  std::set<int32_t> cancelled_;
  int renderers_ = 0;
  int completed_ = 0;
  bool completion_ = false;  // the completion waiters see (cleared at reset)
  int32_t completionCode_ = 0;
  uintptr_t hwnd_ = 0;
  int32_t msg_ = 0;
  intptr_t instance_ = 0;
  int32_t flags_ = 0;
};

}  // namespace dshow
