#include "testing/xtest/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace xtest {

namespace {
Display* Dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(Dpy(display_));
}

void XClient::Sync() {
  if (display_) XSync(Dpy(display_), False);
}

std::vector<gdi::TRect> XClient::ShapeRects(unsigned long window) {
  std::vector<gdi::TRect> out;
  if (!display_) return out;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(Dpy(display_), Window(window), ShapeBounding, &count, &ordering);
  for (int i = 0; i < count; ++i) out.push_back(gdi::Bounds(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
  if (rects) XFree(rects);
  return out;
}

std::vector<unsigned long> XClient::Property32(unsigned long window, const char* name) {
  std::vector<unsigned long> out;
  if (!display_) return out;
  ::Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(Dpy(display_), Window(window), XInternAtom(Dpy(display_), name, False), 0, 64, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
  if (data) XFree(data);
  return out;
}

unsigned long XClient::Atom(const char* name) {
  return display_ ? XInternAtom(Dpy(display_), name, False) : 0;
}

}  // namespace xtest
