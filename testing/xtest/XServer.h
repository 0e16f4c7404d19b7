#pragma once
// An X server of the test's own (Xvfb), programs run against it, and its
// screen read back; kept apart so X11's macros meet no other header.
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"

namespace xtest {

// Runs a program with the current environment; its exit code, or -1 when it could not start.
int RunProgram(std::vector<std::string> args);

class Xvfb {
public:
  Xvfb();  // on a free display; Name() is empty when it did not come up
  Xvfb(int width, int height);  // a screen of that size

  ~Xvfb();
  const std::string& Name() const { return display_; }
  const std::string& Error() const { return error_; }
  // Pixels of the screen from (left, top) that differ from the bitmap, over
  // the part of it that lies on the screen.
  int Differences(int left, int top, const gdi::Bitmap& expected);
  // What the screen shows from (left, top), clipped to the screen; empty when it cannot be read.
  gdi::Bitmap Screenshot(int left, int top, int width, int height);

private:
  void Start(int width, int height);
  void Stop();
  int pid_ = 0;
  void* connection_ = nullptr;
  std::string display_, error_;
};

}  // namespace xtest
