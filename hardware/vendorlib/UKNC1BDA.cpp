/*
 * Loads the KNC control library from one path and forwards each operation to its entry by device
 * index. The constructor settles the state: either the library stays loaded with all CI entries
 * bound, or it is unloaded and NotLoaded answers true. After that the methods go through Call,
 * which looks up the entry each time and answers 0 when it is null. A wrapper whose load failed
 * can therefore still be called, and its operations just report failure.
 */
#include "hardware/vendorlib/UKNC1BDA.h"

#include <algorithm>
#include <array>

#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace hardware {
namespace {

// In the order of KNCEntry, whose values index this table. CI_EnterMenu is 7 and picks
// "KNCBDA_CI_EnterMenu".
constexpr std::array<const char*, 18> kKNCEntryNames = {
    "KNCBDA_CI_Enable", "KNCBDA_CI_Disable", "KNCBDA_CI_IsAvailable", "KNCBDA_CI_IsReady", "KNCBDA_CI_HW_Enable",
    "KNCBDA_CI_GetName", "KNCBDA_CI_SendPMTCommand", "KNCBDA_CI_EnterMenu", "KNCBDA_CI_SelectMenu",
    "KNCBDA_CI_CloseMenu", "KNCBDA_CI_SendMenuAnswer", "KNCBDA_HW_DiSEqCWrite", "KNCBDA_HW_Enable",
    "PCIE_EnumerateMainDevices", "PCIE_GetDeviceItem", "PCIE_OpenMainDevice", "PCIE_CloseMainDevice",
    "PCIE_SwapCAMInput",
};
static_assert(kKNCEntryNames.size() == size_t(KNCEntry::PCIE_SwapCAMInput) + 1);
// The entries before HW_DiSEqCWrite, indexes 0 to 10, are required. A new required entry must go
// before it in both lists, an optional one after it.
constexpr size_t kRequired = size_t(KNCEntry::HW_DiSEqCWrite);
constexpr char kSource[] = "TKNC1BDA";

// The library sees filters as untyped pointers.
using TEnable = int32_t (*)(int32_t, void*, const bda::KNCCallbackRecord*);
using TIndex = int32_t (*)(int32_t);
using TIndexValue = int32_t (*)(int32_t, int32_t);
using TGetName = int32_t (*)(int32_t, char*, int32_t);
using TSendPmt = int32_t (*)(int32_t, const uint8_t*, int32_t);
using TSlot = int32_t (*)(int32_t, uint8_t);
using TSelect = int32_t (*)(int32_t, uint8_t, uint8_t);
using TAnswer = int32_t (*)(int32_t, uint8_t, int32_t, const char*);
using TDiSEqC = int32_t (*)(int32_t, const uint8_t*, uint8_t, int32_t);
using THWEnable = int32_t (*)(int32_t, void*);

}  // namespace

TKNC1BDA::TKNC1BDA(core::TBaseLogger* log) {
  core::TBaseLogger& logger = log ? *log : core::GetLog();
  const auto logText = [&](const std::string& text) { logger.LogText(-1, kSource, text); };
  // Without a known program folder the path starts at the current directory.
  const std::string path = rtl::IncludeTrailingPathDelimiter(rtl::ProgramFolder().value_or(".")) + kLibrary;
  logText(path);
  if (!lib_.Load({path}, kKNCEntryNames)) {
    logText("loadlib error");
    return;
  }
  logText("binding functions");
  for (size_t i = 0; i < kRequired; ++i) {
    // Stops at the first required entry that is null. Optional entries are not looked at, so their
    // absence shows only when they are called.
    if (lib_.Entry(i)) continue;
    logText("binding failure");
    // Drops the entries already bound too, so a partly bound library is not left in use.
    lib_.Unload();
    return;
  }
}

int32_t TKNC1BDA::CIEnable(int32_t index, dshow::IBaseFilter* filter, const bda::KNCCallbackRecord* callbacks) {
  // The library receives the address of the IBaseFilter interface, and no reference is added here.
  return Call<TEnable>(KNCEntry::CI_Enable, index, static_cast<void*>(filter), callbacks);
}
int32_t TKNC1BDA::CIDisable(int32_t index) { return Call<TIndex>(KNCEntry::CI_Disable, index); }
int32_t TKNC1BDA::CIIsReady(int32_t index) { return Call<TIndex>(KNCEntry::CI_IsReady, index); }
int32_t TKNC1BDA::CIHWEnable(int32_t index, int32_t value) {
  return Call<TIndexValue>(KNCEntry::CI_HW_Enable, index, value);
}
int32_t TKNC1BDA::CIGetName(int32_t index, char* buffer, int32_t size) {
  return Call<TGetName>(KNCEntry::CI_GetName, index, buffer, size);
}
int32_t TKNC1BDA::CISendPMTCommand(int32_t index, std::span<const uint8_t> caPmt) {
  return Call<TSendPmt>(KNCEntry::CI_SendPMTCommand, index, caPmt.data(), int32_t(caPmt.size()));
}
int32_t TKNC1BDA::CIEnterMenu(int32_t index, uint8_t slot) { return Call<TSlot>(KNCEntry::CI_EnterMenu, index, slot); }
int32_t TKNC1BDA::CISelectMenu(int32_t index, uint8_t slot, uint8_t item) {
  return Call<TSelect>(KNCEntry::CI_SelectMenu, index, slot, item);
}
int32_t TKNC1BDA::CICloseMenu(int32_t index, uint8_t slot) { return Call<TSlot>(KNCEntry::CI_CloseMenu, index, slot); }
int32_t TKNC1BDA::CISendMenuAnswer(int32_t index, uint8_t slot, const char* answer) {
  return Call<TAnswer>(KNCEntry::CI_SendMenuAnswer, index, slot, 0, answer);
}
int32_t TKNC1BDA::HWDiSEqCWrite(int32_t index, const uint8_t* message, uint8_t length) {
  return Call<TDiSEqC>(KNCEntry::HW_DiSEqCWrite, index, message, length, 0);
}
int32_t TKNC1BDA::HWEnable(int32_t index, dshow::IBaseFilter* filter) {
  return Call<THWEnable>(KNCEntry::HW_Enable, index, static_cast<void*>(filter));
}

bool TKNC1BDA::SendDiSEqC(int32_t index, const TDiSEqCStep& step) {
  // Cuts the length to the bytes Payload holds, so the library is not told to read past them. With
  // a Length of 9 and a Payload of 6 bytes, 6 would be sent.
  const auto length = uint8_t(std::min<size_t>(step.Length, step.Payload.size()));
  return HWDiSEqCWrite(index, step.Payload.data(), length) != 0;
}

}  // namespace hardware
