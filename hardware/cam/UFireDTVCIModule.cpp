/*
 * Runs a FireDTV CAM over two paths: status, reset and CA PMTs go through the tuner filter's
 * properties, while menus, answers and notifications go through the vendor library. The
 * constructor finds the device in the library and registers the module's window. The library then
 * posts messages there for CAM inserted, CAM removed and MMI waiting, and each is matched to this
 * device by its handle. Library entries are looked up by name on each use and may be null, so
 * every call is checked first.
 */
#include "hardware/cam/UFireDTVCIModule.h"

#include <array>
#include <string>
#include <vector>

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UDriverCIModules.h"
#include "hardware/cam/UFireDTVCI.h"
#include "hardware/cam/UFireDTVMMI.h"

namespace hardware {
namespace {

// The library's C entries; status 0 is success. Windows travel as their 32-bit handle value.
using THandleCall = uint32_t (*)(uint32_t handle);
using TRegisterGeneral = uint32_t (*)(uint32_t window);
using TRegister = uint32_t (*)(uint32_t handle, uint32_t window);
using TGetApplicationInfo = uint32_t (*)(uint32_t handle, uint16_t* manufacturer, uint16_t* code, uint8_t* menuLength,
                                         uint8_t* text);
using TGetMMIObject = uint32_t (*)(uint32_t handle, uint16_t* length, uint32_t* tag, uint8_t* buffer);
using TSendMenuAnswer = uint32_t (*)(uint32_t handle, uint8_t choice);
using TSendEnqAnswer = uint32_t (*)(uint32_t handle, uint8_t answer, uint8_t length, uint8_t* text);

constexpr uint32_t kNoObject = 0xFFFFFFFF;
constexpr size_t kAppInfoText = 256;
constexpr size_t kMaxEnqAnswer = 255;  // its length travels in one byte

}  // namespace

TBDACIFireDTVModule::TBDACIFireDTVModule(TBDADevice& device) : TBDACIFireDTVModule(device, GetFireDTVApi()) {}

TBDACIFireDTVModule::TBDACIFireDTVModule(TBDADevice& device, TFireDTVBDA& library)
    : TBDACIHandleModule(device), bda_(device), lib_(library) {
  // A device in use for a scan or the guide never opens the library, so its handle stays 0 and the
  // menu operations do nothing.
  if (!CIIdle(device)) {
    if (device.HasOption(core::ResetCI)) FireDTVResetCI(device.TunerFilter.Get());
    if (!lib_.IsNotLoaded()) {
      // The library's device list is searched by display string, which is the tuner's friendly name.
      FireDTVHandle = lib_.FindFireDTVDevice(device.Name);
      if (FireDTVHandle != 0) {
        const uint32_t window = Window().value;
        if (auto open = Entry<THandleCall>(FireEntry::FS_CI_Open)) open(FireDTVHandle);
        if (auto reg = Entry<TRegister>(FireEntry::FS_RegisterNotifications)) reg(FireDTVHandle, window);
        if (auto reg = Entry<TRegisterGeneral>(FireEntry::FS_RegisterGeneralNotifications)) reg(window);
      }
    }
  }
  // Runs without the library too, since presence is read through the filter; only the name and
  // menus depend on the library.
  InitModule();
}

// The gate for library calls after construction: the library is loaded and this tuner was found in
// it.
bool TBDACIFireDTVModule::Library() const { return FireDTVHandle != 0 && !lib_.IsNotLoaded(); }

void TBDACIFireDTVModule::CloseVendor() {
  if (!Library()) return;
  // Both registrations end before the window goes, so nothing is posted to a dead window.
  if (auto unreg = Entry<THandleCall>(FireEntry::FS_UnregisterNotifications)) {
    unreg(Window().value);
    unreg(FireDTVHandle);
  }
  for (FireEntry e : {FireEntry::FS_CI_CloseMMI, FireEntry::FS_CI_Close, FireEntry::FS_CloseDeviceHandle})
    if (auto call = Entry<THandleCall>(e)) call(FireDTVHandle);
  // With the handle at 0, Library() is false, so a later call cannot reach the closed device.
  FireDTVHandle = 0;
}

// Sets the module up for the CAM now in the slot, both at construction and after each insertion.
// Presence comes first because SendPmtList sends nothing without it.
void TBDACIFireDTVModule::InitModule() {
  SetCAMPresent(FireDTVCamReady(bda_.TunerFilter.Get()));
  SetCAMName("");
  if (CAMPresent() && Library()) {
    uint16_t manufacturer = 0, code = 0;
    uint8_t menuLength = 0;
    std::array<uint8_t, kAppInfoText> text{};
    auto info = Entry<TGetApplicationInfo>(FireEntry::FS_CI_GetApplicationInfo);
    if (info && info(FireDTVHandle, &manufacturer, &code, &menuLength, text.data()) == 0) {
      // The scan is bounded by the array, so a name that fills all 256 bytes without a zero is
      // still read correctly.
      size_t n = 0;
      while (n < text.size() && text[n] != 0) ++n;
      SetCAMName(std::string(reinterpret_cast<const char*>(text.data()), n));
    }
    // A CAM inserted while channels are running gets their PMTs at once instead of waiting for the
    // next channel change.
    SendPmtList();
    LogText("TBDACIFireDTVModule.InitModule", "Available");
  }
  // A menu left from the previous CAM no longer applies.
  ClearMMI();
  MMIActive = false;
}

// Fetches one waiting object from the library and lets ReadFireDTVMMIObject decide whether it
// closes the dialog, shows something or changes nothing. Without channels nothing is fetched.
void TBDACIFireDTVModule::ProcessMMIEvent() {
  if (!ChannelsExist() || !Library()) return;
  auto get = Entry<TGetMMIObject>(FireEntry::FS_CI_GetMMIObject);
  if (!get) return;
  uint16_t length = 0;
  uint32_t tag = 0;
  std::vector<uint8_t> buffer(kMMIBufferSize, 0);
  if (get(FireDTVHandle, &length, &tag, buffer.data()) == kNoObject) return;
  TMMIObject object;
  int32_t kind = mkNone;
  // Reading starts from the object already kept, or from an empty one, and the result is stored
  // only when it is to be shown.
  if (GetMMIObject(object, kind) != com::S_OK) object = TMMIObject{};
  switch (ReadFireDTVMMIObject(tag, length, buffer, object)) {
    case TFireMMIAction::Close:
      CloseMMI();
      break;
    case TFireMMIAction::Show:
      SetMMIObject(object);
      MMIActive = true;
      DoMMIEvent();
      break;
    case TFireMMIAction::None:
      break;
  }
}

bool TBDACIFireDTVModule::HandleWindowMessage(win::TMessage& m) {
  // The three messages are handled as one range of numbers; everything outside it is left to
  // others.
  if (CIIdle(Device) || m.Msg < kCamInserted || m.Msg > kMMIWaiting) return false;
  if (m.WParam != FireDTVHandle) return true;  // another device's
  switch (m.Msg) {
    case kCamInserted:
      InitModule();
      break;
    case kCamRemoved:
      CloseMMI();
      SetCAMPresent(false);
      // Raised after the menu and the presence flag are cleared, so the listener already sees an
      // empty slot.
      DoMMIEvent();
      break;
    default:
      ProcessMMIEvent();
      break;
  }
  return true;
}

com::HRESULT TBDACIFireDTVModule::SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) {
  if (!Library()) return com::E_FAIL;
  if (kind == mkEnquiry) {
    auto send = Entry<TSendEnqAnswer>(FireEntry::FS_CI_SendEnqAnswer);
    if (!send) return com::E_FAIL;
    // An answer flag of 0 with no text tells the CAM that the enquiry was cancelled; a real answer
    // carries 1.
    if (cancel) return com::HRESULT(send(FireDTVHandle, 0, 0, nullptr));
    std::string text = FieldText(answer.AnswerText);
    // Without the cut, a text of 300 characters would be announced as 44, because the length is
    // narrowed to one byte.
    text.resize(std::min(text.size(), kMaxEnqAnswer));
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The closing zero is not part of the length passed on.
    bytes.push_back(0);
    return com::HRESULT(send(FireDTVHandle, 1, uint8_t(text.size()), bytes.data()));
  }
  auto send = Entry<TSendMenuAnswer>(FireEntry::FS_CI_SendMenuAnswer);
  return send ? com::HRESULT(send(FireDTVHandle, uint8_t(answer.Answer))) : com::E_FAIL;
}

void TBDACIFireDTVModule::CloseMMI() {
  // During shutdown this runs before CloseVendor, while the handle is still valid.
  if (!MMIActive || !Library()) return;
  if (auto close = Entry<THandleCall>(FireEntry::FS_CI_CloseMMI)) close(FireDTVHandle);
  MMIActive = false;
  ClearMMI();
}

void TBDACIFireDTVModule::EnterMenu() {
  if (MMIActive || !Library()) return;
  auto enter = Entry<THandleCall>(FireEntry::FS_CI_EnterMenu);
  // Stays false when the entry is missing or the library refuses, so the menu can be requested
  // again.
  MMIActive = enter && enter(FireDTVHandle) == 0;
}

bool TBDACIFireDTVModule::SendPmtList() {
  if (!CAMPresent() || !ChannelsExist()) return false;
  // The driver takes the PMT section itself and replaces the CAM's list on every pass.
  const std::vector<TCIPmt> list = EligibleChannels();
  bool result = false;
  // Index and count determine each section's list-management value: three sections go out as 1, 0,
  // 2, which makes them one list for the CAM. The result is that of the last section, and false
  // when none is eligible.
  for (size_t i = 0; i < list.size(); ++i)
    result = FireDTVSendCAPMT(bda_.TunerFilter.Get(), list[i].Section.data(), int32_t(list[i].Section.size()),
                              int32_t(i), int32_t(list.size()));
  return result;
}

}  // namespace hardware
