#pragma once
// A receiver component of a simulated tuner (its capture filter): what comes
// in on its input pin leaves on its output pin; both pins carry mediums, and
// kernel-streaming calls on it reach the tuner's device.
#include <memory>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"
#include "sim/tuner/TunerFilter.h"

namespace sim {

class TSimComponentFilter final : public TKsAccess<dshow::TBCBaseFilter> {
public:
  TSimComponentFilter(std::shared_ptr<TSimBdaDevice> device, size_t component);
  int GetPinCount() override { return 2; }
  dshow::TBCBasePin* GetPin(int n) override;

private:
  class TInputPin;
  std::unique_ptr<TInputPin> in_;
  std::unique_ptr<TSimStreamOutputPin> out_;
};

}  // namespace sim
