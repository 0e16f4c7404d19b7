// The simulated CI stack library of TeVii devices (CI_Stack). Results are 0
// for success. Strings the control sets: "scStatus" (the text
// CIStack_RequestSCStatus fills in). CIStack_SetAllPMT_ProgNum records the
// counts and program numbers as arguments and the passed CA PMT slots (1024
// bytes each) as bytes.
//
// Events fired through the control, on the library's own thread, to the
// functions given to CIStack_Initialize until CIStack_ExitCI:
//   "Notify" args {event}, texts {data}: the data and its length
//   "TimerRequest" args {a, b}
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bda/VendorCiLibraries.h"
#include "sim/vendorlibs/lib/LibraryState.h"

namespace {

using sim::vendorlibs::State;

// Held while callbacks run, so none runs once CIStack_ExitCI returns.
std::mutex callbackLock;
bda::CIStackNotifyFn notifyFn = nullptr;
bda::CIStackTimerFn timerFn = nullptr;

void FireEvent(const std::string& event, const std::vector<int64_t>& args, const std::vector<std::string>& texts) {
  const auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  std::lock_guard lk(callbackLock);
  if (event == "Notify" && notifyFn) {
    const std::string data = texts.empty() ? std::string() : texts[0];
    notifyFn(uint16_t(arg(0)), texts.empty() ? nullptr : reinterpret_cast<const uint8_t*>(data.data()),
             uint16_t(data.size()));
  }
  if (event == "TimerRequest" && timerFn) timerFn(uint32_t(arg(0)), uint32_t(arg(1)));
}

[[maybe_unused]] const bool registered = [] {
  State().OnEvent(FireEvent);
  return true;
}();

}  // namespace

SIM_EXPORT int32_t CIStack_Initialize(bda::CIStackNotifyFn notify, bda::CIStackTimerFn timer, void* context,
                                      int32_t zero) {
  {
    std::lock_guard lk(callbackLock);
    notifyFn = notify;
    timerFn = timer;
  }
  return int32_t(State().Call("CIStack_Initialize", {int64_t(context != nullptr), zero}, {}, 0));
}

SIM_EXPORT int32_t CIStack_ExitCI() {
  {
    std::lock_guard lk(callbackLock);
    notifyFn = nullptr;
    timerFn = nullptr;
  }
  return int32_t(State().Call("CIStack_ExitCI", {}, {}, 0));
}

SIM_EXPORT int32_t CIStack_TsOutToCAM(int32_t on) { return int32_t(State().Call("CIStack_TsOutToCAM", {on}, {}, 0)); }
SIM_EXPORT int32_t CIStack_EnterMainMenu(int32_t slot) {
  return int32_t(State().Call("CIStack_EnterMainMenu", {slot}, {}, 0));
}
SIM_EXPORT int32_t CIStack_ExitMenu() { return int32_t(State().Call("CIStack_ExitMenu", {}, {}, 0)); }
SIM_EXPORT int32_t CIStack_TimerProcess() { return int32_t(State().Call("CIStack_TimerProcess", {}, {}, 0)); }

SIM_EXPORT int32_t CIStack_SetAllPMT_ProgNum(const uint8_t* table, int32_t count, const uint16_t* programs,
                                             int32_t programCount) {
  const bool valid = table && programs && count >= 0 && count <= int32_t(bda::CISTACK_MAX_PMTS) &&
                     programCount == count;
  std::vector<int64_t> args = {count, programCount};
  std::vector<uint8_t> bytes;
  if (valid) {
    for (int32_t i = 0; i < count; ++i) args.push_back(programs[i]);
    bytes.assign(table, table + size_t(count) * bda::CISTACK_PMT_SLOT);
  }
  return int32_t(State().Call("CIStack_SetAllPMT_ProgNum", std::move(args), std::move(bytes), valid ? 0 : 1));
}

SIM_EXPORT int32_t CIStack_RequestSCStatus(int32_t slot, uint8_t* buffer, int32_t size) {
  const auto status = State().Strings("scStatus");
  const int32_t r = int32_t(State().Call("CIStack_RequestSCStatus", {slot, size}, {}, buffer ? 0 : 1));
  if (r == 0 && buffer && size > 0 && !status.empty()) {
    const size_t n = std::min(status[0].size(), size_t(size));  // filled whole, as a full buffer may be
    std::memcpy(buffer, status[0].data(), n);
  }
  return r;
}

// Bound and never called.
#define CISTACK_BOUND_ONLY(name) \
  SIM_EXPORT int32_t name() { return int32_t(State().Call(#name, {}, {}, 0)); }
CISTACK_BOUND_ONLY(CIStack_GetSlotStatus)
CISTACK_BOUND_ONLY(CIStack_EnterSubMenu)
CISTACK_BOUND_ONLY(CIStack_SetPinCode)
CISTACK_BOUND_ONLY(CIStack_SetNormalInput)
CISTACK_BOUND_ONLY(CIStack_SetPMT)
CISTACK_BOUND_ONLY(CIStack_SetAllPMT)
CISTACK_BOUND_ONLY(CIStack_ReSetPMT)
CISTACK_BOUND_ONLY(CIStack_SetUTC_time)
CISTACK_BOUND_ONLY(CIStack_ReIniCAM)
