/*
 * Connects forms to SDL in both directions. Going out, a form's calls reach its TSdlWindow, and
 * Present() uploads the changed pixels to a texture and shows it. Coming in, Pump() empties SDL's
 * event queue and Deliver() finds the window by its SDL id, then sends the form the matching
 * platform message. The back-end keeps plain pointers to windows that their forms own, so a window
 * signs off in its destructor. Windows must be gone before the back-end, whose destructor shuts
 * SDL down.
 */
#include "platform/vcl/backends/SdlBackend.h"

#include <SDL2/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "platform/vcl/backends/SdlShape.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/forms/Input.h"

namespace vcl {

using namespace win;

namespace {

constexpr uint32_t kPollMs = 5;  // SDL cannot wake the message queue: the loop polls it

class TSdlBackend;

class TSdlWindow final : public IFormWindow {
public:
  TSdlWindow(TSdlBackend& backend, TCustomForm& form);
  ~TSdlWindow() override;
  // False after a failed construction; CreateWindow() then drops the object, and the destructor
  // releases whichever part was made.
  bool Ok() const { return window_ && renderer_; }
  uint32_t Id() const { return SDL_GetWindowID(window_); }
  TCustomForm& Form() { return form_; }

  void SetBounds(const gdi::TRect& r) override {
    SDL_SetWindowPosition(window_, r.Left, r.Top);
    // SDL rejects sizes below 1, so an empty form still gets a 1x1 window.
    SDL_SetWindowSize(window_, std::max(1, r.Width()), std::max(1, r.Height()));
  }
  void SetCaption(const std::string& caption) override { SDL_SetWindowTitle(window_, caption.c_str()); }
  void SetVisible(bool visible) override {
    if (visible) SDL_ShowWindow(window_);
    else SDL_HideWindow(window_);
  }
  void Present(const gdi::Bitmap& fb, const gdi::TRect& changed) override;
  void SetCursor(TCursor cursor) override;
  void SetMouseCapture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
  void Raise() override { SDL_RaiseWindow(window_); }
  void SetRegion(const gdi::Region* region) override { ShapeSdlWindow(window_, region); }
  void SetOpacity(uint8_t alpha) override { SDL_SetWindowOpacity(window_, float(alpha) / 255.0f); }
  void SetTopmost(bool on) override { SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE); }
  // X11 windows get their shadow from the compositor, if any: nothing to ask for.
  void SetShadow(bool) override {}
  void SetWindowState(TWindowState state) override {
    switch (state) {
      case TWindowState::wsMinimized: SDL_MinimizeWindow(window_); break;
      case TWindowState::wsMaximized: SDL_MaximizeWindow(window_); break;
      // wsNormal lands here and undoes both minimizing and maximizing.
      default: SDL_RestoreWindow(window_); break;
    }
  }
  uintptr_t NativeHandle() const override { return X11WindowOf(window_); }
  // The window's pixels were lost (exposed): show the whole frame again.
  void Repaint() { form_.Invalidate(); }

private:
  TSdlBackend& backend_;
  TCustomForm& form_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // Size of texture_; Present() compares it with the framebuffer to know when a new texture is
  // due.
  int texW_ = 0, texH_ = 0;
};

class TSdlBackend final : public IBackend {
public:
  ~TSdlBackend() override {
    // Cursors go first, while the video subsystem they belong to is still up.
    for (auto& [type, cursor] : cursors_) SDL_FreeCursor(cursor);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  std::string Name() const override { return "sdl"; }
  std::unique_ptr<IFormWindow> CreateWindow(TCustomForm& form) override {
    auto w = std::make_unique<TSdlWindow>(*this, form);
    if (!w->Ok()) return nullptr;
    // Registered only after Ok(), since the id comes from a live SDL window. The map does not own
    // the window; Forget() removes the entry.
    windows_[w->Id()] = w.get();
    return w;
  }
  std::vector<TMonitor> Monitors() const override;
  bool Pump() override;
  void SetScreenSaverInhibited(bool on) override {
    IBackend::SetScreenSaverInhibited(on);
    if (on) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
  }
  uint32_t PollMs() const override { return kPollMs; }
  void GetCursorPos(int& x, int& y) const override { SDL_GetGlobalMouseState(&x, &y); }
  void SetCursorPos(int x, int y) override { SDL_WarpMouseGlobal(x, y); }

  void Forget(uint32_t id) { windows_.erase(id); }
  SDL_Cursor* Cursor(TCursor c);

private:
  // Null is an ordinary result: events for a destroyed window can still be waiting in SDL's queue.
  TSdlWindow* Find(uint32_t id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
  }
  void Deliver(const SDL_Event& e);
  std::map<uint32_t, TSdlWindow*> windows_;
  // Filled by Cursor() on first use of a shape and kept until the back-end goes.
  std::map<TCursor, SDL_Cursor*> cursors_;
  // Paths gathered from one drop, between its begin and complete events.
  std::vector<std::string> drops_;
};

TSdlWindow::TSdlWindow(TSdlBackend& backend, TCustomForm& form) : backend_(backend), form_(form) {
  // Created hidden, so nothing appears on the screen before SetVisible(true).
  uint32_t flags = SDL_WINDOW_HIDDEN;
  switch (form.BorderStyle) {
    case TFormBorderStyle::bsNone: flags |= SDL_WINDOW_BORDERLESS; break;
    case TFormBorderStyle::bsSizeable: flags |= SDL_WINDOW_RESIZABLE; break;
    case TFormBorderStyle::bsSizeToolWin: flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_UTILITY; break;
    case TFormBorderStyle::bsToolWindow: flags |= SDL_WINDOW_UTILITY; break;
    default: break;
  }
  window_ = SDL_CreateWindow(form.Caption.c_str(), form.Left, form.Top, std::max(1, form.Width),
                             std::max(1, form.Height), flags);
  if (!window_) return;
  // The frame is painted in memory already: SDL's software renderer copies it
  // to the window one to one, with no GL driver (and its threads) involved.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
}

TSdlWindow::~TSdlWindow() {
  // Must precede SDL_DestroyWindow, because Id() asks the live window. The rest is released in
  // order of dependence: texture, renderer, window.
  if (window_) backend_.Forget(Id());
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

// Keeps a streaming texture the size of the framebuffer and uploads only the changed part. A new
// texture has no defined contents, so after a size change the whole frame is uploaded, whatever
// `changed` says.
void TSdlWindow::Present(const gdi::Bitmap& fb, const gdi::TRect& changed) {
  if (fb.Empty()) return;
  gdi::TRect r = changed;
  if (!texture_ || texW_ != fb.Width() || texH_ != fb.Height()) {
    if (texture_) SDL_DestroyTexture(texture_);
    // The bitmap's pixels are 0xAARRGGBB words: SDL's ARGB8888.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, fb.Width(), fb.Height());
    if (!texture_) return;
    // Copies pixels as they are; the alpha byte must not blend the frame with what lies beneath.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    texW_ = fb.Width();
    texH_ = fb.Height();
    r = fb.ClipRect();
  }
  // Keeps the upload inside both bitmap and texture: with a 100x50 frame, a change from (90,40) to
  // (120,60) shrinks to the 10x10 pixels that exist.
  r = gdi::IntersectRect(r, fb.ClipRect());
  if (!r.IsEmpty()) {
    const SDL_Rect rect{r.Left, r.Top, r.Width(), r.Height()};
    // The source starts at the rectangle's own top left pixel, but the pitch stays that of the
    // full bitmap, so a narrow rectangle still steps by whole rows.
    SDL_UpdateTexture(texture_, &rect, fb.ScanLine(r.Top) + r.Left, int(fb.Stride()));
  }
  // The whole texture is drawn even for a small change, because SDL does not promise to keep the
  // back buffer after a present.
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void TSdlWindow::SetCursor(TCursor cursor) {
  // Hiding is a switch apart from the shape, so every cursor other than crNone must turn the
  // pointer on again.
  SDL_ShowCursor(cursor == TCursor::crNone ? SDL_DISABLE : SDL_ENABLE);
  if (cursor != TCursor::crNone) SDL_SetCursor(backend_.Cursor(cursor));
}

SDL_Cursor* TSdlBackend::Cursor(TCursor c) {
  auto it = cursors_.find(c);
  if (it != cursors_.end()) return it->second;
  // Shapes not listed below get the arrow, cached under their own key.
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  switch (c) {
    case TCursor::crHandPoint: id = SDL_SYSTEM_CURSOR_HAND; break;
    case TCursor::crIBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case TCursor::crCross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case TCursor::crSizeWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case TCursor::crSizeNS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case TCursor::crHourGlass: id = SDL_SYSTEM_CURSOR_WAIT; break;
    case TCursor::crSizeNWSE: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case TCursor::crSizeNESW: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case TCursor::crSizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case TCursor::crDrag: id = SDL_SYSTEM_CURSOR_HAND; break;
    case TCursor::crNoDrop: id = SDL_SYSTEM_CURSOR_NO; break;
    default: break;
  }
  return cursors_[c] = SDL_CreateSystemCursor(id);
}

// Leaves out a display whose bounds cannot be read. Without usable bounds the work area is the
// whole display. The display with index 0 is reported as primary.
std::vector<TMonitor> TSdlBackend::Monitors() const {
  std::vector<TMonitor> out;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect b, u;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
    out.push_back({gdi::Bounds(b.x, b.y, b.w, b.h), gdi::Bounds(u.x, u.y, u.w, u.h), i == 0});
  }
  return out;
}

// Builds the key flags of a mouse message from SDL's button mask. Shift and Ctrl are not part of
// mouse events, so they are read from the current keyboard state.
WPARAM MouseKeys(uint32_t buttons) {
  WPARAM w = 0;
  if (buttons & SDL_BUTTON_LMASK) w |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) w |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) w |= MK_MBUTTON;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) w |= MK_SHIFT;
  if (mod & KMOD_CTRL) w |= MK_CONTROL;
  return w;
}

// Translates one SDL event. Messages go out through `send`, which drops them when the window is no
// longer registered and returns only after the form has handled them; closing alone is posted.
void TSdlBackend::Deliver(const SDL_Event& e) {
  auto send = [&](uint32_t windowId, UINT msg, WPARAM w, LPARAM l) {
    if (TSdlWindow* win = Find(windowId)) SendMessage(win->Form().Handle(), msg, w, l);
  };
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      TSdlWindow* win = Find(e.window.windowID);
      if (!win) return;
      switch (e.window.event) {
        // Posted, so the form closes from the message queue later and not in the middle of this
        // event.
        case SDL_WINDOWEVENT_CLOSE: PostMessage(win->Form().Handle(), WM_CLOSE); break;
        // Width goes in the low word and height in the high word: 260x140 becomes 0x008C0104.
        case SDL_WINDOWEVENT_SIZE_CHANGED: send(e.window.windowID, WM_SIZE, 0, MAKELPARAM(e.window.data1, e.window.data2)); break;
        case SDL_WINDOWEVENT_MOVED: send(e.window.windowID, WM_MOVE, 0, MAKELPARAM(e.window.data1, e.window.data2)); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: send(e.window.windowID, WM_ACTIVATE, 1, 0); break;
        case SDL_WINDOWEVENT_EXPOSED: win->Repaint(); break;
        case SDL_WINDOWEVENT_LEAVE: send(e.window.windowID, WM_MOUSELEAVE, 0, 0); break;
        default: break;
      }
      return;
    }
    case SDL_MOUSEMOTION:
      send(e.motion.windowID, WM_MOUSEMOVE, MouseKeys(e.motion.state), MAKELPARAM(e.motion.x, e.motion.y));
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      UINT msg = e.button.button == SDL_BUTTON_RIGHT ? WM_RBUTTONDOWN : e.button.button == SDL_BUTTON_MIDDLE ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
      // Each button's messages are numbered down, up, double click, so 1 or 2 is added to the down
      // message. A third quick press has clicks == 3 and is a plain press again.
      if (e.type == SDL_MOUSEBUTTONUP) msg += 1;
      else if (e.button.clicks == 2) msg += 2;  // the second press of a double click
      // The event names only the button that changed; the set of buttons held comes from SDL's
      // mouse state.
      send(e.button.windowID, msg, MouseKeys(SDL_GetMouseState(nullptr, nullptr)), MAKELPARAM(e.button.x, e.button.y));
      return;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // One notch is 120 in wheel messages. A flipped direction is negated back. One notch down
      // gives -120, which travels as 0xFF88 in the high word.
      const int delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
      send(e.wheel.windowID, WM_MOUSEWHEEL, WPARAM(uint16_t(int16_t(delta))) << 16 | MouseKeys(0), MAKELPARAM(x, y));
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const WORD vk = VirtualKeyOfSdl(e.key.keysym.sym);
      // A key without a code sends no key message; text it produces still arrives as
      // SDL_TEXTINPUT.
      if (!vk) return;
      // The Alt key's own press is excluded, so it goes out as an ordinary key message; other keys
      // held with Alt become system keys.
      const bool alt = (e.key.keysym.mod & KMOD_ALT) && vk != VK_MENU;
      const bool down = e.type == SDL_KEYDOWN;
      send(e.key.windowID, down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP), vk, 0);
      // Printable characters come as text input; control characters are made here.
      if (down && !alt) {
        TShiftState shift = 0;
        if (e.key.keysym.mod & KMOD_CTRL) shift |= ssCtrl;
        const char32_t c = input::CharOfKey(vk, shift);
        // Passes only control characters, such as 13. A printable one would reach the form twice,
        // here and through SDL_TEXTINPUT.
        if (c && (c < 32 || c == 127)) send(e.key.windowID, WM_CHAR, c, 0);
      }
      return;
    }
    case SDL_TEXTINPUT:
      // One event can carry several characters in UTF-8; each code point becomes its own WM_CHAR.
      for (char32_t c : gdi::DecodeUtf8(e.text.text)) send(e.text.windowID, WM_CHAR, c, 0);
      return;
    case SDL_DROPBEGIN: drops_.clear(); return;
    case SDL_DROPFILE:
      if (e.drop.file) {
        // SDL hands over ownership of the string, so it is copied and then released with SDL_free.
        drops_.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      }
      return;
    case SDL_DROPCOMPLETE:
      // The message carries a pointer to drops_, valid only during this call: the list is cleared
      // right after, so a handler must copy what it keeps.
      if (!drops_.empty()) send(e.drop.windowID, WM_DROPFILES, 0, reinterpret_cast<LPARAM>(&drops_));
      drops_.clear();
      return;
    default: return;
  }
}

// Runs until SDL's queue is empty. True means events were taken, even if none led to a message.
bool TSdlBackend::Pump() {
  bool any = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    any = true;
    Deliver(e);
  }
  return any;
}

}  // namespace

std::unique_ptr<IBackend> CreateSdlBackend() {
  // The hints come before the video start so that they are in force when SDL reads them. With its
  // signal handlers off, SDL leaves SIGINT and SIGTERM to the program.
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  // Without text input switched on, SDL sends no SDL_TEXTINPUT and forms would get no printable
  // characters.
  SDL_StartTextInput();
  return std::make_unique<TSdlBackend>();
}

}  // namespace vcl
