#pragma once
// The headless back-end: forms live in memory only. Each shown form gets a
// window record (bounds, caption, visibility, cursor, capture, frames
// presented) that tests read; the form's framebuffer is the picture. Several
// virtual monitors can be set up for placement tests.
#include <map>

#include "platform/vcl/backends/Backend.h"
#include "platform/vcl/forms/Controls.h"

namespace vcl {

struct THeadlessWindowState {
  gdi::TRect Bounds;
  std::string Caption;
  bool Visible = false;
  TCursor Cursor = TCursor::crDefault;
  bool MouseCaptured = false;
  int Presents = 0;           // frames handed over
  gdi::TRect LastPresented;   // area of the last one
  bool Shaped = false;
  gdi::Region Region;         // the shape while Shaped
  uint8_t Opacity = 255;
  bool Topmost = false, Shadow = false;
  TWindowState WindowState = TWindowState::wsNormal;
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
  void GetCursorPos(int& x, int& y) const override { x = cursor_.X, y = cursor_.Y; }
  void SetCursorPos(int x, int y) override { cursor_ = {x, y}; }

  // Input from another process (a test driving a program run as a process of
  // its own; ORVANTA_HEADLESS_INPUT=stdin): one command a line on inFd, each
  // answered by one line on outFd once it has been handled, to the active
  // form (else the last one shown):
  //   "key <virtual-key code>"  a key pressed and released   -> "ok"
  //   "close"                   the window's close box       -> "ok"
  //   "caption"                 the form's caption           -> the caption
  // With no form shown the answer is "no form".
  void ReadInputFrom(int inFd, int outFd);
  bool Pump() override;
  uint32_t PollMs() const override;

private:
  friend class THeadlessWindow;
  std::string Command(const std::string& line);

  std::vector<TMonitor> monitors_;
  std::map<const TCustomForm*, THeadlessWindowState> windows_;
  int inFd_ = -1;
  int outFd_ = -1;
  std::string pending_;   // input read but not yet a whole line
  bool handling_ = false; // a command's handler may pump: no second command meanwhile
  TPoint cursor_;
};

}  // namespace vcl
