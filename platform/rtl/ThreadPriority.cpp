#include "platform/rtl/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

int NiceForPriority(int level) { return -5 * std::clamp(level, -2, 2); }

TRaiseResult RaiseCurrentThreadPriority(int level) {
  const id_t self = id_t(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return TRaiseResult::Refused;
  const int wanted = NiceForPriority(level);
  if (now <= wanted) return TRaiseResult::AlreadyThere;  // a lower nice value runs first
  return setpriority(PRIO_PROCESS, self, wanted) == 0 ? TRaiseResult::Raised : TRaiseResult::Refused;
}

}  // namespace rtl
