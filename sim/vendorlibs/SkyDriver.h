#pragma once
// The simulated SkyStar2 kernel driver behind every copy of the simulated
// SkyDLL: one per process, shared by all copies as the real driver is. It
// holds the adapter list, per adapter the tuner block, the filtered stream's
// PID list, registers and the rings the program reads. Every copy of SkyDLL
// exports kSkyDriverEntry handing out this control; the calls each copy took
// are recorded by that copy's own ILibraryControl.
//
// Ring: a 4096-byte header (read offset u32 at +0, written by the reader;
// write offset at +8; ring size at +20) followed by the data. The driver keeps
// one byte free, so equal offsets mean empty; what does not fit is dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/Library.h"
#include "sim/vendorlibs/VendorLibControl.h"

namespace sim::vendorlibs {

inline constexpr char kSkyDriverEntry[] = "SimSkyDriverControl";

struct SkyAdapterSpec {
  uint32_t key = 0;
  std::array<uint8_t, 6> mac{};
  uint32_t kind = 0;            // 1 cable, 2 terrestrial, 3 ATSC, other satellite
  uint32_t needsPidFilter = 0;  // the record's filtering word
  std::u16string name;
};

class ISkyDriver {
public:
  // No adapters, the default ring size, a working list, no world, no streams.
  virtual void Reset() = 0;
  virtual void SetAdapters(std::vector<SkyAdapterSpec> adapters) = 0;
  // The failure switch of SkyGetListOfAvailAdapters.
  virtual void SetListFails(bool fails) = 0;
  // Data bytes of the rings opened from now on.
  virtual void SetRingSize(uint32_t bytes) = 0;
  // Not owned; null detaches.
  virtual void SetWorld(IWorldHook* world) = 0;
  // Stream bytes as the card receives them: into the open stream's ring while
  // streaming (the filtered stream keeps only its PIDs). Returns the bytes stored.
  virtual size_t Receive(uint32_t adapter, const uint8_t* data, size_t length) = 0;
  virtual std::vector<uint16_t> FilteredPids(uint32_t adapter) = 0;
  virtual std::vector<uint8_t> TunerBlock(uint32_t adapter) = 0;  // as last set
  virtual uint32_t OpenStreamSet(uint32_t adapter) = 0;           // 0: none open
  virtual bool Streaming(uint32_t adapter) = 0;
  virtual uint32_t Register(uint32_t adapter, uint32_t number) = 0;
  virtual uint64_t Dropped(uint32_t adapter) = 0;  // bytes a full ring refused

protected:
  ~ISkyDriver() = default;
};

// Null when the module is no simulated SkyDLL.
inline ISkyDriver* SkyDriverOf(win::HMODULE module) {
  auto control = win::GetProcAddressAs<ISkyDriver* (*)()>(module, kSkyDriverEntry);
  return control ? control() : nullptr;
}

}  // namespace sim::vendorlibs
