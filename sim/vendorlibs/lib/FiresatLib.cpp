// The simulated FireDTV library (FiresatApi). Its entries carry decorated C++
// names, so they are reached through the loader's name table only. Devices
// are the control's strings "devices" (display strings, in index order);
// device handles are 32-bit, never 0. Statuses: 0 success.
// SIM_OMIT_ENTRY, when defined, names one decorated entry left out of the table.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/win/Library.h"
#include "sim/vendorlibs/lib/LibraryState.h"

namespace {

using sim::vendorlibs::State;

constexpr uint32_t kFirstHandle = 0x1000;
constexpr size_t kDisplayStringSize = 1024;  // the caller's buffer

std::mutex handlesLock;
std::set<uint32_t> openHandles;

bool IsOpen(uint32_t handle) {
  std::lock_guard lk(handlesLock);
  return openHandles.count(handle) != 0;
}

uint32_t Status(const char* entry, std::vector<int64_t> args, bool ok) {
  return uint32_t(State().Call(entry, std::move(args), {}, ok ? 0 : 1));
}

uint32_t FS_Initialize() { return Status("FS_Initialize", {}, true); }

uint32_t FS_GetNumberOfBDADevices(uint32_t* count) {
  const uint32_t status = Status("FS_GetNumberOfBDADevices", {}, count != nullptr);
  if (status == 0) *count = uint32_t(State().Strings("devices").size());
  return status;
}

uint32_t FS_OpenBDADeviceHandle(uint32_t index, uint32_t* handle) {
  const bool exists = handle && index < State().Strings("devices").size();
  const uint32_t status = Status("FS_OpenBDADeviceHandle", {index}, exists);
  if (status != 0) return status;
  *handle = kFirstHandle + index;
  std::lock_guard lk(handlesLock);
  openHandles.insert(*handle);
  return 0;
}

uint32_t FS_GetDisplayString(uint32_t handle, char* buffer) {
  const uint32_t status = Status("FS_GetDisplayString", {handle}, buffer && IsOpen(handle));
  if (status != 0) return status;
  const auto devices = State().Strings("devices");
  if (handle - kFirstHandle >= devices.size()) return 1;
  const std::string& text = devices[handle - kFirstHandle];
  const size_t n = std::min(text.size(), kDisplayStringSize - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}

uint32_t FS_CloseDeviceHandle(uint32_t handle) {
  const uint32_t status = Status("FS_CloseDeviceHandle", {handle}, IsOpen(handle));
  if (status == 0) {
    std::lock_guard lk(handlesLock);
    openHandles.erase(handle);
  }
  return status;
}

// The CAM-module entries and those bound only: recorded against their handle, successful.
uint32_t Recorded(const char* entry, uint32_t handle) { return Status(entry, {handle}, true); }

#define FS_RECORDED(name) \
  uint32_t name(uint32_t handle) { return Recorded(#name, handle); }
FS_RECORDED(FS_RegisterGeneralNotifications)
FS_RECORDED(FS_RegisterNotifications)
FS_RECORDED(FS_UnregisterNotifications)
FS_RECORDED(FS_CI_Open)
FS_RECORDED(FS_CI_Close)
FS_RECORDED(FS_CI_GetApplicationInfo)
FS_RECORDED(FS_CI_EnterMenu)
FS_RECORDED(FS_CI_CloseMMI)
FS_RECORDED(FS_CI_GetMMIObject)
FS_RECORDED(FS_CI_SendMenuAnswer)
FS_RECORDED(FS_CI_SendEnqAnswer)
FS_RECORDED(FS_BoundOnly)
#undef FS_RECORDED

void* Address(uint32_t (*f)(uint32_t)) { return reinterpret_cast<void*>(f); }

}  // namespace

#ifndef SIM_OMIT_ENTRY
#define SIM_OMIT_ENTRY ""
#endif
#define FS_ROW(decorated, fn) \
  {std::strcmp(decorated, SIM_OMIT_ENTRY) == 0 ? "" : decorated, reinterpret_cast<void*>(fn)}

SIM_EXPORT const win::TProcNameEntry OrvantaProcNames[];
const win::TProcNameEntry OrvantaProcNames[] = {
    FS_ROW("?FS_Initialize@@YAKXZ", &FS_Initialize),
    FS_ROW("?FS_GetNumberOfBDADevices@@YAKPAK@Z", &FS_GetNumberOfBDADevices),
    FS_ROW("?FS_OpenBDADeviceHandle@@YAKKPAK@Z", &FS_OpenBDADeviceHandle),
    FS_ROW("?FS_GetDisplayString@@YAKKPAD@Z", &FS_GetDisplayString),
    FS_ROW("?FS_CloseDeviceHandle@@YAKK@Z", &FS_CloseDeviceHandle),
    FS_ROW("?FS_RegisterGeneralNotifications@@YAKPAUHWND__@@@Z", Address(FS_RegisterGeneralNotifications)),
    FS_ROW("?FS_RegisterNotifications@@YAKKPAUHWND__@@@Z", Address(FS_RegisterNotifications)),
    FS_ROW("?FS_UnregisterNotifications@@YAKK@Z", Address(FS_UnregisterNotifications)),
    FS_ROW("?FS_CI_Open@@YAKK@Z", Address(FS_CI_Open)),
    FS_ROW("?FS_CI_Close@@YAKK@Z", Address(FS_CI_Close)),
    FS_ROW("?FS_CI_GetApplicationInfo@@YAKKPAG0PAE1@Z", Address(FS_CI_GetApplicationInfo)),
    FS_ROW("?FS_CI_EnterMenu@@YAKK@Z", Address(FS_CI_EnterMenu)),
    FS_ROW("?FS_CI_CloseMMI@@YAKK@Z", Address(FS_CI_CloseMMI)),
    FS_ROW("?FS_CI_GetMMIObject@@YAKKPAGPAKPAE@Z", Address(FS_CI_GetMMIObject)),
    FS_ROW("?FS_CI_SendMenuAnswer@@YAKKE@Z", Address(FS_CI_SendMenuAnswer)),
    FS_ROW("?FS_CI_SendEnqAnswer@@YAKKEEPAE@Z", Address(FS_CI_SendEnqAnswer)),
    FS_ROW("?FS_GetNumberOfWDMDevices@@YAKPAK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetNumberOfDevices@@YAKPAK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_OpenWDMDeviceHandle@@YAKKPAK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_OpenDeviceHandle@@YAKKPAK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetSubunitID@@YAKKPAI@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_IsDeviceAttached@@YAHK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_CI_SetPollingIntervall@@YAKKK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_RemoteControl_Start@@YAKK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_RemoteControl_Stop@@YAKK@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetFriendlyString@@YAKKPAPAD@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetApiVersion@@YAPADXZ", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetGUIDString@@YAKKPAD@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetBoardTemperature@@YAKKPAU_FIRESAT_BOARD_TEMPERATURE@@@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetGUID@@YAKKPAU_FIRESAT_GUID@@@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetDriverVersion@@YAKKPAU_FIRESAT_DRIVER_VERSION@@@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetFirmwareVersion@@YAKKPAU_FIRESAT_FIRMWARE_VERSION@@@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetFrontendStatus@@YAKKPAU_FIRESAT_FRONTEND_STATUS@@@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_SetAutoTune@@YAKKH@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_GetDeviceString@@YAKKPAD@Z", Address(FS_BoundOnly)),
    FS_ROW("?FS_CI_SendPMT@@YAKKGEEPAE@Z", Address(FS_BoundOnly)),
    {nullptr, nullptr},
};
