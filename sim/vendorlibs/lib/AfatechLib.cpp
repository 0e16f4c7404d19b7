// The simulated Afatech extension libraries (AF15BDAEX, AF05BDAEX, TTAF9005),
// one source built under each name with its entry prefix (AF_PREFIX). Results
// are non-zero for success. The device-information record is 32 bytes; its
// first 16-bit value (little-endian) is the control's value "deviceInfo"
// (default 0x0200). The PID filter holds at most 32 PIDs.
#include <cstdint>
#include <vector>

#include "sim/vendorlibs/lib/LibraryState.h"

#define AF_CAT2(a, b) a##b
#define AF_CAT(a, b) AF_CAT2(a, b)
#define AF_ENTRY(name) AF_CAT(AF_PREFIX, name)
#define AF_STR2(x) #x
#define AF_STR(x) AF_STR2(x)
#define AF_NAME(name) AF_STR(AF_ENTRY(name))

namespace {
using sim::vendorlibs::State;
constexpr int32_t kMaxPids = 32;
constexpr size_t kInfoSize = 32;
}  // namespace

SIM_EXPORT int32_t AF_ENTRY(init)() { return int32_t(State().Call(AF_NAME(init), {}, {}, 1)); }

SIM_EXPORT int32_t AF_ENTRY(exit)() { return int32_t(State().Call(AF_NAME(exit), {}, {}, 1)); }

SIM_EXPORT int32_t AF_ENTRY(SetPidFilter)(int32_t on) {
  return int32_t(State().Call(AF_NAME(SetPidFilter), {on}, {}, 1));
}

SIM_EXPORT int32_t AF_ENTRY(SetPidMap)(int32_t count, const uint16_t* pids) {
  const bool valid = count >= 0 && count <= kMaxPids && (pids || count == 0);
  std::vector<uint16_t> map;
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; valid && i < count; ++i) {
    map.push_back(pids[i]);
    bytes.push_back(uint8_t(pids[i]));
    bytes.push_back(uint8_t(pids[i] >> 8));
  }
  int32_t result = int32_t(State().Call(AF_NAME(SetPidMap), {count}, std::move(bytes), valid ? 1 : 0));
  if (result != 0 && !State().World().PidMap(map)) result = 0;
  return result;
}

SIM_EXPORT int32_t AF_ENTRY(SetBandWidth)(int32_t mhz) {
  const int32_t result = int32_t(State().Call(AF_NAME(SetBandWidth), {mhz}, {}, 1));
  if (result != 0 && mhz > 0) State().World().Bandwidth(uint32_t(mhz));
  return result;
}

SIM_EXPORT int32_t AF_ENTRY(GetDeviceInfo)(uint8_t* info) {
  const int32_t result = int32_t(State().Call(AF_NAME(GetDeviceInfo), {}, {}, info ? 1 : 0));
  if (result != 0 && info) {
    const auto word = uint16_t(State().Value("deviceInfo", 0x0200));
    for (size_t i = 0; i < kInfoSize; ++i) info[i] = 0;
    info[0] = uint8_t(word);
    info[1] = uint8_t(word >> 8);
  }
  return result;
}
