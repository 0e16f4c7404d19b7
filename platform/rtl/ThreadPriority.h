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

}  // namespace rtl
