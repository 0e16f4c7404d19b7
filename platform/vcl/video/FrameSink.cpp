/*
 * Keeps a table from window handle to frame sink and calls the sinks found there. One mutex covers
 * the table and each call into a sink, so deliveries to different windows also take turns. A sink
 * must not call these functions from inside its callbacks, because the mutex is not recursive.
 */
#include "platform/vcl/video/FrameSink.h"

#include <mutex>
#include <unordered_map>

namespace vcl {

namespace {

// One lock for the table and the deliveries, so an unregistered sink is never
// called after UnregisterFrameSink returns.
struct TSinks {
  std::mutex lock;
  std::unordered_map<win::HWND, IFrameSink*> byWindow;
};

TSinks& Sinks() {
  static TSinks sinks;
  return sinks;
}

}  // namespace

void RegisterFrameSink(win::HWND window, IFrameSink* sink) {
  if (!window || !sink) return;
  TSinks& s = Sinks();
  std::lock_guard lock(s.lock);
  s.byWindow[window] = sink;
}

void UnregisterFrameSink(win::HWND window, IFrameSink* sink) {
  TSinks& s = Sinks();
  std::lock_guard lock(s.lock);
  auto it = s.byWindow.find(window);
  // Comparing the sink as well keeps a replaced sink's late unregistration from removing the one
  // that took its place.
  if (it != s.byWindow.end() && it->second == sink) s.byWindow.erase(it);
}

bool DeliverFrame(win::HWND window, const gdi::Bitmap& frame, const gdi::TRect& region) {
  TSinks& s = Sinks();
  std::lock_guard lock(s.lock);
  auto it = s.byWindow.find(window);
  if (it == s.byWindow.end()) return false;
  it->second->FrameArrived(frame, region);
  return true;
}

bool FrameSinkClientSize(win::HWND window, int& width, int& height) {
  TSinks& s = Sinks();
  std::lock_guard lock(s.lock);
  auto it = s.byWindow.find(window);
  return it != s.byWindow.end() && it->second->ClientSize(width, height);
}

}  // namespace vcl
