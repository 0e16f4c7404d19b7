#pragma once
// The devices of one DirectShow category as the system device enumerator
// lists them, and the filter of a device found by name and device path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Moniker.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// One device, from its moniker's property bag; a missing property is left
// empty (CLSID: GUID_NULL, also when its text does not convert).
struct TFilCatNode {
  std::string FriendlyName;
  std::string DevicePath;
  com::CLSID CLSID = com::GUID_NULL;
};

class TSysDevEnum {
public:
  explicit TSysDevEnum(const com::GUID& category);

  // Sets the category and enumerates it again.
  void SelectCategory(const com::GUID& category);

  int DeviceCount() const { return int(devices_.size()); }
  // False (and an empty node) when the index is out of range.
  bool GetDevice(int index, TFilCatNode& node) const;
  // Null when the index is out of range or the category cannot be enumerated.
  com::ComPtr<com::IMoniker> GetDeviceMoniker(int index) const;
  // The device's filter bound from its moniker, null on failure.
  com::ComPtr<dshow::IBaseFilter> CreateDeviceFilter(int index) const;

private:
  void Enumerate();

  com::GUID category_;
  std::vector<TFilCatNode> devices_;
};

// The filter of the first device of the category whose trimmed friendly name
// occurs within `name` and whose "@device:pnp:" path equals `path`; with an
// empty name, the category's first device. Null when none fits.
com::ComPtr<dshow::IBaseFilter> GetFilterFromSysEnum(const com::GUID& category, std::string_view name,
                                                     std::string_view path);

}  // namespace hardware
