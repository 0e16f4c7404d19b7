#pragma once
// A back-end for registry tests: its enumerator finds `devices`; its devices
// open unless their DeviceID is in failOpen. Counts the objects alive.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tests/FakeDevice.h"

namespace hardware::test {

class TFakeBackEnd;

class TRegistryDevice : public TFakeDevice {
public:
  TRegistryDevice(const TDeviceEntry& e, TFakeBackEnd& owner);
  ~TRegistryDevice() override;

private:
  TFakeBackEnd& owner_;
};

class TFakeBackEnd {
public:
  explicit TFakeBackEnd(const com::CLSID& id) : classId(id) {}

  void Register(TDVBDevice& registry) {
    registry.RegisterVendor(
        [this, &registry] {
          for (const auto& d : devices) registry.AddDevice(d);
        },
        classId, [this](const TDeviceEntry& e) { return std::make_unique<TRegistryDevice>(e, *this); });
  }
  // An enumerated entry of this back-end; DeviceID, InstID and Name from id.
  TDeviceEntry& Add(const std::string& id, core::TTunerType type, uint8_t status = 1, int32_t deviceNr = -1) {
    TDeviceEntry e;
    e.ClassID = classId;
    e.Name = "Tuner " + id;
    e.DeviceID = id;
    e.InstID = "inst:" + id;
    e.DeviceNr = deviceNr >= 0 ? deviceNr : int32_t(devices.size());
    e.TunerType = type;
    e.Status = status;
    devices.push_back(e);
    return devices.back();
  }

  com::CLSID classId;
  std::deque<TDeviceEntry> devices;  // Add hands out references that must stay valid
  std::vector<std::string> failOpen;
  int alive = 0;
};

inline TRegistryDevice::TRegistryDevice(const TDeviceEntry& e, TFakeBackEnd& owner) : TFakeDevice(e), owner_(owner) {
  for (const auto& id : owner.failOpen) openResult &= id != e.DeviceID;
  ++owner_.alive;
}
inline TRegistryDevice::~TRegistryDevice() { --owner_.alive; }

constexpr com::CLSID kOtherClassID = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

}  // namespace hardware::test
