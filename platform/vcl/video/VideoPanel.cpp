/*
 * Holds the newest picture presented to the panel and shows it through the form's ordinary
 * painting. Handle makes a window and registers the panel under it; from then on FrameArrived
 * copies pixels on the presenting thread and posts a repaint request, and Paint draws the copy.
 * Both sides meet in the fields under lock_, which include copies of the size and the form's
 * window so that a presenting thread need not read the control itself.
 */
#include "platform/vcl/video/VideoPanel.h"

#include "platform/vcl/forms/FormMessages.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/HiddenWindow.h"

namespace vcl {

TVideoPanel::TVideoPanel(TComponent* owner) : TCustomControl(owner) {
  Width = 320;
  Height = 240;
  width_ = Width;
  height_ = Height;
}

TVideoPanel::~TVideoPanel() {
  if (handle_) {
    // Unregistering comes first: it waits for a delivery in progress, which still uses this
    // panel's members and window.
    UnregisterFrameSink(handle_, this);
    win::DeallocateHWnd(handle_);
  }
}

win::HWND TVideoPanel::Handle() {
  if (!handle_) {
    // The panel's own window repaints it when no form is known yet to ask.
    handle_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == CM_INVALIDATECONTROL) Invalidate();
      else m.Result = win::DefWindowProc(handle_, m.Msg, m.WParam, m.LParam);
    });
    RegisterFrameSink(handle_, this);
  }
  RememberForm();
  return handle_;
}

// The form is asked before lock_ is taken, so no foreign code runs under it.
void TVideoPanel::RememberForm() {
  TCustomForm* form = Form();
  const win::HWND window = form ? form->Handle() : win::HWND{};
  std::lock_guard lock(lock_);
  formWindow_ = window;
}

void TVideoPanel::FrameArrived(const gdi::Bitmap& frame, const gdi::TRect& region) {
  // Clipping keeps the row copies inside the frame: region (8, 6, 72, 54) of an 80 x 60 frame
  // gives 64 x 48 pixels, read from row 6, column 8.
  const gdi::TRect r = gdi::IntersectRect(region, frame.ClipRect());
  if (r.IsEmpty()) return;
  win::HWND target;
  {
    std::lock_guard lock(lock_);
    if (frame_.Width() != r.Width() || frame_.Height() != r.Height()) frame_.SetSize(r.Width(), r.Height());
    for (int y = 0; y < r.Height(); ++y) std::copy_n(frame.ScanLine(r.Top + y) + r.Left, r.Width(), frame_.ScanLine(y));
    ++frames_;
    if (posted_) return;  // the repaint asked for earlier shows this frame too
    posted_ = true;
    target = formWindow_ ? formWindow_ : handle_;
  }
  if (!win::PostMessage(target, CM_INVALIDATECONTROL, 0, reinterpret_cast<win::LPARAM>(static_cast<TControl*>(this)))) {
    // With posted_ left true after a failed post, later frames would return early and ask for no
    // repaint.
    std::lock_guard lock(lock_);
    posted_ = false;
  }
}

bool TVideoPanel::ClientSize(int& width, int& height) const {
  std::lock_guard lock(lock_);
  width = width_;
  height = height_;
  return width > 0 && height > 0;
}

int TVideoPanel::FrameCount() const {
  std::lock_guard lock(lock_);
  return frames_;
}

gdi::Bitmap TVideoPanel::LastFrame() const {
  std::lock_guard lock(lock_);
  return frame_;
}

void TVideoPanel::ClearFrame() {
  {
    std::lock_guard lock(lock_);
    frame_ = gdi::Bitmap();
  }
  Invalidate();
}

void TVideoPanel::Paint(gdi::TCanvas& canvas) {
  RememberForm();
  gdi::Bitmap& target = canvas.Target();
  const gdi::TRect client = ClientRect();
  std::lock_guard lock(lock_);
  // Cleared under the lock that also covers the drawing, so a frame arriving afterwards posts a
  // new request.
  posted_ = false;
  if (frame_.Empty()) {
    target.FillRect(client, Color);
  } else if (frame_.Width() == client.Width() && frame_.Height() == client.Height()) {
    target.Draw(client.Left, client.Top, frame_);
  } else {
    target.StretchDraw(client, frame_);
  }
}

void TVideoPanel::BoundsChanged() {
  TCustomControl::BoundsChanged();
  std::lock_guard lock(lock_);
  width_ = Width;
  height_ = Height;
}

void TVideoPanel::DoResize() {
  TCustomControl::DoResize();
  std::lock_guard lock(lock_);
  width_ = Width;
  height_ = Height;
}

}  // namespace vcl
