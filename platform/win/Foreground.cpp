/*
 * Models the desktop's foreground window, minimised state and titles as data within this process,
 * behind one mutex. Setters refuse a handle that is no window, while entries of windows destroyed
 * later stay behind, so the getters ask IsWindow again before they answer. Mouse input is merely
 * counted, for SentInputCount to report.
 */
#include "platform/win/Foreground.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/win/HiddenWindow.h"

namespace win {

namespace {

struct WindowManager {
  std::mutex m;
  HWND foreground;
  std::set<uint32_t> minimised;
  std::map<uint32_t, std::string> titles;  // handles are never reused, so a gone one only lingers
  uint64_t inputs = 0;
};

WindowManager& Manager() {
  static WindowManager wm;
  return wm;
}

}  // namespace

HWND GetForegroundWindow() {
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  return IsWindow(wm.foreground) ? wm.foreground : HWND{};
}

bool SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  wm.foreground = hwnd;
  return true;
}

bool IsIconic(HWND hwnd) {
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  // A destroyed window may still be in the set, so membership alone is not enough.
  return IsWindow(hwnd) && wm.minimised.count(hwnd.value) != 0;
}

// The result tells whether the command was applied, not whether the window was visible before;
// commands other than minimise and restore give false.
bool ShowWindow(HWND hwnd, int cmd) {
  if (!IsWindow(hwnd)) return false;
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  switch (cmd) {
    case SW_MINIMIZE: wm.minimised.insert(hwnd.value); return true;
    case SW_RESTORE: wm.minimised.erase(hwnd.value); return true;
    default: return false;
  }
}

bool SetWindowText(HWND hwnd, std::string_view title) {
  if (!IsWindow(hwnd)) return false;
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  wm.titles[hwnd.value] = std::string(title);
  return true;
}

std::string GetWindowText(HWND hwnd) {
  if (!IsWindow(hwnd)) return {};
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  auto it = wm.titles.find(hwnd.value);
  return it == wm.titles.end() ? std::string() : it->second;
}

HWND FindWindow(std::string_view title) {
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  // Walks in ascending handle order, so of several windows with the same title the lowest handle
  // wins. A window whose title was not set through SetWindowText has no entry and is not found,
  // even for an empty title.
  for (auto it = wm.titles.begin(); it != wm.titles.end();) {
    if (!IsWindow(HWND(it->first))) {
      it = wm.titles.erase(it);  // forget the titles of windows that are gone
      continue;
    }
    if (it->second == title) return HWND(it->first);
    ++it;
  }
  return HWND{};
}

uint32_t SendEmptyMouseInput() {
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  ++wm.inputs;
  return 1;
}

uint64_t SentInputCount() {
  WindowManager& wm = Manager();
  std::lock_guard lk(wm.m);
  return wm.inputs;
}

}  // namespace win
