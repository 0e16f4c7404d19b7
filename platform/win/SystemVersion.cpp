/*
 * Holds one process-wide version, copied in and out under a lock so no reader sees it
 * half-written.
 */
#include "platform/win/SystemVersion.h"

#include <mutex>

namespace win {

namespace {
std::mutex gLock;
TSystemVersion gVersion;  // guarded by gLock
}  // namespace

TSystemVersion GetSystemVersion() {
  std::lock_guard lock(gLock);
  return gVersion;
}

void SetSystemVersion(const TSystemVersion& version) {
  std::lock_guard lock(gLock);
  gVersion = version;
}

}  // namespace win
