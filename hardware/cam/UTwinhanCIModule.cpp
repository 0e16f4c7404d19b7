#include "hardware/cam/UTwinhanCIModule.h"

#include <array>
#include <string>

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UDriverCIModules.h"
#include "hardware/cam/UTwinhanCI.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Timers.h"

namespace hardware {
namespace {

constexpr win::UINT_PTR kPollTimer = 1;
constexpr uint32_t kMMIWaiting = 15;
constexpr uint8_t kCaPmtAdd = 4;  // ca_pmt_list_management "add"
constexpr size_t kStateField = 0, kEventField = 12, kAppValidField = 0, kAppName = 12, kAppNameSize = 64;

int32_t Field(std::span<const uint8_t> block, size_t at) {
  rtl::ByteReader r(block.data(), block.size());
  r.seek(at);
  return r.i32le();
}

bool LargeMMIDriver(const std::string& name) {
  const std::string upper = rtl::UpperCase(name);
  for (const char* brand : {"CINERGY", "TERRATEC", "EYETV"})
    if (upper.find(brand) != std::string::npos) return true;
  return false;
}

}  // namespace

TBDACITwinhanModule::TBDACITwinhanModule(TBDADevice& device)
    : TBDACIHandleModule(device), LargeMMI(LargeMMIDriver(device.Name)), bda_(device) {
  win::SetTimer(Window(), kPollTimer, kPollMs);
}

void TBDACITwinhanModule::StopTimers() {
  win::KillTimer(Window(), kPollTimer);
  rtl::Clock().Sleep(100);  // lets a driver call in flight finish
}

bool TBDACITwinhanModule::HandleWindowMessage(win::TMessage& m) {
  if (m.Msg != win::WM_TIMER) return false;
  if (m.WParam == kPollTimer) Poll();
  return true;
}

com::HRESULT TBDACITwinhanModule::SendMMIAnswer(const TMMIObject& answer, int32_t, bool) {
  if (TwinhanSendMMI(LargeMMI, bda_.TunerFilter.Get(), answer)) return com::S_OK;
  LogText("Answer", std::to_string(answer.Answer));
  return com::E_FAIL;
}

void TBDACITwinhanModule::CloseMMI() {
  if (!MMIActive) return;
  ClearMMI();
  TwinhanCloseMMI(bda_.TunerFilter.Get());
  MMIActive = false;
}

void TBDACITwinhanModule::EnterMenu() {
  if (!MMIActive) MMIActive = TwinhanEnterMenu(bda_.TunerFilter.Get());
}

bool TBDACITwinhanModule::SendPmtList() {
  if (!CAMPresent() || !ChannelsExist()) return false;
  // After an insertion or a removal the CAM's list is replaced; otherwise new services are added to it.
  const bool replace = ResendAll;
  const std::vector<TCIPmt> list = EligibleChannels(!replace);
  bool result = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto body = CaPmtBody(list[i], replace ? CaPmtListManagement(i, list.size()) : kCaPmtAdd);
    result = TwinhanSendPMT(bda_.TunerFilter.Get(), body);
  }
  MarkSent(list);
  ResendAll = false;
  return result;
}

void TBDACITwinhanModule::Poll() {
  if (CIIdle(Device) || !ChannelsExist()) return;
  std::array<uint8_t, bda::TWINHAN_CI_STATE_SIZE> state{};
  TwinhanGetCIState(bda_.TunerFilter.Get(), state);
  const int32_t ci = Field(state, kStateField);
  const bool present = StatePresent(ci);
  SetCAMPresent(present);
  // 11 counts as present but is not yet ready for the list.
  if (ci != LastCIState && (ci == 1 || ci == 2 || ci == 12)) {
    ResendAll = true;
    SendPmtList();
  }
  LastCIState = ci;
  if (!present) {
    if (MMIActive) {
      CloseMMI();
      DoMMIEvent();
    }
    return;
  }
  ReadCAMName();
  if (uint32_t(Field(state, kEventField)) == kMMIWaiting) FetchMMI();
}

void TBDACITwinhanModule::ReadCAMName() {
  std::string name;
  GetCAMName(name);
  if (!name.empty()) return;
  std::array<uint8_t, bda::TWINHAN_APP_INFO_SIZE> info{};
  TwinhanGetCIAppInfo(bda_.TunerFilter.Get(), info);
  if (Field(info, kAppValidField) == 0) return;
  size_t n = 0;
  while (n < kAppNameSize && info[kAppName + n] != 0) ++n;
  name.assign(reinterpret_cast<const char*>(&info[kAppName]), n);
  SetCAMName(name);
  LogText("TW MMI", name);
}

void TBDACITwinhanModule::FetchMMI() {
  TMMIObject local;
  local.Kind = 0;  // a failed fetch reads as the zeroed object: no object
  TwinhanGetMMI(LargeMMI, bda_.TunerFilter.Get(), local);
  if (local.Kind == 0) {
    MMIActive = true;  // so the driver's MMI is closed too
    CloseMMI();
    return;
  }
  if (local.Kind != mkMenu && local.Kind != mkList && local.Kind != mkEnquiry) {
    // Not shown, so no dialog is open that would keep the next menu from being entered.
    MMIActive = false;
    LogText("TW MMI", "unknown MMI kind " + std::to_string(local.Kind));
    return;
  }
  MMIActive = true;
  // A list whose one item is blank or repeats the bottom line shows its subtitle instead.
  if (local.Kind == mkList && local.ItemCount == 1) {
    const std::string item = rtl::Trim(local.Item(0));
    if (item.empty() || item == rtl::Trim(FieldText(local.BottomLine)))
      SetFieldText(local.Items[0], FieldText(local.SubTitle).substr(0, MMIItemSize));
  }
  SetMMIObject(local);
  DoMMIEvent();
}

}  // namespace hardware
