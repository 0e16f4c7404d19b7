/*
 * Calls the CI stack library through a table of entry points and routes its callbacks back to a
 * wrapper object. The callbacks carry no wrapper pointer, so the static functions find their
 * target through the shared pointer current. One lock guards that pointer and both handlers:
 * callbacks hold it shared while a handler runs, and changes take it exclusively. Calls into the
 * library take no lock.
 */
#include "hardware/vendorlib/UJacTecBDA.h"

#include <array>
#include <mutex>
#include <shared_mutex>

#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace hardware {
namespace {

// Each value is the position of its name in kJacTecEntryNames and is passed as the index to lib_,
// so both lists must keep one order. SetPinCode is 5 and picks "CIStack_SetPinCode".
enum JacTecEntry {
  Initialize, GetSlotStatus, EnterMainMenu, EnterSubMenu, ExitMenu, SetPinCode, SetNormalInput, SetPMT, SetAllPMT,
  SetAllPMTProgNum, ReSetPMT, SetUTCTime, RequestSCStatus, ReIniCAM, TsOutToCAM, TimerProcess, ExitCI,
};
constexpr std::array<const char*, 17> kJacTecEntryNames = {
    "CIStack_Initialize", "CIStack_GetSlotStatus", "CIStack_EnterMainMenu", "CIStack_EnterSubMenu",
    "CIStack_ExitMenu", "CIStack_SetPinCode", "CIStack_SetNormalInput", "CIStack_SetPMT", "CIStack_SetAllPMT",
    "CIStack_SetAllPMT_ProgNum", "CIStack_ReSetPMT", "CIStack_SetUTC_time", "CIStack_RequestSCStatus",
    "CIStack_ReIniCAM", "CIStack_TsOutToCAM", "CIStack_TimerProcess", "CIStack_ExitCI",
};
// ExitCI is 16, so 17 names are needed. This compares the count, not the order.
static_assert(kJacTecEntryNames.size() == ExitCI + 1);
constexpr int32_t kMissing = -1;

using TJacTecInitialize = int32_t (*)(bda::CIStackNotifyFn, bda::CIStackTimerFn, void*, int32_t);
using TNone = int32_t (*)();
using TInt = int32_t (*)(int32_t);
using TSetAll = int32_t (*)(const uint8_t*, int32_t, const uint16_t*, int32_t);
using TStatus = int32_t (*)(int32_t, uint8_t*, int32_t);

// CurrentJacTec. Forwarders hold the lock shared while they call through it,
// so a wrapper stops being current only once no call through it runs.
std::shared_mutex currentLock;
TJacTecBDA* current = nullptr;

}  // namespace

TJacTecBDA::TJacTecBDA() {
  const std::string inProgram = rtl::IncludeTrailingPathDelimiter(rtl::ProgramFolder().value_or(".")) + kLibrary;
  lib_.Load({inProgram, kLibrary}, kJacTecEntryNames);
  // Published only after loading, so whoever finds this wrapper sees its entries bound. Its
  // handlers are still empty then, and callbacks answer 0 until SetHandlers runs.
  std::unique_lock g(currentLock);
  current = this;
}

TJacTecBDA::~TJacTecBDA() {
  {
    // A later wrapper that became current keeps the library's callbacks.
    std::unique_lock g(currentLock);
    if (current == this) current = nullptr;
  }
  // The lock is already released here, so a callback waiting for it can go on while the library
  // unloads.
  lib_.Unload();
}

// The lock covers only the read of the pointer. The caller must keep the wrapper alive while using
// it.
TJacTecBDA* TJacTecBDA::Current() {
  std::shared_lock g(currentLock);
  return current;
}

// The handler runs with the lock held shared. It must not call SetHandlers or Current, or destroy
// a wrapper, on the same thread, because std::shared_mutex can't be locked again by its holder.
int32_t TJacTecBDA::NotifyFunction(uint16_t event, const uint8_t* data, uint16_t length) {
  std::shared_lock g(currentLock);
  return current && current->onNotify_ ? current->onNotify_(event, data, length) : 0;
}

int32_t TJacTecBDA::TimerFunction(uint32_t a, uint32_t b) {
  std::shared_lock g(currentLock);
  return current && current->onTimerRequest_ ? current->onTimerRequest_(a, b) : 0;
}

void TJacTecBDA::SetHandlers(TNotify notify, TTimerRequest timerRequest) {
  std::unique_lock g(currentLock);
  onNotify_ = std::move(notify);
  onTimerRequest_ = std::move(timerRequest);
}

int32_t TJacTecBDA::Initialize(void* context) {
  auto fn = lib_.EntryAs<TJacTecInitialize>(JacTecEntry::Initialize);
  // No lock is held here, so a callback made during the call can still take it.
  return fn ? fn(&NotifyFunction, &TimerFunction, context, 0) : kMissing;
}

int32_t TJacTecBDA::TsOutToCAM(int32_t on) {
  auto fn = lib_.EntryAs<TInt>(JacTecEntry::TsOutToCAM);
  return fn ? fn(on) : kMissing;
}

int32_t TJacTecBDA::EnterMainMenu(int32_t slot) {
  auto fn = lib_.EntryAs<TInt>(JacTecEntry::EnterMainMenu);
  return fn ? fn(slot) : kMissing;
}

int32_t TJacTecBDA::ExitMenu() {
  auto fn = lib_.EntryAs<TNone>(JacTecEntry::ExitMenu);
  return fn ? fn() : kMissing;
}

int32_t TJacTecBDA::SetAllPMTProgNum(const uint8_t* caPmts, int32_t count, const uint16_t* programs,
                                     int32_t programCount) {
  auto fn = lib_.EntryAs<TSetAll>(JacTecEntry::SetAllPMTProgNum);
  return fn ? fn(caPmts, count, programs, programCount) : kMissing;
}

int32_t TJacTecBDA::RequestSCStatus(int32_t slot, std::span<uint8_t> buffer) {
  auto fn = lib_.EntryAs<TStatus>(JacTecEntry::RequestSCStatus);
  return fn ? fn(slot, buffer.data(), int32_t(buffer.size())) : kMissing;
}

int32_t TJacTecBDA::TimerProcess() {
  auto fn = lib_.EntryAs<TNone>(JacTecEntry::TimerProcess);
  return fn ? fn() : kMissing;
}

int32_t TJacTecBDA::ExitCI() {
  auto fn = lib_.EntryAs<TNone>(JacTecEntry::ExitCI);
  return fn ? fn() : kMissing;
}

}  // namespace hardware
