#pragma once
// The FireDTV library (FiresatApi.dll): device handles for the CI slot of
// FireDTV tuners. Its entries carry decorated names. Device handles are 0 when none.
#include <cstdint>
#include <string>

#include "hardware/vendorlib/UVendorLibrary.h"

namespace hardware {

enum class FireEntry {
  FS_Initialize, FS_GetNumberOfBDADevices, FS_OpenBDADeviceHandle, FS_GetDisplayString, FS_CloseDeviceHandle,
  FS_RegisterGeneralNotifications, FS_RegisterNotifications, FS_UnregisterNotifications, FS_CI_Open,
  FS_CI_Close, FS_CI_GetApplicationInfo, FS_CI_EnterMenu, FS_CI_CloseMMI, FS_CI_GetMMIObject,
  FS_CI_SendMenuAnswer, FS_CI_SendEnqAnswer,
  // Bound only.
  FS_GetNumberOfWDMDevices, FS_GetNumberOfDevices, FS_OpenWDMDeviceHandle, FS_OpenDeviceHandle, FS_GetSubunitID,
  FS_IsDeviceAttached, FS_CI_SetPollingIntervall, FS_RemoteControl_Start, FS_RemoteControl_Stop,
  FS_GetFriendlyString, FS_GetApiVersion, FS_GetGUIDString, FS_GetBoardTemperature, FS_GetGUID,
  FS_GetDriverVersion, FS_GetFirmwareVersion, FS_GetFrontendStatus, FS_SetAutoTune, FS_GetDeviceString,
  FS_CI_SendPMT,
};

class TFireDTVBDA {
public:
  static constexpr char kDefaultLibrary[] = "FiresatApi.dll";

  // path empty: the plain name.
  explicit TFireDTVBDA(const std::string& path = "");

  bool IsNotLoaded() const { return !lib_.Loaded(); }
  void* Entry(FireEntry e) const { return lib_.Entry(size_t(e)); }
  // FS_Initialize, when the library has it. Devices are searched only once
  // it has succeeded.
  bool Initialize();
  bool Initialized() const { return initialized_; }
  // The open handle of the first device whose display string is name, or 0;
  // the handles of the others are closed again.
  uint32_t FindFireDTVDevice(const std::string& name);

private:
  TVendorLibrary lib_;
  bool initialized_ = false;
};

// The library path the driver's install folder gives: <InstallFolder>tools\FiresatApi.dll,
// or the plain name when that file is not there; empty when the driver's key is absent.
std::string FindFiresatApi();
// The process-wide binding, loaded from FindFiresatApi's path and initialised on first use.
TFireDTVBDA& GetFireDTVApi();
uint32_t FindFireDTVDevice(const std::string& name);

}  // namespace hardware
