#pragma once
// A tuner's entry in the device list, as the device object copies it at
// construction, and the purposes a device is allocated for.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/UTuner.h"
#include "platform/com/Unknown.h"

namespace hardware {

enum THardwareUsage : uint8_t { huScan = 0, huRecord = 1, huView = 2, huEPG = 3 };

class TDVBHardware;
struct TDeviceEntry;

// A back-end's device class: makes the device object for an entry.
using TDVBHardwareClass = std::function<std::unique_ptr<TDVBHardware>(const TDeviceEntry&)>;

struct TDeviceEntry {
  bool Valid = false;
  // The device object while allocated; owned by the registry, not by copies.
  TDVBHardware* Hardware = nullptr;
  TDVBHardwareClass HardwareClass;
  com::CLSID ClassID = com::GUID_NULL;
  std::string Name;
  std::string InstID;
  std::string DeviceID;
  int32_t DeviceNr = -1;
  core::TTunerType TunerType = core::ttSatellite;
  core::THardwareOptions Options{};
  int32_t Priority = 2;
  uint8_t Status = 0;
  int32_t Tag = 0;
  uint8_t Groups = 255;
  int32_t Retune = 0;
  uint8_t SkipComponents = 0;
  uint8_t MaxCIChannels = 1;
  int32_t DiSEqCCount = 1;
  int32_t SlotFrequency = 0;
  uint8_t Slot = 0;
  uint8_t UnicablePIN = 0;
  std::string CIName;
  std::string CIID;
  int32_t CAMSleep = 0;
  uint8_t Vendor = 0;
};

}  // namespace hardware
