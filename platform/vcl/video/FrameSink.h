#pragma once
// Where presented video frames go: a window that shows video (the video panel)
// or a test's recorder registers a frame sink under its window handle, and a
// renderer presenting into that window delivers each frame through
// DeliverFrame. Declared here so that renderers depend on the window layer and
// never the other way round.
#include "platform/gdi/Bitmap.h"
#include "platform/win/Messages.h"

namespace vcl {

class IFrameSink {
public:
  // A presented frame; `region` is the part of `frame` that holds the picture.
  // Called on the presenting thread; the sink copies what it keeps before
  // returning. Never called again once the sink is unregistered.
  virtual void FrameArrived(const gdi::Bitmap& frame, const gdi::TRect& region) = 0;
  // The size the window shows frames at, for a presenter asked to size its
  // buffers by the window; false when the sink has none.
  virtual bool ClientSize(int& width, int& height) const { return false; }

protected:
  ~IFrameSink() = default;
};

// Any thread. A window has at most one sink; a second registration replaces it.
void RegisterFrameSink(win::HWND window, IFrameSink* sink);
// Returns once no delivery to the sink is under way.
void UnregisterFrameSink(win::HWND window, IFrameSink* sink);
// Hands the frame to the window's sink; false when the window has none.
bool DeliverFrame(win::HWND window, const gdi::Bitmap& frame, const gdi::TRect& region);
// The sink's ClientSize; false without a sink.
bool FrameSinkClientSize(win::HWND window, int& width, int& height);

}  // namespace vcl
