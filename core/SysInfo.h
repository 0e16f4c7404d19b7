#pragma once
// What the program asks of the system: its version test, processor affinity,
// the power-state request, file versions and the default recording folder.
#include <cstdint>
#include <string>

namespace core {

// The system the program is told it runs on (win::GetSystemVersion) is Vista
// or later: major version above 5.
bool IsVistaOrLater();

// With allowAll: the process may run on the processors of mask (bits 0 to 31)
// that the system has; an empty intersection changes nothing. Without: the
// first processor only. True when the process affinity changed.
bool SetCpuAffinity(bool allowAll, uint32_t mask);

// The system's "keep running" request. The platform has no such entry, so
// nothing is requested and the result is 0, as when the entry is missing.
uint32_t SetExecutionState(uint32_t flags);

struct TFileVersionText {
  int32_t packed = 0;        // major * 256 + minor
  std::string buildText;     // "." build, plus " (beta)" for a pre-release
  std::string versionText;   // "major.minor.release"; "-1" for a missing file
};
TFileVersionText GetFileVersionText(const std::string& fileName);

// The user's video folder, else the documents folder (when it exists), with a
// trailing '/'; otherwise "Capture/" in the configuration folder, made when
// missing; empty when that fails too.
std::string GetCaptureFolder();

}  // namespace core
