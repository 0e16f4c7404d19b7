// The simulated KNC One control library (KNCBDACTRL). Devices are addressed
// by index; results are non-zero for success. Values the control sets:
// "ready" (KNCBDA_CI_IsReady, default 1); strings "name" (the CAM's name).
//
// KNCBDA_CI_Enable and KNCBDA_HW_Enable record {index, filter given, filter
// address}, so a caller can tell which of its filters it handed over.
//
// Events fired through the control, on the library's own thread, to every
// device whose CI is enabled (a text not given is passed as null):
//   "CiState" args {slot, state}, texts {message}
//   "OpenDisplay" args {slot}
//   "CiMenu" args {slot, count}, texts {title, subtitle, bottom}
//   "MenuChoice" args {slot, index}, texts {text}
//   "CiRequest" args {slot, blind, answer length}, texts {prompt}
//   "CiCloseDisplay" args {slot, delay}
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bda/VendorCiLibraries.h"
#include "sim/vendorlibs/lib/LibraryState.h"

namespace {

using sim::vendorlibs::State;
using Record = bda::KNCCallbackRecord;

// Held while callbacks run, so a disabled CI is called no more once Disable returns.
std::mutex callbackLock;
std::map<int32_t, const Record*> enabled;

int64_t Address(const void* p) { return int64_t(reinterpret_cast<intptr_t>(p)); }

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  if (!p) return {};
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

std::vector<uint8_t> TextBytes(const char* text) { return text ? Bytes(text, std::strlen(text)) : std::vector<uint8_t>{}; }

void FireEvent(const std::string& event, const std::vector<int64_t>& args, const std::vector<std::string>& texts) {
  const auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  const auto text = [&](size_t i) { return i < texts.size() ? texts[i].c_str() : nullptr; };
  const auto slot = uint8_t(arg(0));
  std::lock_guard lk(callbackLock);
  for (const auto& [index, r] : enabled) {
    if (!r) continue;
    if (event == "CiState" && r->OnCiState) r->OnCiState(slot, int32_t(arg(1)), text(0), r->context);
    if (event == "OpenDisplay" && r->OnOpenDisplay) r->OnOpenDisplay(slot, r->context);
    if (event == "CiMenu" && r->OnCiMenu) r->OnCiMenu(slot, text(0), text(1), text(2), int32_t(arg(1)), r->context);
    if (event == "MenuChoice" && r->OnMenuChoice) r->OnMenuChoice(slot, int32_t(arg(1)), text(0), r->context);
    if (event == "CiRequest" && r->OnCiRequest)
      r->OnCiRequest(slot, int32_t(arg(1)), int32_t(arg(2)), text(0), r->context);
    if (event == "CiCloseDisplay" && r->OnCiCloseDisplay) r->OnCiCloseDisplay(slot, int32_t(arg(1)), r->context);
  }
}

[[maybe_unused]] const bool registered = [] {
  State().OnEvent(FireEvent);
  return true;
}();

}  // namespace

SIM_EXPORT int32_t KNCBDA_CI_Enable(int32_t index, void* filter, const Record* callbacks) {
  const int32_t r = int32_t(State().Call("KNCBDA_CI_Enable", {index, int64_t(filter != nullptr), Address(filter)}, {},
                                            callbacks ? 1 : 0));
  if (r != 0) {
    std::lock_guard lk(callbackLock);
    enabled[index] = callbacks;
  }
  return r;
}

SIM_EXPORT int32_t KNCBDA_CI_Disable(int32_t index) {
  {
    std::lock_guard lk(callbackLock);
    enabled.erase(index);
  }
  return int32_t(State().Call("KNCBDA_CI_Disable", {index}, {}, 1));
}

SIM_EXPORT int32_t KNCBDA_CI_IsAvailable(int32_t index) {
  return int32_t(State().Call("KNCBDA_CI_IsAvailable", {index}, {}, 1));
}

SIM_EXPORT int32_t KNCBDA_CI_IsReady(int32_t index) {
  return int32_t(State().Call("KNCBDA_CI_IsReady", {index}, {}, State().Value("ready", 1)));
}

SIM_EXPORT int32_t KNCBDA_CI_HW_Enable(int32_t index, int32_t value) {
  return int32_t(State().Call("KNCBDA_CI_HW_Enable", {index, value}, {}, 1));
}

SIM_EXPORT int32_t KNCBDA_CI_GetName(int32_t index, char* buffer, int32_t size) {
  const auto names = State().Strings("name");
  const int32_t r = int32_t(State().Call("KNCBDA_CI_GetName", {index, size}, {}, names.empty() ? 0 : 1));
  if (r != 0 && buffer && size > 0 && !names.empty()) {
    const size_t n = std::min(names[0].size(), size_t(size - 1));
    std::memcpy(buffer, names[0].data(), n);
    buffer[n] = 0;
  }
  return r;
}

SIM_EXPORT int32_t KNCBDA_CI_SendPMTCommand(int32_t index, const uint8_t* caPmt, int32_t length) {
  const bool valid = caPmt && length > 0 && length <= 4096;
  return int32_t(State().Call("KNCBDA_CI_SendPMTCommand", {index, length}, valid ? Bytes(caPmt, size_t(length)) : std::vector<uint8_t>{},
                              valid ? 1 : 0));
}

SIM_EXPORT int32_t KNCBDA_CI_EnterMenu(int32_t index, uint8_t slot) {
  return int32_t(State().Call("KNCBDA_CI_EnterMenu", {index, slot}, {}, 1));
}

SIM_EXPORT int32_t KNCBDA_CI_SelectMenu(int32_t index, uint8_t slot, uint8_t item) {
  return int32_t(State().Call("KNCBDA_CI_SelectMenu", {index, slot, item}, {}, 1));
}

SIM_EXPORT int32_t KNCBDA_CI_CloseMenu(int32_t index, uint8_t slot) {
  return int32_t(State().Call("KNCBDA_CI_CloseMenu", {index, slot}, {}, 1));
}

SIM_EXPORT int32_t KNCBDA_CI_SendMenuAnswer(int32_t index, uint8_t slot, int32_t zero, const char* answer) {
  return int32_t(State().Call("KNCBDA_CI_SendMenuAnswer", {index, slot, zero}, TextBytes(answer), 1));
}

SIM_EXPORT int32_t KNCBDA_HW_DiSEqCWrite(int32_t index, const uint8_t* message, uint8_t length, int32_t zero) {
  int32_t r = int32_t(State().Call("KNCBDA_HW_DiSEqCWrite", {index, length, zero}, Bytes(message, length), message ? 1 : 0));
  if (r != 0 && !State().World().Diseqc(uint32_t(index), message, length, 0)) r = 0;
  return r;
}

SIM_EXPORT int32_t KNCBDA_HW_Enable(int32_t index, void* filter) {
  return int32_t(State().Call("KNCBDA_HW_Enable", {index, int64_t(filter != nullptr), Address(filter)}, {}, 1));
}

// Bound and never called.
#define KNC_BOUND_ONLY(name) \
  SIM_EXPORT int32_t name() { return int32_t(State().Call(#name, {}, {}, 1)); }
KNC_BOUND_ONLY(PCIE_EnumerateMainDevices)
KNC_BOUND_ONLY(PCIE_GetDeviceItem)
KNC_BOUND_ONLY(PCIE_OpenMainDevice)
KNC_BOUND_ONLY(PCIE_CloseMainDevice)
KNC_BOUND_ONLY(PCIE_SwapCAMInput)
