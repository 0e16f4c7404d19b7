#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gdi/Picture.h"
#include "testing/xtest/XServer.h"

extern char** environ;

// Every program that shows windows on the test X server links this file.
// D-Bus, which SDL's video layer opens, keeps its connection for the life of
// the process; the X libraries SDL loads keep caches in their globals, which
// unloading them at SDL_Quit would make look leaked, so such a program keeps
// every library it loaded until it ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" int dlclose(void*) { return 0; }

namespace xtest {

namespace {

// closeInChild: a descriptor of ours the program must not inherit (-1: none).
int Spawn(std::vector<std::string> args, pid_t* background, int closeInChild = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (background) {
    *background = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(std::vector<std::string> args) { return Spawn(std::move(args), nullptr); }

Xvfb::Xvfb() { Start(640, 480); }

Xvfb::Xvfb(int width, int height) { Start(width, height); }

void Xvfb::Start(int width, int height) {
  // Xvfb picks a free display number itself and writes it to the pipe once it
  // accepts connections, so parallel tests never share a server.
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  pid_t pid = 0;
  const int rc = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                        std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                       &pid, fds[0]);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    error_ = "Xvfb is not installed";
    return;
  }
  pid_ = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // it ended without a display
    number.append(buf, size_t(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not come up";
    Stop();
    return;
  }
  const std::string name = ":" + number.substr(0, number.find('\n'));
  if (Display* d = XOpenDisplay(name.c_str())) {
    connection_ = d;
    display_ = name;
  } else {
    error_ = "cannot connect to Xvfb on " + name;
    Stop();
  }
}

Xvfb::~Xvfb() { Stop(); }

void Xvfb::Stop() {
  if (connection_) XCloseDisplay(static_cast<Display*>(connection_));
  connection_ = nullptr;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

int Xvfb::Differences(int left, int top, const gdi::Bitmap& expected) {
  Display* d = static_cast<Display*>(connection_);
  if (!d) return expected.Width() * expected.Height();
  // Only what lies on the screen can be read (X refuses a larger rectangle);
  // a window reaching past the screen is compared where it shows.
  const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));
  const int w = std::min(expected.Width(), screenW - left), h = std::min(expected.Height(), screenH - top);
  if (left < 0 || top < 0 || w <= 0 || h <= 0) return expected.Width() * expected.Height();
  XImage* img = XGetImage(d, DefaultRootWindow(d), left, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return expected.Width() * expected.Height();
  int differ = 0;
  gdi::Bitmap shot(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const gdi::TColor screen = gdi::RGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
      shot.SetColor(x, y, screen);
      if (screen != expected.GetColor(x, y)) ++differ;
    }
  XDestroyImage(img);
  // ORVANTA_XTEST_DUMP names a PNG that takes what the screen showed, to look at a difference.
  if (const char* dump = std::getenv("ORVANTA_XTEST_DUMP"); dump && differ) {
    const std::vector<uint8_t> png = gdi::EncodePng(shot);
    if (FILE* f = std::fopen(dump, "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  }
  return differ;
}

gdi::Bitmap Xvfb::Screenshot(int left, int top, int width, int height) {
  Display* d = static_cast<Display*>(connection_);
  if (!d) return {};
  const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));
  const int w = std::min(width, screenW - left), h = std::min(height, screenH - top);
  if (left < 0 || top < 0 || w <= 0 || h <= 0) return {};
  XImage* img = XGetImage(d, DefaultRootWindow(d), left, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return {};
  gdi::Bitmap shot(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      shot.SetColor(x, y, gdi::RGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)));
    }
  XDestroyImage(img);
  return shot;
}

}  // namespace xtest
