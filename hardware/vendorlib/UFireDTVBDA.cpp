/*
 * Binds the FireDTV library by its decorated C++ names and finds the tuner handle that belongs to
 * a display string. GetFireDTVApi locates the library through the registry, loads it and
 * initialises it once, and later calls share that binding. A search needs a successful Initialize
 * first; until then it returns 0, the same value as for a device that is not found.
 */
#include "hardware/vendorlib/UFireDTVBDA.h"

#include <array>
#include <vector>

#include "platform/win/Registry.h"

namespace hardware {
namespace {

// Position is the link to FireEntry: entry 0 is FS_Initialize and entry 35 is FS_CI_SendPMT. The
// decoration encodes parameter and return types, so each string must match the library's export
// exactly.
constexpr std::array<const char*, 36> kFireEntryNames = {
    "?FS_Initialize@@YAKXZ",
    "?FS_GetNumberOfBDADevices@@YAKPAK@Z",
    "?FS_OpenBDADeviceHandle@@YAKKPAK@Z",
    "?FS_GetDisplayString@@YAKKPAD@Z",
    "?FS_CloseDeviceHandle@@YAKK@Z",
    "?FS_RegisterGeneralNotifications@@YAKPAUHWND__@@@Z",
    "?FS_RegisterNotifications@@YAKKPAUHWND__@@@Z",
    "?FS_UnregisterNotifications@@YAKK@Z",
    "?FS_CI_Open@@YAKK@Z",
    "?FS_CI_Close@@YAKK@Z",
    "?FS_CI_GetApplicationInfo@@YAKKPAG0PAE1@Z",
    "?FS_CI_EnterMenu@@YAKK@Z",
    "?FS_CI_CloseMMI@@YAKK@Z",
    "?FS_CI_GetMMIObject@@YAKKPAGPAKPAE@Z",
    "?FS_CI_SendMenuAnswer@@YAKKE@Z",
    "?FS_CI_SendEnqAnswer@@YAKKEEPAE@Z",
    "?FS_GetNumberOfWDMDevices@@YAKPAK@Z",
    "?FS_GetNumberOfDevices@@YAKPAK@Z",
    "?FS_OpenWDMDeviceHandle@@YAKKPAK@Z",
    "?FS_OpenDeviceHandle@@YAKKPAK@Z",
    "?FS_GetSubunitID@@YAKKPAI@Z",
    "?FS_IsDeviceAttached@@YAHK@Z",
    "?FS_CI_SetPollingIntervall@@YAKKK@Z",
    "?FS_RemoteControl_Start@@YAKK@Z",
    "?FS_RemoteControl_Stop@@YAKK@Z",
    "?FS_GetFriendlyString@@YAKKPAPAD@Z",
    "?FS_GetApiVersion@@YAPADXZ",
    "?FS_GetGUIDString@@YAKKPAD@Z",
    "?FS_GetBoardTemperature@@YAKKPAU_FIRESAT_BOARD_TEMPERATURE@@@Z",
    "?FS_GetGUID@@YAKKPAU_FIRESAT_GUID@@@Z",
    "?FS_GetDriverVersion@@YAKKPAU_FIRESAT_DRIVER_VERSION@@@Z",
    "?FS_GetFirmwareVersion@@YAKKPAU_FIRESAT_FIRMWARE_VERSION@@@Z",
    "?FS_GetFrontendStatus@@YAKKPAU_FIRESAT_FRONTEND_STATUS@@@Z",
    "?FS_SetAutoTune@@YAKKH@Z",
    "?FS_GetDeviceString@@YAKKPAD@Z",
    "?FS_CI_SendPMT@@YAKKGEEPAE@Z",
};
// Compares sizes only, 35 + 1 = 36. Two swapped names, or a missing string that leaves a null at
// the end of the array, would still compile.
static_assert(kFireEntryNames.size() == size_t(FireEntry::FS_CI_SendPMT) + 1);

// The library's C entries; status 0 is success.
using TInitialize = uint32_t (*)();
using TGetNumberOfBDADevices = uint32_t (*)(uint32_t* count);
using TOpenBDADeviceHandle = uint32_t (*)(uint32_t index, uint32_t* handle);
using TGetDisplayString = uint32_t (*)(uint32_t handle, char* text);
using TCloseDeviceHandle = uint32_t (*)(uint32_t handle);

constexpr size_t kDisplayStringSize = 1024;

}  // namespace

TFireDTVBDA::TFireDTVBDA(const std::string& path) {
  lib_.Load({path.empty() ? std::string(kDefaultLibrary) : path}, kFireEntryNames);
}

bool TFireDTVBDA::Initialize() {
  auto init = lib_.EntryAs<TInitialize>(size_t(FireEntry::FS_Initialize));
  // Stores the latest outcome, so a missing entry or a non-zero status leaves searches disabled.
  initialized_ = init && init() == 0;
  return initialized_;
}

uint32_t TFireDTVBDA::FindFireDTVDevice(const std::string& name) {
  auto count = lib_.EntryAs<TGetNumberOfBDADevices>(size_t(FireEntry::FS_GetNumberOfBDADevices));
  auto open = lib_.EntryAs<TOpenBDADeviceHandle>(size_t(FireEntry::FS_OpenBDADeviceHandle));
  auto display = lib_.EntryAs<TGetDisplayString>(size_t(FireEntry::FS_GetDisplayString));
  auto close = lib_.EntryAs<TCloseDeviceHandle>(size_t(FireEntry::FS_CloseDeviceHandle));
  if (!initialized_ || !count || !open || !display) return 0;

  uint32_t devices = 0;
  if (count(&devices) != 0) return 0;
  std::vector<char> text(kDisplayStringSize);
  for (uint32_t i = 0; i < devices; ++i) {
    uint32_t handle = 0;
    // A device that fails to open is skipped rather than ending the search, and has no handle to
    // close.
    if (open(i, &handle) != 0) continue;
    // The buffer is reused for every device; clearing it keeps the tail of a longer earlier name
    // from showing up behind a shorter one.
    std::fill(text.begin(), text.end(), '\0');
    if (display(handle, text.data()) == 0) {
      text.back() = '\0';  // a library that filled the whole buffer still ends here
      // The matching handle is returned still open and passes to the caller.
      if (name == text.data()) return handle;
    }
    if (close) close(handle);
  }
  return 0;
}

std::string FindFiresatApi() {
  win::TRegistry reg(win::HKEY::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly("SOFTWARE\\DigitalEverywhere\\FireDTV")) return "";
  // No separator is added, so the registry value has to end in a backslash: "C:\FireDTV\" gives
  // C:\FireDTV\tools\FiresatApi.dll.
  const std::string path = reg.ReadString("InstallFolder") + "tools\\FiresatApi.dll";
  // The empty result for an absent key and the plain name lead to the same load, since the
  // TFireDTVBDA constructor replaces an empty path with the default.
  return win::FindLibraryFile(path) ? path : std::string(TFireDTVBDA::kDefaultLibrary);
}

TFireDTVBDA& GetFireDTVApi() {
  // A function-local static is initialised once, even when threads make the first call together. A
  // failed load or initialisation is therefore kept, not retried by later calls here.
  static TFireDTVBDA api = [] {
    TFireDTVBDA a(FindFiresatApi());
    if (!a.IsNotLoaded()) a.Initialize();
    return a;
  }();
  return api;
}

uint32_t FindFireDTVDevice(const std::string& name) { return GetFireDTVApi().FindFireDTVDevice(name); }

}  // namespace hardware
