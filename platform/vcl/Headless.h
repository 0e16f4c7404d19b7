#pragma once
// The headless back-end: forms live in memory only. Each shown form gets a
// window record (bounds, caption, visibility, cursor, capture, frames
// presented) that tests read; the form's framebuffer is the picture. Several
// virtual monitors can be set up for placement tests.
#include <map>

#include "platform/vcl/Backend.h"
#include "platform/vcl/Controls.h"

namespace vcl {

struct THeadlessWindowState {
  gdi::TRect Bounds;
  std::string Caption;
  bool Visible = false;
  TCursor Cursor = TCursor::crDefault;
  bool MouseCaptured = false;
  int Presents = 0;           // frames handed over
  gdi::TRect LastPresented;   // area of the last one
};

class THeadlessBackend : public IBackend {
public:
  // One 1920x1080 monitor (work area less a 40-pixel task bar) unless given.
  explicit THeadlessBackend(std::vector<TMonitor> monitors = {});
  std::string Name() const override { return "headless"; }
  std::unique_ptr<IFormWindow> CreateWindow(TCustomForm& form) override;
  std::vector<TMonitor> Monitors() const override { return monitors_; }

  // The window record of a form (a default record when it has none).
  THeadlessWindowState State(const TCustomForm& form) const;

private:
  friend class THeadlessWindow;
  std::vector<TMonitor> monitors_;
  std::map<const TCustomForm*, THeadlessWindowState> windows_;
};

}  // namespace vcl
