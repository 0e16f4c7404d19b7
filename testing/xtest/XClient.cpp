/*
 * Talks to the X server as a separate client, reading window shapes and properties and sending
 * close requests and key events. The connection is opened once in the constructor and may fail, so
 * each method that uses it tests for null first and then returns an empty or false result. What
 * Xlib allocates for a reply is copied into a vector and freed before the method returns.
 */
#include "testing/xtest/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace xtest {

namespace {
Display* Dpy(void* d) { return static_cast<Display*>(d); }
// A window of another client may go between two requests about it.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(Dpy(display_));
}

void XClient::Sync() {
  // Waits until the server has handled all requests sent so far; False keeps the events already
  // queued.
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
  // Reads at most 64 values and leaves the property in place. Xlib hands out format 32 data as an
  // array of C longs, even where a long has 64 bits, hence the cast to unsigned long.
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

std::vector<unsigned long> XClient::ShownWindows() {
  std::vector<unsigned long> out;
  if (!display_) return out;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Display* d = Dpy(display_);
  // The error handler is shared by the whole process and by default ends it, so the previous one
  // is put back on each way out.
  auto* previous = XSetErrorHandler(IgnoreXError);
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    XSetErrorHandler(previous);
    return out;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    // A window that has gone meanwhile gives 0 here and is left out.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  // Brings in errors still on their way while they are being ignored, before the old handler
  // returns.
  XSync(d, False);
  XSetErrorHandler(previous);
  return out;
}

bool XClient::RequestClose(unsigned long window) {
  if (!display_) return false;
  Display* d = Dpy(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = ::Window(window);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  const bool sent = XSendEvent(d, ::Window(window), False, NoEventMask, &e) != 0;
  XFlush(d);
  return sent;
}

bool XClient::SendKeyToFocus(const char* keysym) {
  if (!display_) return false;
  Display* d = Dpy(display_);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
  // None and PointerRoot are focus states, not windows an event could be addressed to.
  if (focus == 0 || focus == PointerRoot || code == 0) return false;
  XEvent e{};
  e.xkey.display = d;
  e.xkey.window = focus;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.time = CurrentTime;
  e.xkey.same_screen = True;
  e.xkey.keycode = code;
  bool sent = true;
  for (int type : {KeyPress, KeyRelease}) {
    e.xkey.type = type;
    // The send comes before "&& sent", so the release goes out even when the press failed.
    sent = XSendEvent(d, focus, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e) != 0 && sent;
  }
  XFlush(d);
  return sent;
}

}  // namespace xtest
