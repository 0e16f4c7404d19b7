#pragma once
// Where named cross-process objects live and how their names map to files,
// plus the clock-aware wait that named mutexes and events share.
#include <cstdint>
#include <functional>
#include <string>

namespace win::detail {

// File for a named object of a kind ("shm", "mutex", "event"); the folder is
// ORV_NAMED_OBJECTS_DIR, else /dev/shm, else the temp folder.
std::string NamedObjectPath(const std::string& kind, const std::string& name);

// Waits until tryOnce() holds or ms of process-clock time pass (INFINITE_WAIT:
// no limit). On the real clock blockReal(leftMs) blocks on the real object in
// between; on a virtual clock the wait polls and follows virtual time.
bool ClockWait(uint32_t ms, const std::function<bool()>& tryOnce,
               const std::function<void(uint32_t)>& blockReal);

}  // namespace win::detail
