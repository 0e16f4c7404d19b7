#pragma once
// The system device enumerator: lists the devices of a category (a GUID) as
// monikers with a property bag ("FriendlyName", "DevicePath", "CLSID") that
// bind to the device's filter. Here nothing is installed: whoever provides
// devices (the simulated hardware, tests, the filter registrations) registers
// a provider for a category, asked afresh at every enumeration.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/Moniker.h"

namespace com {

class ICreateDevEnum : public IUnknown {
public:
  // S_OK with an enumerator, or S_FALSE and null when the category has no devices.
  virtual HRESULT CreateClassEnumerator(const GUID& category, IEnumMoniker** out, uint32_t flags) = 0;
};
inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// One device as the enumerator reports it.
struct TDeviceInfo {
  // Property-bag values in order; a property not listed is missing.
  std::vector<std::pair<std::string, std::string>> Properties;
  // Empty: "@device:pnp:" + DevicePath, or "@device:sw:{category}\{CLSID}".
  std::string DisplayName;
  // BindToObject; when empty, CoCreateInstance of the "CLSID" property.
  std::function<HRESULT(const IID& iid, void** out)> Create;

  // A device with the three usual properties (empty path or null CLSID: left out).
  static TDeviceInfo Make(std::string friendlyName, std::string devicePath, const CLSID& clsid,
                          std::function<HRESULT(const IID&, void**)> create = {});
  const std::string* Property(std::string_view name) const;
};

using TDeviceProvider = std::function<std::vector<TDeviceInfo>()>;

// Removes the provider when destroyed.
class TDeviceProviderRegistration {
public:
  TDeviceProviderRegistration() = default;
  explicit TDeviceProviderRegistration(uint64_t id) : id_(id) {}
  TDeviceProviderRegistration(TDeviceProviderRegistration&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  TDeviceProviderRegistration& operator=(TDeviceProviderRegistration&& o) noexcept;
  ~TDeviceProviderRegistration();
  void Keep() { id_ = 0; }

private:
  uint64_t id_ = 0;
};

// Providers of a category are asked in registration order. A provider must
// not register or remove providers itself.
[[nodiscard]] TDeviceProviderRegistration RegisterDeviceProvider(const GUID& category, TDeviceProvider provider);

// An enumerator over the monikers of a device list (S_OK, also when empty).
HRESULT CreateDeviceMonikerEnum(const GUID& category, std::vector<TDeviceInfo> devices, IEnumMoniker** out);

// The class-table entry of CLSID_SystemDeviceEnum.
TCreateFunction SystemDeviceEnumCreator();

}  // namespace com
