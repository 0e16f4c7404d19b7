/*
 * Keeps a pthread mutex inside a shared memory block and turns its return codes into wait results.
 * Opening a fresh block runs InitMutex on it; Acquire gives ClockWait a try step and a blocking
 * step that write the same result code, which is judged once the wait ends. Release must come from
 * the owning thread.
 */
#include "platform/win/NamedMutex.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "platform/win/NamedObject.h"

// A robust, recursive, process-shared pthread mutex in a shared block: the
// kernel marks it owner-dead when the holder's process ends.

namespace win {

namespace {

pthread_mutex_t* Handle(const TSharedMemory& shm) { return static_cast<pthread_mutex_t*>(shm.Data()); }

void InitMutex(void* at) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(static_cast<pthread_mutex_t*>(at), &attr);
  pthread_mutexattr_destroy(&attr);
}

// pthread_mutex_timedlock wants an absolute realtime deadline. With 1500 ms at 10.7 s, the sums
// give 11 s and 1200000000 ns, carried to 12.2 s.
timespec RealDeadline(uint32_t ms) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += long(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

bool TNamedMutex::Open(const std::string& name) {
  return shm_.Open(name, sizeof(pthread_mutex_t), TSharedMemory::TMode::CreateOrOpen, InitMutex, "mutex");
}

TWaitResult TNamedMutex::Acquire(uint32_t ms) {
  if (!IsOpen()) return TWaitResult::Failed;
  pthread_mutex_t* m = Handle(shm_);
  int rc = EBUSY;
  auto owned = [&] { return rc == 0 || rc == EOWNERDEAD; };
  auto tryOnce = [&] {
    // Once the blocking step has taken the recursive mutex, another trylock would add a second
    // level of ownership and lose EOWNERDEAD.
    if (!owned()) rc = pthread_mutex_trylock(m);
    return owned() || rc == ENOTRECOVERABLE;
  };
  auto block = [&](uint32_t left) {
    if (left == rtl::INFINITE_WAIT) {
      rc = pthread_mutex_lock(m);
    } else {
      timespec until = RealDeadline(left);
      rc = pthread_mutex_timedlock(m, &until);
    }
  };
  detail::ClockWait(ms, tryOnce, block);
  if (rc == EOWNERDEAD) {
    // Without this call, the next unlock would make the mutex permanently unusable.
    pthread_mutex_consistent(m);
    return TWaitResult::Abandoned;
  }
  if (rc == 0) return TWaitResult::Signaled;
  return rc == EBUSY || rc == ETIMEDOUT ? TWaitResult::Timeout : TWaitResult::Failed;
}

bool TNamedMutex::Release() { return IsOpen() && pthread_mutex_unlock(Handle(shm_)) == 0; }

}  // namespace win
