// The simulated FireDTV library (FiresatApi). Its entries carry decorated C++
// names, so they are reached through the loader's name table only. Devices
// are the control's strings "devices" (display strings, in index order);
// device handles are 32-bit, never 0. Statuses: 0 success.
// Notifications go to the windows registered for a device (and the general
// ones) through the world hook's PostWindowMessage, from the library's thread.
// Fired events: "inserted" / "removed" {handle} post WM_USER + 5 / + 6;
// "mmi" {handle, tag, reported length or -1} {body} queues an MMI object that
// FS_CI_GetMMIObject hands out and posts WM_USER + 7; "general" {message,
// wParam} posts to every general window. The CAM's name is the string "cam-name".
// SIM_OMIT_ENTRY, when defined, names one decorated entry left out of the table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/win/Library.h"
#include "sim/vendorlibs/lib/LibraryState.h"

namespace {

using sim::vendorlibs::State;

// A handle is this base plus the device's index, so index 2 gives 0x1002, and subtracting the base
// gives the index back.
constexpr uint32_t kFirstHandle = 0x1000;
constexpr size_t kDisplayStringSize = 1024;  // the caller's buffer

// Guards openHandles alone. It is held just for the set access, not while State or the world hook
// is called and not together with ciLock.
std::mutex handlesLock;
std::set<uint32_t> openHandles;

bool IsOpen(uint32_t handle) {
  std::lock_guard lk(handlesLock);
  return openHandles.count(handle) != 0;
}

// Turns ok into the entry's own outcome, 0 or 1, and records the call. A scripted answer may come
// back instead, so callers test the returned status, not ok, before they change any state.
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
  // Indexes start at 0: with two devices, index 2 fails with status 1 and the caller's handle
  // stays unwritten.
  const bool exists = handle && index < State().Strings("devices").size();
  const uint32_t status = Status("FS_OpenBDADeviceHandle", {index}, exists);
  if (status != 0) return status;
  *handle = kFirstHandle + index;
  std::lock_guard lk(handlesLock);
  // Opening the same index twice gives the same handle and one set entry, so a single close ends
  // both.
  openHandles.insert(*handle);
  return 0;
}

uint32_t FS_GetDisplayString(uint32_t handle, char* buffer) {
  const uint32_t status = Status("FS_GetDisplayString", {handle}, buffer && IsOpen(handle));
  if (status != 0) return status;
  const auto devices = State().Strings("devices");
  // A scripted success can arrive for a handle that was never opened, and the list may have shrunk
  // since the open. A handle below the base wraps round to a huge unsigned index (0x0FFF gives
  // 0xFFFFFFFF) and is refused here too.
  if (handle - kFirstHandle >= devices.size()) return 1;
  const std::string& text = devices[handle - kFirstHandle];
  // One byte is kept for the terminator: a text of 1500 characters is cut to 1023, with the zero
  // at buffer[1023].
  const size_t n = std::min(text.size(), kDisplayStringSize - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}

// A second close of the same handle finds it gone and yields 1. Registered windows and queued MMI
// objects are not touched here; notifications end through FS_UnregisterNotifications.
uint32_t FS_CloseDeviceHandle(uint32_t handle) {
  const uint32_t status = Status("FS_CloseDeviceHandle", {handle}, IsOpen(handle));
  if (status == 0) {
    std::lock_guard lk(handlesLock);
    openHandles.erase(handle);
  }
  return status;
}

// ---- Notifications and the CI

constexpr uint32_t kCamInserted = 0x0400 + 5, kCamRemoved = 0x0400 + 6, kMMIWaiting = 0x0400 + 7;
// Status of FS_CI_GetMMIObject when it has nothing to hand out, distinct from the plain failure 1
// of the other entries.
constexpr uint32_t kNoObject = 0xFFFFFFFF;
constexpr size_t kMMIBuffer = 16384, kAppInfoText = 256;

// length is what the program is told and may differ from the body: a 3-byte body with length 500
// reports 500 while 3 bytes are copied.
struct MmiObject {
  uint32_t tag;
  uint16_t length;
  std::string body;
};

// Guards the three containers below. It is released before any message is posted, because a
// receiver that calls straight back into an entry such as FS_CI_GetMMIObject needs this
// non-recursive lock itself.
std::mutex ciLock;
std::map<uint32_t, uint32_t> deviceWindows;  // handle -> window
std::set<uint32_t> generalWindows;
std::map<uint32_t, std::deque<MmiObject>> mmiObjects;  // by handle

// Window 0 stands for "nobody registered" and drops the message.
void PostTo(uint32_t window, uint32_t message, uint64_t wParam) {
  if (window) State().World().PostWindowMessage(window, message, wParam, 0);
}

uint32_t DeviceWindow(uint32_t handle) {
  std::lock_guard lk(ciLock);
  auto it = deviceWindows.find(handle);
  return it == deviceWindows.end() ? 0 : it->second;
}

void FireEvent(const std::string& event, const std::vector<int64_t>& args, const std::vector<std::string>& texts) {
  // Missing arguments read as 0. An "mmi" event without its third argument therefore reports
  // length 0; the body's own size is used only when a negative value is passed.
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  const uint32_t handle = uint32_t(arg(0));
  if (event == "inserted" || event == "removed") {
    PostTo(DeviceWindow(handle), event == "inserted" ? kCamInserted : kCamRemoved, handle);
  } else if (event == "mmi") {
    const std::string body = texts.empty() ? std::string() : texts[0];
    const uint16_t length = arg(2) < 0 ? uint16_t(body.size()) : uint16_t(arg(2));
    {
      std::lock_guard lk(ciLock);
      // Queued before the post, so a window that reacts at once finds the object. It is queued
      // even when no window is registered for the handle.
      mmiObjects[handle].push_back({uint32_t(arg(1)), length, body});
    }
    PostTo(DeviceWindow(handle), kMMIWaiting, handle);
  } else if (event == "general") {
    std::set<uint32_t> windows;
    {
      std::lock_guard lk(ciLock);
      // Works on a copy, so the posts below run without the lock.
      windows = generalWindows;
    }
    for (uint32_t w : windows) PostTo(w, uint32_t(arg(0)), uint64_t(arg(1)));
  }
}

// The initialiser runs as the library is loaded, which puts FireEvent in place before the program
// can call an entry.
[[maybe_unused]] const bool registered = [] {
  State().OnEvent(FireEvent);
  return true;
}();

uint32_t FS_RegisterGeneralNotifications(uint32_t window) {
  const uint32_t status = Status("FS_RegisterGeneralNotifications", {window}, window != 0);
  if (status == 0) {
    std::lock_guard lk(ciLock);
    generalWindows.insert(window);
  }
  return status;
}

uint32_t FS_RegisterNotifications(uint32_t handle, uint32_t window) {
  const uint32_t status = Status("FS_RegisterNotifications", {handle, window}, IsOpen(handle) && window != 0);
  if (status == 0) {
    std::lock_guard lk(ciLock);
    // One window per device: a later registration replaces the earlier one, whereas general
    // windows accumulate in a set.
    deviceWindows[handle] = window;
  }
  return status;
}

// A device handle ends that device's notifications; a window its general ones.
uint32_t FS_UnregisterNotifications(uint32_t value) {
  bool known;
  {
    std::lock_guard lk(ciLock);
    // The sum makes both erasures run, where a short-circuit "or" could skip the second. The
    // removal precedes the status call, so it holds even if a failure is scripted.
    known = deviceWindows.erase(value) + generalWindows.erase(value) > 0;
  }
  return Status("FS_UnregisterNotifications", {value}, known);
}

uint32_t FS_CI_GetApplicationInfo(uint32_t handle, uint16_t* manufacturer, uint16_t* code, uint8_t* menuLength,
                                  uint8_t* text) {
  const auto names = State().Strings("cam-name");
  const bool ok = IsOpen(handle) && manufacturer && code && menuLength && text && !names.empty();
  const uint32_t status = Status("FS_CI_GetApplicationInfo", {handle}, ok);
  // Checks ok as well, since a scripted success may come with null pointers or no name; the
  // outputs then stay unwritten.
  if (status != 0 || !ok) return status;
  const std::string& name = names[0];
  // At most 255 characters are copied, which leaves room for the terminator and also lets the
  // count fit the 8-bit menuLength.
  const size_t n = std::min(name.size(), kAppInfoText - 1);
  std::memcpy(text, name.data(), n);
  text[n] = 0;
  *manufacturer = 0x4A20, *code = 0x0101, *menuLength = uint8_t(n);
  return 0;
}

uint32_t FS_CI_GetMMIObject(uint32_t handle, uint16_t* length, uint32_t* tag, uint8_t* buffer) {
  std::optional<MmiObject> object;
  {
    std::lock_guard lk(ciLock);
    auto& queue = mmiObjects[handle];
    // A call with a null pointer leaves the object queued for the next one.
    if (!queue.empty() && length && tag && buffer) {
      object = std::move(queue.front());
      queue.pop_front();
    }
  }
  // The object has already left the queue, so a scripted failure consumes it. Whether the handle
  // is open is not checked; the queue alone decides.
  const int64_t status = State().Call("FS_CI_GetMMIObject", {handle}, {}, object ? 0 : int64_t(kNoObject));
  if (status != 0 || !object) return uint32_t(status);
  *length = object->length;
  *tag = object->tag;
  std::memcpy(buffer, object->body.data(), std::min(object->body.size(), kMMIBuffer));
  return 0;
}

uint32_t FS_CI_SendMenuAnswer(uint32_t handle, uint8_t choice) {
  return Status("FS_CI_SendMenuAnswer", {handle, choice}, IsOpen(handle));
}

uint32_t FS_CI_SendEnqAnswer(uint32_t handle, uint8_t answer, uint8_t length, uint8_t* text) {
  std::vector<uint8_t> bytes;
  // The answer's bytes are recorded even when the call fails. A null text is accepted only with
  // length 0.
  if (text) bytes.assign(text, text + length);
  return uint32_t(State().Call("FS_CI_SendEnqAnswer", {handle, answer, length}, std::move(bytes),
                               IsOpen(handle) && (text || length == 0) ? 0 : 1));
}

// The other device calls: recorded, successful for an open handle.
#define FS_DEVICE_CALL(name) \
  uint32_t name(uint32_t handle) { return Status(#name, {handle}, IsOpen(handle)); }
// Each use defines one entry and records it under its own name, here "FS_CI_Open".
FS_DEVICE_CALL(FS_CI_Open)
FS_DEVICE_CALL(FS_CI_Close)
FS_DEVICE_CALL(FS_CI_EnterMenu)
FS_DEVICE_CALL(FS_CI_CloseMMI)
#undef FS_DEVICE_CALL

// Bound only: recorded, successful.
uint32_t FS_BoundOnly(uint32_t handle) { return Status("FS_BoundOnly", {handle}, true); }

// The parameter type admits just functions taking and returning one uint32_t; table entries with
// another signature are cast directly.
void* Address(uint32_t (*f)(uint32_t)) { return reinterpret_cast<void*>(f); }

}  // namespace

#ifndef SIM_OMIT_ENTRY
#define SIM_OMIT_ENTRY ""
#endif
// An omitted entry keeps its row and loses only its name, so the rows after it are unaffected.
#define FS_ROW(decorated, fn) \
  {std::strcmp(decorated, SIM_OMIT_ENTRY) == 0 ? "" : decorated, reinterpret_cast<void*>(fn)}

// A const at namespace scope has internal linkage by default, so this exporting declaration must
// precede the definition.
SIM_EXPORT const win::TProcNameEntry OrvantaProcNames[];
// Many names share FS_BoundOnly, so a call through any of them is recorded as "FS_BoundOnly", not
// under the name looked up. The null row marks the end and must stay last.
const win::TProcNameEntry OrvantaProcNames[] = {
    FS_ROW("?FS_Initialize@@YAKXZ", &FS_Initialize),
    FS_ROW("?FS_GetNumberOfBDADevices@@YAKPAK@Z", &FS_GetNumberOfBDADevices),
    FS_ROW("?FS_OpenBDADeviceHandle@@YAKKPAK@Z", &FS_OpenBDADeviceHandle),
    FS_ROW("?FS_GetDisplayString@@YAKKPAD@Z", &FS_GetDisplayString),
    FS_ROW("?FS_CloseDeviceHandle@@YAKK@Z", &FS_CloseDeviceHandle),
    FS_ROW("?FS_RegisterGeneralNotifications@@YAKPAUHWND__@@@Z", reinterpret_cast<void*>(&FS_RegisterGeneralNotifications)),
    FS_ROW("?FS_RegisterNotifications@@YAKKPAUHWND__@@@Z", reinterpret_cast<void*>(&FS_RegisterNotifications)),
    FS_ROW("?FS_UnregisterNotifications@@YAKK@Z", reinterpret_cast<void*>(&FS_UnregisterNotifications)),
    FS_ROW("?FS_CI_Open@@YAKK@Z", Address(FS_CI_Open)),
    FS_ROW("?FS_CI_Close@@YAKK@Z", Address(FS_CI_Close)),
    FS_ROW("?FS_CI_GetApplicationInfo@@YAKKPAG0PAE1@Z", reinterpret_cast<void*>(&FS_CI_GetApplicationInfo)),
    FS_ROW("?FS_CI_EnterMenu@@YAKK@Z", Address(FS_CI_EnterMenu)),
    FS_ROW("?FS_CI_CloseMMI@@YAKK@Z", Address(FS_CI_CloseMMI)),
    FS_ROW("?FS_CI_GetMMIObject@@YAKKPAGPAKPAE@Z", reinterpret_cast<void*>(&FS_CI_GetMMIObject)),
    FS_ROW("?FS_CI_SendMenuAnswer@@YAKKE@Z", reinterpret_cast<void*>(&FS_CI_SendMenuAnswer)),
    FS_ROW("?FS_CI_SendEnqAnswer@@YAKKEEPAE@Z", reinterpret_cast<void*>(&FS_CI_SendEnqAnswer)),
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
