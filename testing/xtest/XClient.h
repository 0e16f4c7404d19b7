#pragma once
// A client connection to the test's X server, reading back what a window
// manager sees of a window (its shape, its properties). X11's headers stay in
// the .cpp: their macros (None, Status, True ...) would meet the names of
// whatever is compiled after them.
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"

namespace xtest {

class XClient {
public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Connected() const { return display_ != nullptr; }
  void Sync();
  // The bounding shape of a window as rectangles (the whole window when unshaped).
  std::vector<gdi::TRect> ShapeRects(unsigned long window);
  // The values of a 32-bit property (atoms, cardinals).
  std::vector<unsigned long> Property32(unsigned long window, const char* name);
  unsigned long Atom(const char* name);
  // The top-level windows the server shows (mapped children of the root).
  std::vector<unsigned long> ShownWindows();
  // Asks the window to close as a window manager's close button does
  // (WM_DELETE_WINDOW); false when the message could not be sent.
  bool RequestClose(unsigned long window);
  // Presses and releases a key (an X keysym name, "Up") on the window that
  // has the input focus, as the server would send it; false when there is
  // none or the key has no code on this server.
  bool SendKeyToFocus(const char* keysym);

private:
  void* display_ = nullptr;
};

}  // namespace xtest
