/*
 * Drives the CAM of an Anysee tuner by polling. Each timer tick compares the CAM's presence with
 * the last known state, sends the PMT when a CAM appears, closes an open menu when it goes, and
 * passes new menu objects on to the user interface. MMIActive ties these steps together: an
 * arriving object sets it, and closing or cancelling clears it.
 */
#include "hardware/cam/UBDACIAnyseeModule.h"

#include "hardware/cam/UBDACIVendorCommon.h"
#include "hardware/tuner/UHardware.h"
#include "platform/win/Timers.h"

namespace hardware {
namespace {
constexpr win::UINT_PTR kPollTimer = 1;
}  // namespace

TBDACIAnyseeModule::TBDACIAnyseeModule(TDVBHardware& device)
    : TBDACIHandleModule(device), Anysee(std::make_unique<TAnyseeCam>(device.DeviceID, device.Log)) {
  win::SetTimer(Window(), kPollTimer, kPollMs);
  SetCAMPresent(Anysee->Present());
}

void TBDACIAnyseeModule::StopTimers() { win::KillTimer(Window(), kPollTimer); }

bool TBDACIAnyseeModule::HandleWindowMessage(win::TMessage& m) {
  if (m.Msg != win::WM_TIMER) return false;
  Poll();
  return true;
}

void TBDACIAnyseeModule::Poll() {
  if (!Anysee || !ServesCAM(Device) || !ChannelsExist()) return;
  SetCAMName(Anysee->CAMTitle());
  // Read before the update below, so that the list is sent once when the CAM appears and not on
  // every tick.
  const bool wasPresent = CAMPresent();
  SetCAMPresent(Anysee->Present());
  if (CAMPresent() && !wasPresent) SendPmtList();
  // Without a title the menu steps are left for a later tick.
  if (Anysee->CAMTitle().empty()) return;
  if (!CAMPresent() && MMIActive) {
    CloseMMI();
    DoMMIEvent();
  }
  TMMIObject object;
  bool isNew = false;
  Anysee->GetMMIObject(object, isNew);
  if (isNew && (object.Kind == mkMenu || object.Kind == mkList || object.Kind == mkEnquiry)) {
    MMIActive = true;
    SetMMIObject(object);
    DoMMIEvent();
  }
}

bool TBDACIAnyseeModule::SendPmtList() {
  if (!Anysee || !CAMPresent() || !ChannelsExist()) return false;
  std::vector<uint8_t> section;
  uint16_t sid = 0;
  {
    // Only the first listed service, once its parser has a PMT.
    std::lock_guard g(Channels.Lock);
    if (Channels.Items.empty()) return false;
    const auto pmt = Channels.Items.front()->Parser.Snapshot();
    if (pmt->Section.empty()) return false;
    // Copied under the lock, so that the library call below runs without holding it.
    section = pmt->Section;
    sid = pmt->Info.ServiceId;
  }
  const bool ok = Anysee->SetPMT(section);
  LogText(std::string(ClassName()) + " evalPMT",
          "Sid: " + std::to_string(sid) + " Result: " + std::to_string(ok ? 1 : 0));
  return ok;
}

com::HRESULT TBDACIAnyseeModule::SendMMIAnswer(const TMMIObject& answer, int32_t, bool cancel) {
  if (!Anysee) return com::E_FAIL;
  const com::HRESULT r = Anysee->SendMMIAnswer(answer, cancel);
  // An ordinary answer leaves the menu active, as the CAM may follow with another object.
  if (cancel) {
    ClearMMI();
    MMIActive = false;
  }
  return r;
}

void TBDACIAnyseeModule::CloseMMI() {
  if (!MMIActive) return;
  ClearMMI();
  if (Anysee) Anysee->CloseMenu();
  MMIActive = false;
}

void TBDACIAnyseeModule::EnterMenu() {
  // MMIActive is not set here; Poll sets it once the menu arrives.
  if (!MMIActive && Anysee) Anysee->EnterMenu();
}

}  // namespace hardware
