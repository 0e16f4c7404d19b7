#pragma once
// A world installed on this machine: one BDA device per tuner, listed by the
// system device enumerator in the tuner category (and its receiver components
// in theirs), the system's network providers, tuning-model classes and
// tuning-space container in the class table. Everything stays installed while the object lives.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/SysDevEnum.h"
#include "sim/tuner/BdaDevice.h"
#include "sim/tuner/NetworkProvider.h"
#include "sim/tuner/TuningSpaceStore.h"

namespace sim {

class TSimInstallation {
public:
  explicit TSimInstallation(std::shared_ptr<const World> world, ProviderSet providers = {});
  ~TSimInstallation();
  TSimInstallation(const TSimInstallation&) = delete;
  TSimInstallation& operator=(const TSimInstallation&) = delete;

  const World& GetWorld() const { return *world_; }
  size_t DeviceCount() const { return devices_.size(); }
  TSimBdaDevice& Device(size_t tuner) { return *devices_.at(tuner); }
  // What the system tuning-space container holds.
  TSimTuningSpaces& TuningSpaces() { return *tuningSpaces_; }

  // The device path the enumerator reports for a tuner and for one of its components.
  std::string TunerPath(size_t tuner) const;
  std::string ComponentPath(size_t tuner, size_t component) const;

private:
  std::vector<com::TDeviceInfo> Tuners();
  std::vector<com::TDeviceInfo> Components();

  std::shared_ptr<const World> world_;
  // The CAMs of tuners that carry one; they outlive the devices.
  struct TWorldCam;
  std::vector<std::unique_ptr<TWorldCam>> cams_;
  std::vector<std::shared_ptr<TSimBdaDevice>> devices_;
  std::shared_ptr<TSimTuningSpaces> tuningSpaces_ = std::make_shared<TSimTuningSpaces>();
  std::vector<com::TClassRegistration> classes_;
  std::vector<com::TDeviceProviderRegistration> providers_;
};

// The world named by ORVANTA_SIM_WORLD (the demo world when it is unset),
// installed; null (with a message) when the file does not read.
std::unique_ptr<TSimInstallation> InstallWorldFromEnvironment(std::string* error = nullptr);

}  // namespace sim
