// The filter graph's event queue and notify window.
#include "platform/dshow/GraphEvents.h"

#include "platform/rtl/Clock.h"
#include "platform/win/Messages.h"

namespace dshow {

namespace {
// Keeps one event queue and one completion state for the graph, both guarded by m_. Notify feeds
// both: it applies the default handling, records a completion or abort, queues the event, posts
// the window message and then wakes the waiters. GetEvent takes events off the front of the queue,
// while WaitForCompletion reads only the completion state, so neither uses up what the other waits
// for. ResetCompletion sets the renderer count that Notify counts EC_COMPLETE against.
uint32_t WaitMs(int32_t msTimeout) { return msTimeout < 0 ? rtl::INFINITE_WAIT : uint32_t(msTimeout); }
}  // namespace

void TGraphEvents::Notify(int32_t code, intptr_t param1, intptr_t param2) {
  {
    std::lock_guard lock(m_);
    // A cancelled code skips its default handling and is queued as sent. For EC_COMPLETE that
    // means one event per renderer, and completion_ stays untouched.
    const bool handled = !cancelled_.count(code);
    if (code == EC_COMPLETE && handled) {
      // One complete for the graph, once every renderer has finished.
      if (++completed_ < renderers_) return;
      // With two renderers the first EC_COMPLETE stops at 1 < 2 and the second passes. A third, or
      // one arriving after an abort, ends here.
      if (completion_) return;
      param2 = 0;
    }
    if ((code == EC_COMPLETE && handled) || code == EC_ERRORABORT || code == EC_USERABORT) {
      completion_ = true;
      completionCode_ = code;
    }
    if (code == EC_CLOCK_CHANGED && handled) return;
    queue_.push_back({code, param1, param2});
    // Posted before any waiter can see the event.
    Post();
  }
  // GetEvent and WaitForCompletion share cv_ with different predicates, so waking a single thread
  // could pick the wrong one.
  cv_.notify_all();
}

void TGraphEvents::Post() {
  if (!hwnd_ || (flags_ & AM_MEDIAEVENT_NONOTIFY)) return;
  win::PostMessage(win::HWND(uint32_t(hwnd_)), win::UINT(msg_), 0, instance_);
}

HRESULT TGraphEvents::GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t msTimeout) {
  if (!code || !param1 || !param2) return com::E_POINTER;
  std::unique_lock lock(m_);
  if (!rtl::Clock().WaitFor(lock, cv_, WaitMs(msTimeout), [this] { return !queue_.empty(); })) {
    *code = 0;
    *param1 = *param2 = 0;
    return com::E_ABORT;
  }
  const TEvent e = queue_.front();
  queue_.pop_front();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return com::S_OK;
}

HRESULT TGraphEvents::WaitForCompletion(int32_t msTimeout, int32_t* code) {
  if (!code) return com::E_POINTER;
  std::unique_lock lock(m_);
  // The state is not consumed: later calls return the same code until ResetCompletion clears it.
  if (!rtl::Clock().WaitFor(lock, cv_, WaitMs(msTimeout), [this] { return completion_; })) {
    *code = 0;
    return com::E_ABORT;
  }
  *code = completionCode_;
  return com::S_OK;
}

HRESULT TGraphEvents::SetNotifyWindow(uintptr_t hwnd, int32_t msg, intptr_t instance) {
  {
    std::lock_guard lock(m_);
    hwnd_ = hwnd;
    msg_ = msg;
    instance_ = instance;
    if (!queue_.empty()) Post();  // events already queued get their message too
  }
  return com::S_OK;
}

HRESULT TGraphEvents::SetNotifyFlags(int32_t flags) {
  if (flags & ~AM_MEDIAEVENT_NONOTIFY) return com::E_INVALIDARG;
  std::lock_guard lock(m_);
  flags_ = flags;
  return com::S_OK;
}

int32_t TGraphEvents::NotifyFlags() {
  std::lock_guard lock(m_);
  return flags_;
}

HRESULT TGraphEvents::CancelDefaultHandling(int32_t code) {
  std::lock_guard lock(m_);
  cancelled_.insert(code);
  return com::S_OK;
}

HRESULT TGraphEvents::RestoreDefaultHandling(int32_t code) {
  std::lock_guard lock(m_);
  cancelled_.erase(code);
  return com::S_OK;
}

// Events already queued stay readable. completionCode_ may keep its old value because it is read
// only while completion_ is set.
void TGraphEvents::ResetCompletion(int renderers) {
  std::lock_guard lock(m_);
  renderers_ = renderers;
  completed_ = 0;
  completion_ = false;
}

}  // namespace dshow
