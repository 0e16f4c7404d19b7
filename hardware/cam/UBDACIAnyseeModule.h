#pragma once
// The CAM module of Anysee tuners, on its own Anysee CI library wrapper. The
// library reports to the wrapper's window; the module polls the wrapper every
// 500 ms on its own window, so everything runs on the user-interface thread.
#include <memory>

#include "hardware/cam/UBDACIModule.h"
#include "hardware/vendorlib/UAnyseeCam.h"

namespace hardware {

class TBDACIAnyseeModule : public TBDACIHandleModule {
public:
  static constexpr uint32_t kPollMs = 500;

  explicit TBDACIAnyseeModule(TDVBHardware& device);
  std::string_view ClassName() const override { return "TBDACIAnyseeModule"; }

  bool SendPmtList() override;
  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;
  void CloseMMI() override;
  void EnterMenu() override;

  std::unique_ptr<TAnyseeCam> Anysee;

protected:
  bool HandleWindowMessage(win::TMessage& message) override;
  void StopTimers() override;
  void CloseVendor() override { Anysee.reset(); }

private:
  void Poll();
};

}  // namespace hardware
