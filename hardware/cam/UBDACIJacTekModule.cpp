/*
 * Runs the CAM of a TeVii device through the CI stack library. The constructor loads the library,
 * installs the notify and timer handlers and then initializes it; from there notifications arrive
 * at OnNotify and timer ticks at TimerProcess, both by way of the module's window. A ready
 * notification marks the CAM as present, which the menu calls and SendPmtList require.
 */
#include "hardware/cam/UBDACIJacTekModule.h"

#include <array>
#include <span>

#include "hardware/cam/UBDACIVendorCommon.h"
#include "hardware/tuner/UHardware.h"
#include "platform/win/Timers.h"

namespace hardware {
namespace {

constexpr win::UINT_PTR kLibraryTimer = 1;
constexpr char kNotice[] = "CINotifyCallBackEvent: ";
constexpr size_t kInfoText = 20;

// The info text at offset, when the data reaches that far.
std::string InfoText(std::span<const uint8_t> data, size_t offset) {
  // The whole field must be there: the text at 21 needs 41 bytes and the one at 1 needs 21. With
  // 30 bytes the first text is empty and the second is read.
  if (data.size() < offset + kInfoText) return {};
  return LibraryText(reinterpret_cast<const char*>(data.data() + offset), kInfoText);
}

}  // namespace

std::vector<std::string> JacTekInfoTexts(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  // Texts only where the reported data covers them.
  return {InfoText(data, 21), InfoText(data, 1)};
}

std::string JacTekStatusText(std::span<const uint8_t> status) {
  return LibraryText(reinterpret_cast<const char*>(status.data()), status.size());
}

TBDACIJacTekModule::TBDACIJacTekModule(TDVBHardware& device, bool& failed) : TBDACIHandleModule(device) {
  try {
    JacTec = std::make_unique<TJacTecBDA>();
    // An exception leaves JacTec null, while a library that is not loaded leaves an object behind.
    // Loaded() covers both.
    failed = JacTec->NotLoaded();
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) return;
  auto notify = [this](uint16_t event, const uint8_t* data, uint16_t length) {
    // The bytes are copied while the library's call is still running, because the posted part runs
    // later. A null pointer gives an empty vector, though the logged length stays the one
    // reported.
    std::vector<uint8_t> copy;
    if (data) copy.assign(data, data + length);
    Post([this, event, length, copy = std::move(copy)] {
      LogText(ClassName(), kNotice + std::to_string(event) + " - len" + std::to_string(length));
      OnNotify(event, copy);
    });
    return 0;
  };
  // The library's two arguments are not used; the period is kTimerMs. Asking again restarts the
  // same timer, as the id is the same.
  auto timer = [this](uint32_t, uint32_t) {
    // Timers belong to the window's thread.
    Post([this] { win::SetTimer(Window(), kLibraryTimer, kTimerMs); });
    return 0;
  };
  // The handlers go in before Initialize, so that a notification raised during it finds them.
  JacTec->SetHandlers(std::move(notify), std::move(timer));
  JacTec->Initialize(this);
  JacTec->TsOutToCAM(1);
}

void TBDACIJacTekModule::StopTimers() { win::KillTimer(Window(), kLibraryTimer); }

void TBDACIJacTekModule::CloseVendor() {
  // The library leaves the CI while its object still exists; the reset comes after.
  if (Loaded()) JacTec->ExitCI();
  // Its destruction waits for a notification that is still being forwarded.
  JacTec.reset();
}

bool TBDACIJacTekModule::HandleWindowMessage(win::TMessage& m) {
  if (m.Msg != win::WM_TIMER) return false;
  if (Loaded()) JacTec->TimerProcess();
  return true;
}

void TBDACIJacTekModule::OnNotify(uint16_t event, const std::vector<uint8_t>& data) {
  if (event == bda::CISTACK_EVENT_INFO && !data.empty()) {
    for (const std::string& text : JacTekInfoTexts(data)) LogText(ClassName(), kNotice + text);
  } else if (event == bda::CISTACK_EVENT_SC_STATUS && Loaded()) {
    std::array<uint8_t, bda::CISTACK_SC_STATUS_SIZE> buffer{};
    // The buffer starts zeroed and is logged whole, whatever the request returns.
    JacTec->RequestSCStatus(1, buffer);
    LogText(ClassName(), kNotice + JacTekStatusText(buffer));
  } else if (event == bda::CISTACK_EVENT_CAM_READY) {
    SetCAMPresent(true);  // never cleared: the library reports no removal
  }
}

void TBDACIJacTekModule::EnterMenu() {
  if (!Loaded() || !CAMPresent() || MMIActive) return;
  // The library answers 0 for success. After a failure MMIActive stays false, so the user can try
  // again.
  MMIActive = JacTec->EnterMainMenu(0) == 0;
  LogText(ClassName(), std::string("InitMMI: ") + (MMIActive ? "1" : "0"));
}

void TBDACIJacTekModule::CloseMMI() {
  if (!Loaded() || !CAMPresent() || !MMIActive) return;
  // The menu counts as closed here whatever the library answers; the result only reaches the log,
  // as 255 for success and 0 for failure.
  const int32_t result = JacTec->ExitMenu();
  ClearMMI();
  MMIActive = false;
  LogText(ClassName(), std::string("CloseMMI: ") + (result == 0 ? "255" : "0"));
}

bool TBDACIJacTekModule::SendPmtList() {
  if (!Loaded() || !CAMPresent() || !ChannelsExist()) return false;
  const auto eligible = EligibleChannels();
  // At most the library's 32 slots; a CA PMT that does not build or fit a slot is left out.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> passed;
  for (const auto& e : eligible) {
    if (passed.size() == bda::CISTACK_MAX_PMTS) break;
    // Built with 0 as list management for now, since a channel's place in the list is known only
    // after the unusable ones have dropped out.
    auto body = CaPmtBody(e, 0);
    if (!body.empty() && body.size() <= bda::CISTACK_PMT_SLOT) passed.emplace_back(e.ServiceId, std::move(body));
  }
  const size_t n = passed.size();
  // One block of fixed slots, with body i at i * CISTACK_PMT_SLOT and the rest left zero. The size
  // check above keeps a body from running into the next slot.
  std::vector<uint8_t> table(bda::CISTACK_MAX_PMTS * bda::CISTACK_PMT_SLOT, 0);
  std::array<uint16_t, bda::CISTACK_MAX_PMTS> programs{};
  for (size_t i = 0; i < n; ++i) {
    auto& [sid, body] = passed[i];
    // Byte 0 is the list management. If the second of three channels was left out, n is 2 and the
    // third becomes i = 1, the last of the list.
    body[0] = CaPmtListManagement(i, n);  // the last one passed closes the list
    std::copy(body.begin(), body.end(), table.begin() + ptrdiff_t(i * bda::CISTACK_PMT_SLOT));
    programs[i] = sid;
  }
  return JacTec->SetAllPMTProgNum(table.data(), int32_t(n), programs.data(), int32_t(n)) == 0;
}

}  // namespace hardware
