#pragma once
// The CAM module of Digital Devices tuners: the CI filter's methods (reset,
// menu, answers) and its program-number property, with a 100 ms poll for the
// CAM's MMI answer. It keeps no channel list: the CAM descrambles the one
// program named last. A CAM is always reported.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIModule.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"

namespace hardware {

class TBDADevice;

// One MMI answer of the CI filter.
struct TDDMMIAnswer {
  uint32_t MenuId = 0, Type = 0, Count = 0;
  std::vector<std::string> Strings;  // those that lie inside the data length
};
// False when the buffer is shorter than the header. Strings end at their
// terminator or at the end of the data, whichever comes first.
bool ReadDDMMIAnswer(std::span<const uint8_t> buffer, TDDMMIAnswer& out);
// The object an answer shows; false for types other than 1 to 4.
bool DDMMIObject(const TDDMMIAnswer& answer, TMMIObject& out);

class TBDACIDigitalDevicesModule : public TBDACIHandleModule {
public:
  static constexpr uint32_t kPollMs = 100;

  TBDACIDigitalDevicesModule(TBDADevice& device, com::ComPtr<dshow::IBaseFilter> ciFilter);

  bool SetChannel(const core::TTuningRec& tuning) override;
  bool SendPmtList() override;
  void EnterMenu() override;
  void CloseMMI() override;
  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;
  void DeviceClosing() override;
  std::string_view ClassName() const override { return "TBDACIDigitalDevicesModule"; }

  // Live modules of the process.
  static int32_t ModuleCount();

  com::ComPtr<dshow::IBaseFilter> CIFilter;
  uint32_t LastMenuId = 0;
  int32_t ProgramNumber = -1;

protected:
  bool HandleWindowMessage(win::TMessage& message) override;
  void StopTimers() override;
  void CloseVendor() override;

private:
  void Poll();
  // A method of the filter; failures are logged under logName unless it is null.
  com::HRESULT Method(uint32_t id, std::span<uint8_t> data, const char* logName);

  std::vector<uint8_t> menuBuffer_;
  bool counted_ = true;
};

}  // namespace hardware
