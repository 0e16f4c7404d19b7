#pragma once
// Process identity across processes: a process id with its start time, so a
// recycled id is never taken for the process that used it before.
#include <cstdint>

namespace win {

uint32_t GetCurrentProcessId();
// Start time of the process in clock ticks since boot; 0 when it does not exist.
uint64_t ProcessStartTime(uint32_t pid);
// True while the process runs (zombies count as ended) and, when startTime is
// not 0, it is still the process that started then.
bool IsProcessAlive(uint32_t pid, uint64_t startTime = 0);

}  // namespace win
