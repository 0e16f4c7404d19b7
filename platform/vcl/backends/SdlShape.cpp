/*
 * Reaches through SDL to the X11 window beneath and sets its outline with the SHAPE extension;
 * both public functions go through X11Info(), which fails for windows of other systems.
 */
#include "platform/vcl/backends/SdlShape.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace vcl {

namespace {

bool X11Info(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  // SDL checks this version to learn the layout of the caller's structure, so it must be filled in
  // before the query.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}

}  // namespace

uintptr_t X11WindowOf(SDL_Window* window) {
  Display* d = nullptr;
  Window w = 0;
  return X11Info(window, d, w) ? uintptr_t(w) : 0;
}

bool ShapeSdlWindow(SDL_Window* window, const gdi::Region* region) {
  Display* d = nullptr;
  Window w = 0;
  if (!X11Info(window, d, w)) return false;
  int eventBase = 0, errorBase = 0;
  if (!XShapeQueryExtension(d, &eventBase, &errorBase)) return false;
  if (!region) {
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, 0 /* None */, ShapeSet);
  } else {
    std::vector<XRectangle> rects;
    // An empty region yields no rectangles and so a window with no visible area, unlike a null
    // region.
    for (const gdi::TRect& r : region->Rects())
      rects.push_back({short(r.Left), short(r.Top), static_cast<unsigned short>(r.Width()), static_cast<unsigned short>(r.Height())});
    // The rectangles come in bands, top to bottom and left to right.
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, YXBanded);
  }
  // Xlib buffers requests; without the flush the new shape could wait until something else is
  // sent.
  XFlush(d);
  return true;
}

}  // namespace vcl
