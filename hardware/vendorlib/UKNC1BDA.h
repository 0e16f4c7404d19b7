#pragma once
// The KNC One control library (KNCBDACTRL.dll): the CI slot, DiSEqC and the
// device set-up of KNC tuners, by device index (the device's Tag). Results
// are non-zero for success; a missing entry answers 0.
#include <cstdint>
#include <span>
#include <string>

#include "core/ULog.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "hardware/vendorlib/UVendorLibrary.h"
#include "platform/bda/VendorCiLibraries.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

enum class KNCEntry {
  CI_Enable, CI_Disable, CI_IsAvailable, CI_IsReady, CI_HW_Enable, CI_GetName, CI_SendPMTCommand, CI_EnterMenu,
  CI_SelectMenu, CI_CloseMenu, CI_SendMenuAnswer,
  // Optional from here on.
  HW_DiSEqCWrite, HW_Enable, PCIE_EnumerateMainDevices, PCIE_GetDeviceItem, PCIE_OpenMainDevice,
  PCIE_CloseMainDevice, PCIE_SwapCAMInput,
};

class TKNC1BDA {
public:
  static constexpr char kLibrary[] = "KNCBDACTRL.dll";

  // Loads the program folder's copy only; unloads again when a required entry
  // is missing. Logs to log, else the process log.
  explicit TKNC1BDA(core::TBaseLogger* log = nullptr);
  TKNC1BDA(const TKNC1BDA&) = delete;
  TKNC1BDA& operator=(const TKNC1BDA&) = delete;

  bool NotLoaded() const { return !lib_.Loaded(); }

  int32_t CIEnable(int32_t index, dshow::IBaseFilter* filter, const bda::KNCCallbackRecord* callbacks);
  int32_t CIDisable(int32_t index);
  int32_t CIIsReady(int32_t index);
  int32_t CIHWEnable(int32_t index, int32_t value);
  int32_t CIGetName(int32_t index, char* buffer, int32_t size);
  int32_t CISendPMTCommand(int32_t index, std::span<const uint8_t> caPmt);
  int32_t CIEnterMenu(int32_t index, uint8_t slot);
  int32_t CISelectMenu(int32_t index, uint8_t slot, uint8_t item);
  int32_t CICloseMenu(int32_t index, uint8_t slot);
  int32_t CISendMenuAnswer(int32_t index, uint8_t slot, const char* answer);
  // The DiSEqC block's message bytes with its length byte.
  int32_t HWDiSEqCWrite(int32_t index, const uint8_t* message, uint8_t length);
  int32_t HWEnable(int32_t index, dshow::IBaseFilter* filter);
  // A DiSEqC command block; its length is held to the block's bytes.
  bool SendDiSEqC(int32_t index, const TDiSEqCStep& step);

private:
  template <class F, class... A>
  int32_t Call(KNCEntry e, A... args) const {
    auto fn = lib_.EntryAs<F>(size_t(e));
    return fn ? fn(args...) : 0;
  }

  TVendorLibrary lib_;
};

}  // namespace hardware
