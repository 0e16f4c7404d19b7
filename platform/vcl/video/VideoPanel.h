#pragma once
// The control video is shown in: it stands in for the window a renderer
// presents into. Its Handle is a window of the user-interface thread under
// which the panel is registered as frame sink; a renderer on any thread hands
// it frames, the panel keeps the last one under its own lock and asks its form
// (by a posted message) to repaint its rectangle, so a back-end uploads that
// rectangle only. Without a frame it shows its colour.
#include <mutex>

#include "platform/vcl/forms/CustomControl.h"
#include "platform/vcl/video/FrameSink.h"

namespace vcl {

class TVideoPanel : public TCustomControl, public IFrameSink {
public:
  explicit TVideoPanel(TComponent* owner);
  ~TVideoPanel() override;

  gdi::TColor Color = gdi::clBlack;

  // The window to present into; made on first use by the calling (user-interface) thread.
  win::HWND Handle();

  void FrameArrived(const gdi::Bitmap& frame, const gdi::TRect& region) override;
  bool ClientSize(int& width, int& height) const override;

  // Frames received so far, and the last one (empty before the first).
  int FrameCount() const;
  gdi::Bitmap LastFrame() const;
  // Forgets the last frame (the panel shows its colour again).
  void ClearFrame();

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void BoundsChanged() override;
  void DoResize() override;

private:
  void RememberForm();

  win::HWND handle_;
  mutable std::mutex lock_;
  gdi::Bitmap frame_;          // guarded by lock_
  int frames_ = 0;             // guarded by lock_
  bool posted_ = false;        // a repaint is on its way; guarded by lock_
  win::HWND formWindow_;       // guarded by lock_
  int width_ = 0, height_ = 0; // guarded by lock_
};

}  // namespace vcl
