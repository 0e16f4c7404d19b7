#pragma once
// Thread priorities in the Windows manner, best effort. On Linux a priority is
// a thread's nice value: any thread may lower its own, but raising one again
// needs a privilege, so a change that is refused simply leaves it as it was.
namespace rtl {

enum TThreadPriority { tpLower, tpNormal };

// The kernel's id of the calling thread.
int CurrentThreadId();
// True when the change took effect.
bool SetThreadPriority(int threadId, TThreadPriority priority);

// A Windows thread priority value, -2 (lowest) .. 2 (highest), as a nice
// value: 10, 5, 0, -5, -10 (out-of-range values are clamped).
int NiceForPriority(int level);

enum class TRaiseResult { Raised, AlreadyThere, Refused };
// Raises the calling thread to the level when it runs below it; never lowers
// it. Refused when the system does not permit the raise (no privilege): the
// thread then runs on as it was.
TRaiseResult RaiseCurrentThreadPriority(int level);

}  // namespace rtl
