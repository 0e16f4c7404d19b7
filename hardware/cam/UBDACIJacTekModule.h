#pragma once
// The CAM module of TeVii devices, on the CI stack library. The library's
// notify and timer functions run on its own threads; both are carried to the
// module's window, where the library's timer also runs.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIModule.h"
#include "hardware/vendorlib/UJacTecBDA.h"

namespace hardware {

// The library's answers as the module logs them: a CAM info notification's two
// texts (20 bytes at 21 and at 1, empty where the data is shorter; none for no
// data), and the smart card status buffer it fills in.
std::vector<std::string> JacTekInfoTexts(std::span<const uint8_t> data);
std::string JacTekStatusText(std::span<const uint8_t> status);

class TBDACIJacTekModule : public TBDACIHandleModule {
public:
  static constexpr uint32_t kTimerMs = 20;

  // failed: the library is missing; the caller does not keep the module then.
  TBDACIJacTekModule(TDVBHardware& device, bool& failed);
  std::string_view ClassName() const override { return "TBDACIJacTekModule"; }

  void EnterMenu() override;
  void CloseMMI() override;
  com::HRESULT SendMMIAnswer(const TMMIObject&, int32_t, bool) override { return com::S_OK; }
  // The library gives no name: the caller's string stays.
  void GetCAMName(std::string&) override {}
  bool SendPmtList() override;

  std::unique_ptr<TJacTecBDA> JacTec;

protected:
  bool HandleWindowMessage(win::TMessage& message) override;
  void StopTimers() override;
  void CloseVendor() override;

private:
  bool Loaded() const { return JacTec && !JacTec->NotLoaded(); }
  void OnNotify(uint16_t event, const std::vector<uint8_t>& data);
};

}  // namespace hardware
