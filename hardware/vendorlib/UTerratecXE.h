#pragma once
// The Afatech extension library of AF9005 and AF9015 USB tuners: their PID
// map and channel bandwidth. Loaded only when its init entry reports the
// device ready.
#include <cstdint>

#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendorlib/UVendorLibrary.h"

namespace hardware {

class TTerratecXE {
public:
  // Only bvAfatech15 and bvAfatech05 have a library.
  explicit TTerratecXE(TBDAVendor vendor);
  ~TTerratecXE();
  TTerratecXE(const TTerratecXE&) = delete;
  TTerratecXE& operator=(const TTerratecXE&) = delete;

  bool Failed() const { return !lib_.Loaded(); }
  // The device passes the whole stream (an AF9015 whose info word is at least 512).
  bool FullStream() const { return fullStream_; }
  // False without library or entry, or when the library refuses the map.
  bool SetPidMap(int32_t count, const uint16_t* pids);
  void SetBandWidth(int32_t mhz);

private:
  TVendorLibrary lib_;
  bool fullStream_ = false;
};

}  // namespace hardware
