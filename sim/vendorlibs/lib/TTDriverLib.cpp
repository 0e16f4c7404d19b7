// The simulated TechnoTrend driver library (ttBdaDrvApi_Dll). A device is
// opened by its hardware index, the pin medium id of its tuner filter; its
// handle addresses DiSEqC, antenna power and the CI slot. Statuses: 0 success.
//
// The CI callback record is in TTCallbacks.h. Events fired through the
// control, on the library's own thread:
//   "SlotStatus" args {slot, status}, texts {CAM name}
//   "DisplayString" args {slot}, texts {text}
//   "DisplayMenu" / "DisplayList" args {slot}, texts {strings}; the buffer
//       holds each string with its zero byte
//   "InputRequest" args {slot, blind, answer length}
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/vendorlibs/TTCallbacks.h"
#include "sim/vendorlibs/lib/LibraryState.h"

namespace {

using sim::vendorlibs::State;

using sim::vendorlibs::TTCallbackPair;
using CallbackRecord = sim::vendorlibs::TTCallbackRecord;
using SlotInfo = sim::vendorlibs::TTSlotInfo;

// One opened device. The callbacks count only while ciOpen is true; closing the CI leaves the old
// record in place.
struct Device {
  uint32_t hardwareIndex = 0;
  bool ciOpen = false;
  CallbackRecord callbacks{};
};

// Guards devices and nextHandle. It is held just for short map accesses, not while callbacks run.
std::mutex devicesLock;
// Held while callbacks run (taken before devicesLock), so a closed CI is called no more once bdaapiCloseCI returns.
std::mutex callbackLock;
std::map<intptr_t, Device> devices;
// Handles only count up, so a closed handle is not given out again and stays unknown.
intptr_t nextHandle = 0x100;

// Copies the device out, so the caller can go on without the lock. When the handle is unknown, out
// is left untouched.
bool FindDevice(intptr_t handle, Device& out) {
  std::lock_guard lk(devicesLock);
  auto it = devices.find(handle);
  if (it == devices.end()) return false;
  out = it->second;
  return true;
}

// A call on a device handle: the scripted status, else 0 for a known handle
// and valid arguments. d receives the device.
int32_t DeviceCall(const char* entry, intptr_t handle, std::vector<int64_t> args, std::vector<uint8_t> bytes,
                   Device& d, bool valid = true) {
  // The lookup does not depend on the script. A scripted 0 on an unknown handle still returns 0,
  // with d keeping its default values.
  const bool known = FindDevice(handle, d);
  return int32_t(State().Call(entry, std::move(args), std::move(bytes), known && valid ? 0 : 1));
}

// Runs change on the stored device under devicesLock, so change must not call anything that takes
// that lock. A handle that has gone in the meantime is ignored.
template <class F>
void ChangeDevice(intptr_t handle, F change) {
  std::lock_guard lk(devicesLock);
  if (auto it = devices.find(handle); it != devices.end()) change(it->second);
}

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  if (!p) return {};
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

// Fired events call the record of every device with an open CI.
void FireEvent(const std::string& event, const std::vector<int64_t>& args, const std::vector<std::string>& texts) {
  // Held until the last callback returns. A callback must therefore not call bdaapiCloseCI, which
  // needs this same lock on the same thread.
  std::lock_guard calling(callbackLock);
  std::vector<CallbackRecord> targets;
  {
    // The records are copied so that devicesLock is free during the callbacks, which may then use
    // entries that look up a device.
    std::lock_guard lk(devicesLock);
    for (const auto& [h, d] : devices)
      if (d.ciOpen) targets.push_back(d.callbacks);
  }
  // Arguments missing from the event count as 0, so an event fired without any addresses slot 0.
  const auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  const std::string text = texts.empty() ? "" : texts[0];
  for (const CallbackRecord& r : targets) {
    // Each event has a fixed place in the record: 0, 2, 3, 4 or 6. The stored function is cast to
    // the signature of that event, and an empty place is skipped. Other event names do nothing.
    if (event == "SlotStatus") {
      auto fn = reinterpret_cast<void (*)(void*, uint8_t, uint8_t, const SlotInfo*)>(r.pairs[0].function);
      // The name points into the local text, so the info is valid only during the callback.
      // Without texts the callback gets null instead.
      const SlotInfo info{uintptr_t(arg(0)), text.c_str()};
      if (fn) fn(r.pairs[0].context, uint8_t(arg(0)), uint8_t(arg(1)), texts.empty() ? nullptr : &info);
    } else if (event == "DisplayString") {
      auto fn = reinterpret_cast<void (*)(void*, uint8_t, const char*, uint16_t)>(r.pairs[2].function);
      if (fn) fn(r.pairs[2].context, uint8_t(arg(0)), text.data(), uint16_t(text.size()));
    } else if (event == "DisplayMenu" || event == "DisplayList") {
      const TTCallbackPair& p = r.pairs[event == "DisplayMenu" ? 3 : 4];
      auto fn = reinterpret_cast<void (*)(void*, uint8_t, uint16_t, const char*, uint16_t)>(p.function);
      std::string buffer;
      // The texts "A" and "BC" give a 5-byte buffer, A 0 B C 0, passed with a count of 2.
      for (const auto& s : texts) buffer.append(s).push_back('\0');
      if (fn) fn(p.context, uint8_t(arg(0)), uint16_t(texts.size()), buffer.data(), uint16_t(buffer.size()));
    } else if (event == "InputRequest") {
      auto fn = reinterpret_cast<void (*)(void*, uint8_t, uint8_t, uint8_t, uint32_t)>(r.pairs[6].function);
      if (fn) fn(r.pairs[6].context, uint8_t(arg(0)), uint8_t(arg(1)), uint8_t(arg(2)), 0);
    }
  }
}

// Registers the handler while the library is being loaded. State() builds its object on first use,
// so this works whatever the initialisation order. Once is enough, because Reset keeps the
// handler.
[[maybe_unused]] const bool registered = [] {
  State().OnEvent(FireEvent);
  return true;
}();

}  // namespace

SIM_EXPORT intptr_t bdaapiOpenHWIdx(uint32_t deviceType, uint32_t hardwareIndex) {
  // The world is asked before the call is recorded, but a scripted status overrides its answer: a
  // scripted 0 opens a handle even without a tuner, and any other value gives -1.
  const bool reachable = deviceType != 0 && State().World().HasTuner(hardwareIndex);
  if (State().Call("bdaapiOpenHWIdx", {deviceType, hardwareIndex}, {}, reachable ? 0 : 1) != 0) return -1;
  std::lock_guard lk(devicesLock);
  const intptr_t handle = nextHandle++;
  // Indexing creates the entry with its CI closed.
  devices[handle].hardwareIndex = hardwareIndex;
  return handle;
}

SIM_EXPORT int32_t bdaapiClose(intptr_t handle) {
  Device d;
  const int32_t status = DeviceCall("bdaapiClose", handle, {handle}, {}, d);
  // With a failing status, scripted or not, the device stays open and its handle remains usable.
  if (status == 0) {
    std::lock_guard lk(devicesLock);
    devices.erase(handle);
  }
  return status;
}

SIM_EXPORT int32_t bdaapiSetDiSEqCMsg(intptr_t handle, const uint8_t* data, uint8_t length, uint8_t repeat,
                                      uint8_t toneBurst, uint8_t last) {
  Device d;
  int32_t status = DeviceCall("bdaapiSetDiSEqCMsg", handle, {handle, length, repeat, toneBurst, last},
                              Bytes(data, length), d, data || length == 0);
  // The world sees the message only after status 0, whether scripted or not, and its refusal turns
  // the result into 2.
  if (status == 0 && !State().World().Diseqc(d.hardwareIndex, data, length, toneBurst)) status = 2;
  return status;
}

SIM_EXPORT int32_t bdaapiSetDVBTAntPwr(intptr_t handle, int32_t on) {
  Device d;
  int32_t status = DeviceCall("bdaapiSetDVBTAntPwr", handle, {handle, on}, {}, d);
  // Same order as for DiSEqC: the world is asked only after status 0, and a refusal gives 2.
  if (status == 0 && !State().World().AntennaPower(d.hardwareIndex, on != 0)) status = 2;
  return status;
}

SIM_EXPORT int32_t bdaapiOpenCI(intptr_t handle, CallbackRecord callbacks) {
  Device d;
  const int32_t status = DeviceCall("bdaapiOpenCI", handle, {handle}, {}, d);
  // The record is stored by value. Opening again simply replaces the earlier one, and events fired
  // from then on reach the new callbacks.
  if (status == 0) ChangeDevice(handle, [&](Device& device) {
    device.ciOpen = true;
    device.callbacks = callbacks;
  });
  return status;
}

SIM_EXPORT int32_t bdaapiCloseCI(intptr_t handle) {
  Device d;
  const int32_t status = DeviceCall("bdaapiCloseCI", handle, {handle}, {}, d);
  if (status == 0) {
    // Waits for an event being delivered to finish. Taken before the devicesLock inside
    // ChangeDevice, the same order as in FireEvent; the reverse could deadlock the two threads.
    std::lock_guard calling(callbackLock);
    ChangeDevice(handle, [](Device& device) { device.ciOpen = false; });
  }
  return status;
}

SIM_EXPORT int32_t bdaapiCIEnterModuleMenu(intptr_t handle, uint8_t slot) {
  // The handle is recorded but not looked up, so the unscripted status is 0 even for an unknown
  // one. The other CI entries below work the same way.
  return int32_t(State().Call("bdaapiCIEnterModuleMenu", {handle, slot}, {}, 0));
}

SIM_EXPORT int32_t bdaapiCIMenuAnswer(intptr_t handle, uint8_t slot, uint8_t item) {
  return int32_t(State().Call("bdaapiCIMenuAnswer", {handle, slot, item}, {}, 0));
}

SIM_EXPORT int32_t bdaapiCIAnswer(intptr_t handle, uint8_t slot, const char* text, uint8_t length) {
  // Exactly length bytes are recorded, so the text needs no zero byte at its end.
  return int32_t(State().Call("bdaapiCIAnswer", {handle, slot, length}, Bytes(text, length), 0));
}

SIM_EXPORT int32_t bdaapiCIMultiDecode(intptr_t handle, const uint16_t* sids, int32_t count) {
  std::vector<uint8_t> bytes;
  // At most 256 ids are recorded, low byte first: 0x1234 becomes 34 12. The args still carry the
  // full count, and a null list or a count of 0 or less records no bytes.
  for (int32_t i = 0; sids && i < count && i < 256; ++i) {
    bytes.push_back(uint8_t(sids[i]));
    bytes.push_back(uint8_t(sids[i] >> 8));
  }
  return int32_t(State().Call("bdaapiCIMultiDecode", {handle, count}, std::move(bytes), 0));
}

SIM_EXPORT int32_t bdaapiCIReadPSIFastWithPMT(intptr_t handle, const uint8_t* section, uint16_t length) {
  return int32_t(State().Call("bdaapiCIReadPSIFastWithPMT", {handle, length}, Bytes(section, length), 0));
}

// Entries the program binds and never calls: recorded, and successful.
#define TT_BOUND_ONLY(name) \
  SIM_EXPORT int32_t name(intptr_t handle) { return int32_t(State().Call(#name, {handle}, {}, 0)); }
// Each entry is recorded under its own name, so a scripted answer for that name replaces the 0.
TT_BOUND_ONLY(bdaapiEnumerate)
TT_BOUND_ONLY(bdaapiOpen)
TT_BOUND_ONLY(bdaapiOpenIR)
TT_BOUND_ONLY(bdaapiCloseIR)
TT_BOUND_ONLY(bdaapiSetDVBTAutoOffsetMode)
TT_BOUND_ONLY(bdaapiSetVideoport)
TT_BOUND_ONLY(bdaapiGetDrvVersion)
TT_BOUND_ONLY(bdaapiGetMAC)
TT_BOUND_ONLY(bdaapiGetDeviceIDs)
TT_BOUND_ONLY(bdaapiGetUSBHighspeedMode)
TT_BOUND_ONLY(bdaapiGetDVBTAutoOffsetMode)
TT_BOUND_ONLY(bdaapiGetDVBTAntPwr)
TT_BOUND_ONLY(bdaapiUserEEPROM_Read)
TT_BOUND_ONLY(bdaapiUserEEPROM_Write)
TT_BOUND_ONLY(bdaapiGetHwIdx)
TT_BOUND_ONLY(bdaapiOpenCISlim)
TT_BOUND_ONLY(bdaapiOpenCIWithoutPointer)
TT_BOUND_ONLY(bdaapiSetDrvDemuxFilter)
TT_BOUND_ONLY(bdaapiCIConvertCharBuf)
TT_BOUND_ONLY(bdaapiCIGetSlotStatus)
TT_BOUND_ONLY(bdaapiCIReadDrvDemuxFilterData)
TT_BOUND_ONLY(bdaapiCIReadPSIFast)
TT_BOUND_ONLY(bdaapiCIReadPSIFastDrvDemux)
TT_BOUND_ONLY(bdaapiDelDrvDemuxFilter)
TT_BOUND_ONLY(bdaapiGetDevNameAndFEType)
TT_BOUND_ONLY(bdaapiGetTuneStats)
