/*
 * Turns a kind and a name into a per-user file path, and waits on an object by alternating a
 * non-blocking try with a blocking call. The try alone decides success, so a wake-up that finds
 * the object already taken just leads to another round.
 */
#include "platform/win/NamedObject.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/rtl/Clock.h"

namespace win::detail {

namespace {

std::string Folder() {
  if (const char* dir = std::getenv("ORV_NAMED_OBJECTS_DIR"); dir && *dir) return dir;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Keeps names readable in the folder; anything outside [A-Za-z0-9._-] is %XX.
std::string Encode(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  // The cut name has 160 + 1 + 16 = 177 characters. The hash covers the whole original name, so
  // long names with the same beginning still differ, and "~" is never left unescaped in an uncut
  // name.
  if (out.size() > 180) {  // file names stop at 255 bytes
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    out = out.substr(0, 160) + "~" + hash;
  }
  return out;
}

}  // namespace

std::string NamedObjectPath(const std::string& kind, const std::string& name) {
  return Folder() + "/orv-" + std::to_string(getuid()) + "." + kind + "." + Encode(name);
}

bool ClockWait(uint32_t ms, const std::function<bool()>& tryOnce,
               const std::function<void(uint32_t)>& blockReal) {
  // Trying before looking at ms makes a zero timeout a plain poll.
  if (tryOnce()) return true;
  if (ms == 0) return false;
  rtl::IClock& clock = rtl::Clock();
  if (auto* virt = dynamic_cast<rtl::VirtualClock*>(&clock)) {
    // These two live only for this call and guard no shared data.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lk(m);
    return virt->WaitFor(lk, cv, ms, tryOnce);
  }
  const uint64_t start = clock.TickCount64();
  for (;;) {
    uint32_t left = rtl::INFINITE_WAIT;
    if (ms != rtl::INFINITE_WAIT) {
      uint64_t spent = clock.TickCount64() - start;
      if (spent >= ms) return tryOnce();
      // With ms 100 and 30 already spent, the next block gets 70, so repeated wake-ups cannot
      // stretch the limit.
      left = uint32_t(ms - spent);
    }
    blockReal(left);
    if (tryOnce()) return true;
  }
}

}  // namespace win::detail
