// The simulated SkyStar2 driver library (SkyDLL). Every copy records its own
// calls and scripted answers; all copies drive the one simulated driver
// (SkyDriver.h), which the copy's SimSkyDriverControl hands out. Statuses: 0
// success. Each call is recorded with its handle and block size as args and
// the block it was given as bytes.
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/vendorlibs/lib/LibraryState.h"
#include "sim/vendorlibs/lib/SkyDriverImpl.h"

namespace {

using sim::vendorlibs::SkyDriverInstance;
using sim::vendorlibs::State;

constexpr int64_t kUnscripted = std::numeric_limits<int64_t>::min();

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  if (!p) return {};
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

// The scripted status of the call, else what the driver makes of it.
template <class Op>
int32_t Recorded(const char* entry, std::vector<int64_t> args, std::vector<uint8_t> bytes, Op op) {
  const int64_t scripted = State().Call(entry, std::move(args), std::move(bytes), kUnscripted);
  return scripted == kUnscripted ? op() : int32_t(scripted);
}

}  // namespace

#define SKY_BLOCK_ENTRY(name, op, type)                                                              \
  SIM_EXPORT int32_t name(uint32_t handle, type block, uint32_t size) {                              \
    return Recorded(#name, {handle, size}, Bytes(block, block ? size : 0),                           \
                    [&] { return SkyDriverInstance().op(handle, block, size); });                   \
  }
SKY_BLOCK_ENTRY(SkyAdapterTunerSet, TunerSet, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterTunerGet, TunerGet, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterGetTunerCapabilities, Capabilities, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterMacAddressGet, MacAddress, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterOpenStreams, OpenStreams, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterCloseStreams, CloseStreams, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterMaskPidSet, MaskPidSet, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterMaskPidGetExtra, PidListGet, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterMaskPidSetExtra, PidListSet, uint8_t*)
SKY_BLOCK_ENTRY(SysDriverHwRegisterGet, RegisterGet, uint8_t*)
SKY_BLOCK_ENTRY(SysDriverHwRegisterSet, RegisterSet, uint8_t*)
SKY_BLOCK_ENTRY(SkyAdapterSendDiSEqCCommand, Diseqc, uint8_t*)

SIM_EXPORT int32_t SkyAdapterStreamingStart(uint32_t handle, uint8_t* block, uint32_t size) {
  return Recorded("SkyAdapterStreamingStart", {handle, size}, Bytes(block, block ? size : 0),
                  [&] { return SkyDriverInstance().Streaming(handle, block, size, true); });
}

SIM_EXPORT int32_t SkyAdapterStreamingStop(uint32_t handle, uint8_t* block, uint32_t size) {
  return Recorded("SkyAdapterStreamingStop", {handle, size}, Bytes(block, block ? size : 0),
                  [&] { return SkyDriverInstance().Streaming(handle, block, size, false); });
}

SIM_EXPORT int32_t SkyOpen(uint32_t zero, uint32_t* key, uint32_t flags, uint32_t zero2) {
  return Recorded("SkyOpen", {zero, key ? *key : -1, flags, zero2}, {},
                  [&] { return SkyDriverInstance().FindAdapter(key) >= 0 ? 0 : 1; });
}

SIM_EXPORT int32_t SkyClose(uint32_t flags) {
  return Recorded("SkyClose", {flags}, {}, [] { return 0; });
}

SIM_EXPORT int32_t SkyGetListOfAvailAdapters(uint8_t* list, uint32_t size, uint32_t* count, int32_t last) {
  return Recorded("SkyGetListOfAvailAdapters", {size, count ? *count : -1, last}, {},
                  [&] { return SkyDriverInstance().ListAdapters(list, size, count); });
}

SIM_EXPORT int32_t SkyAdapterGetHandle(uint32_t* key, uint32_t* handle) {
  return Recorded("SkyAdapterGetHandle", {key ? *key : -1}, {}, [&] {
    const int32_t adapter = SkyDriverInstance().FindAdapter(key);
    if (adapter < 0 || !handle) return 1;
    *handle = uint32_t(adapter);
    return 0;
  });
}

SIM_EXPORT int32_t SkyAdapterGetRing3QueueAddr(uint32_t handle, uint32_t stream, void** address) {
  return Recorded("SkyAdapterGetRing3QueueAddr", {handle, stream}, {},
                  [&] { return SkyDriverInstance().RingAddress(handle, stream, address); });
}

SIM_EXPORT sim::vendorlibs::ISkyDriver* SimSkyDriverControl() { return &sim::vendorlibs::SkyDriverControl(); }

// Every entry has exactly the type the program calls it through (a call
// through another function type is undefined, and the sanitizers say so).
// Entries the program binds and never calls: recorded, and successful.
#define SKY_BOUND_ONLY(name) \
  SIM_EXPORT int32_t name(uint32_t handle) { return int32_t(State().Call(#name, {handle}, {}, 0)); }
SKY_BOUND_ONLY(SkyAdapterPidsMacAddrGet)
SKY_BOUND_ONLY(SkyAdapterPidsMacAddrSet)
SKY_BOUND_ONLY(SkyGetNumAvailAdapters)
SKY_BOUND_ONLY(SkyAdapterGetPerformInfo)
SKY_BOUND_ONLY(SkyAdapterLockGetAuthorization)
SKY_BOUND_ONLY(SkyAdapterGetPciIoBaseAddress)
SKY_BOUND_ONLY(SkyAdapterGetPciInfo)
SKY_BOUND_ONLY(SkyAdapterMacAddressSet)
SKY_BOUND_ONLY(SkyAdapterSetSurpriseRemoval)
SKY_BOUND_ONLY(SkyAdapterTunerLock)
SKY_BOUND_ONLY(SkyAdapterTunerUnLock)
