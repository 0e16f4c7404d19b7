#pragma once
// The CAM module of the Twinhan driver family: a 500 ms poll of the CI state
// through the driver's tunnel, the CAM's name and MMI objects, and a CA PMT
// list that grows by additions and is replaced after an insertion or a removal.
#include <cstdint>

#include "hardware/cam/UBDACIModule.h"

namespace hardware {

class TBDADevice;

class TBDACITwinhanModule : public TBDACIHandleModule {
public:
  static constexpr uint32_t kPollMs = 500;
  // The CI state word values that mean a CAM is in.
  static bool StatePresent(int32_t state) { return state == 1 || state == 2 || state == 11 || state == 12; }

  explicit TBDACITwinhanModule(TBDADevice& device);

  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;
  void CloseMMI() override;
  void EnterMenu() override;
  bool SendPmtList() override;
  std::string_view ClassName() const override { return "TBDACITwinhanModule"; }

  // Drivers of these brands take the large MMI block.
  const bool LargeMMI;
  int32_t LastCIState = -1;

protected:
  bool HandleWindowMessage(win::TMessage& message) override;
  void StopTimers() override;

private:
  void Poll();
  void ReadCAMName();
  void FetchMMI();

  TBDADevice& bda_;
};

}  // namespace hardware
