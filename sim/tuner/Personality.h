#pragma once
// What a driver answers: a personality gets every kernel-streaming call of a
// device and acts on the tuner behind it. The generic one speaks the standard
// BDA sets (frequency filter, LNB, demodulator, signal statistics, DiSEqC,
// PID filter, change sync). Vendor personalities register by name and by a
// device-path test, and hand what they do not know to the generic one.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/tuner/Frontend.h"
#include "sim/tuner/KsCall.h"

namespace sim {

// The tuner a personality drives, and the device's own state it may keep.
struct DeviceContext {
  Frontend& frontend;
  const TunerSpec& spec;
  BdaFailures failures;  // as they stand now
};

class IPersonality {
public:
  virtual ~IPersonality() = default;
  // E_PROP_SET_UNSUPPORTED (or _ID_) for what it does not know.
  virtual com::HRESULT Answer(KsRequest& request, DeviceContext& device) = 0;
};

class TGenericPersonality : public IPersonality {
public:
  com::HRESULT Answer(KsRequest& request, DeviceContext& device) override;

private:
  com::HRESULT FrequencyFilter(KsRequest& r, Frontend& fe);
  com::HRESULT Lnb(KsRequest& r, Frontend& fe);
  com::HRESULT Demodulator(KsRequest& r, Frontend& fe);
  com::HRESULT Statistics(KsRequest& r, Frontend& fe);
  com::HRESULT Diseqc(KsRequest& r, Frontend& fe);
  com::HRESULT PidFilter(KsRequest& r, DeviceContext& device);
  com::HRESULT ChangeSync(KsRequest& r, DeviceContext& device);

  uint32_t multiplier_ = 1000;
  bool changesPending_ = false;
  bool diseqcEnabled_ = true;
  bool toneBurst_ = false;
  int32_t rollOff_ = -1, pilot_ = -1;
};

using PersonalityFactory = std::function<std::unique_ptr<IPersonality>()>;

// Registers a vendor personality under a name, chosen also for devices whose
// path contains pathPattern (case-insensitive; empty: by name only).
void RegisterPersonality(std::string name, std::string pathPattern, PersonalityFactory factory);
// The personalities a tuner names, else those whose pattern its path holds
// (asked in registration order until one knows a call), else the generic one.
std::unique_ptr<IPersonality> MakePersonality(const TunerSpec& spec);

}  // namespace sim
