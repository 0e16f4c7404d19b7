#include "platform/rtl/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace rtl {

int CurrentThreadId() { return int(gettid()); }

bool SetThreadPriority(int threadId, TThreadPriority priority) {
  errno = 0;
  // Linux answers this for the calling thread: "normal" is the caller's own level.
  const int base = getpriority(PRIO_PROCESS, 0);
  if (base == -1 && errno != 0) return false;
  const int nice = priority == tpLower ? base + 1 : base;
  return setpriority(PRIO_PROCESS, id_t(threadId), nice) == 0;
}

}  // namespace rtl
