/*
 * Drives one CAM through the TQexCam library from a window timer. The handle from StartCI goes
 * into each later library call and is given back in CloseVendor. A poll refreshes name and
 * presence, sends the list when a CAM appears, and passes on a menu object if one is waiting. An
 * arriving object sets MMIActive, which keeps EnterMenu from asking again until CloseMMI clears
 * it.
 */
#include "hardware/cam/UBDACIQexModule.h"

#include <string>

#include "hardware/tuner/UHardware.h"
#include "platform/com/HResult.h"
#include "platform/win/Timers.h"

namespace hardware {

TBDACIQexModule::TBDACIQexModule(TDVBHardware& device, dshow::IBaseFilter* tunerFilter, TQexCam& cam)
    : TBDACIHandleModule(device), cam_(cam) {
  if (cam_.Unusable()) {
    SetCAMPresent(false);
  } else if (cam_.DeviceTaken()) {
    LogText("TBDACIQexModule", "CAM library already serves another device; no CAM for " + device.Name);
    SetCAMPresent(false);
  } else {
    handle_ = cam_.StartCI(tunerFilter, device.Name);
    SetCAMPresent(cam_.CamAvailable(handle_));
  }
  // The timer starts in all three cases; where the library was not started, handle_ stays null.
  win::SetTimer(Window(), kPollTimer, kPollMs);
}

bool TBDACIQexModule::SendPmtList() {
  if (!CAMPresent() || !ChannelsExist()) return false;
  std::vector<TCIPmt> list = EligibleChannels();
  // A section the library cannot take is left out, so the list's first and last are right.
  std::erase_if(list, [this](const TCIPmt& e) {
    // A trial build, used only to see whether the section yields a request at all.
    if (!QexPmtRequest(0, e.Section).empty()) return false;
    LogText("TBDACIQexModule", "PMT of service " + std::to_string(e.ServiceId) + " (" +
                                   std::to_string(e.Section.size()) + " bytes) too long for the CAM library; not sent");
    return true;
  });
  // Each call carries the list size and its own position. If one of three services was left out
  // above, the calls say 2 services, positions 0 and 1.
  for (size_t i = 0; i < list.size(); ++i) cam_.SendPmt(handle_, list[i].Section, list.size(), i);
  return true;
}

com::HRESULT TBDACIQexModule::SendMMIAnswer(const TMMIObject& answer, int32_t, bool cancel) {
  return cam_.SendMMIAnswer(handle_, answer, cancel);
}

void TBDACIQexModule::CloseMMI() {
  if (!MMIActive) return;
  ClearMMI();
  cam_.CloseMMI(handle_);
  MMIActive = false;
}

void TBDACIQexModule::EnterMenu() {
  // MMIActive follows only when an object arrives.
  if (!MMIActive) cam_.EnterMenu(handle_);
}

void TBDACIQexModule::PollCam() {
  // Leaves the CAM alone during scans and EPG collection, and until the first SetChannel has made
  // the list.
  if (Device.Usage == huScan || Device.Usage == huEPG || !ChannelsExist()) return;
  std::string name;
  GetCAMName(name);
  if (name.empty()) {
    // The library answers once the CAM has introduced itself.
    std::string type;
    cam_.GetApplicationInfo(handle_, type, name);
    if (!name.empty()) SetCAMName(name);
  }
  // Read before it is overwritten, so the list goes out only on the change from absent to present
  // and not on every poll.
  const bool wasPresent = CAMPresent();
  SetCAMPresent(cam_.CamAvailable(handle_));
  if (CAMPresent() && !wasPresent) SendPmtList();
  if (name.empty()) return;
  // The CAM went away with a menu open: the state is cleared first, then the event lets the
  // listener see it.
  if (!CAMPresent() && MMIActive) {
    CloseMMI();
    DoMMIEvent();
  }
  TMMIObject object;
  // Preset so that a call which delivers nothing leaves an object the test below ignores.
  object.Kind = mkNone;
  cam_.GetMMIObject(handle_, object);
  if (object.Kind == mkMenu || object.Kind == mkList || object.Kind == mkEnquiry) {
    MMIActive = true;
    SetMMIObject(object);
    DoMMIEvent();
  }
}

bool TBDACIQexModule::HandleWindowMessage(win::TMessage& message) {
  // Claims timer messages of any id, so none reaches the default window procedure; only the poll
  // timer causes work.
  if (message.Msg != win::WM_TIMER) return false;
  if (message.WParam == kPollTimer) PollCam();
  return true;
}

void TBDACIQexModule::StopTimers() { win::KillTimer(Window(), kPollTimer); }

void TBDACIQexModule::CloseVendor() {
  // Only the module that started the library ends it (ExitCI checks the handle).
  cam_.ExitCI(handle_);
  handle_ = nullptr;
}

}  // namespace hardware
