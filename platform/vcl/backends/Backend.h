#pragma once
// What shows forms on a screen. Two back-ends stand behind this interface:
// headless (tests drive the forms by injected messages and read their
// framebuffers) and SDL2 (a real window per form). Either way every input
// reaches a form as a platform message on the user-interface thread, and the
// form paints into its own framebuffer, which the back-end presents.
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Region.h"

namespace vcl {

class TCustomForm;
enum class TCursor;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

struct TMonitor {
  gdi::TRect Bounds;    // in screen coordinates
  gdi::TRect WorkArea;  // Bounds less task bars
  bool Primary = false;
};

// A form's window on the screen. The form owns it while it is shown.
class IFormWindow {
public:
  virtual ~IFormWindow() = default;
  // Client area in screen coordinates.
  virtual void SetBounds(const gdi::TRect& screen) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetVisible(bool visible) = 0;
  // The framebuffer changed inside `changed` (form client coordinates).
  virtual void Present(const gdi::Bitmap& framebuffer, const gdi::TRect& changed) = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  virtual void SetMouseCapture(bool on) = 0;
  virtual void Raise() = 0;
  // The window's shape in client coordinates; null: the whole rectangle.
  virtual void SetRegion(const gdi::Region* region) {}
  // 255 opaque.
  virtual void SetOpacity(uint8_t alpha) {}
  virtual void SetTopmost(bool on) {}
  // The window system's drop shadow under the window (recorded where there is none).
  virtual void SetShadow(bool on) {}
  virtual void SetWindowState(TWindowState state) {}
  // The window system's own handle (an X11 window id); 0 when there is none.
  virtual uintptr_t NativeHandle() const { return 0; }
};

class IBackend {
public:
  virtual ~IBackend() = default;
  virtual std::string Name() const = 0;
  virtual std::unique_ptr<IFormWindow> CreateWindow(TCustomForm& form) = 0;
  virtual std::vector<TMonitor> Monitors() const = 0;
  // Delivers waiting window-system events as messages; true when there were any.
  virtual bool Pump() { return false; }
  // How often an idle loop must call Pump (ms); UINT32_MAX when the back-end
  // has no outside events.
  virtual uint32_t PollMs() const { return UINT32_MAX; }
  // The mouse pointer in screen coordinates; setting it moves the pointer.
  virtual void GetCursorPos(int& x, int& y) const = 0;
  virtual void SetCursorPos(int x, int y) = 0;
  // Keeps the screen saver and display power-off from starting (a player
  // shows); headless there is none, it only remembers.
  virtual void SetScreenSaverInhibited(bool on) { screenSaverInhibited_ = on; }
  bool ScreenSaverInhibited() const { return screenSaverInhibited_; }

private:
  bool screenSaverInhibited_ = false;
};

// The back-end forms use, chosen on first use: ORVANTA_VCL_BACKEND=headless or
// sdl; otherwise SDL2 when a display is reachable, else headless. A headless
// back-end chosen by name takes its input from stdin with
// ORVANTA_HEADLESS_INPUT=stdin (THeadlessBackend::ReadInputFrom).
IBackend& Backend();
// Replaces the back-end (tests; before any form is shown). Null restores the
// start-up choice.
void SetBackend(std::unique_ptr<IBackend> backend);

}  // namespace vcl
