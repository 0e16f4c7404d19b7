#include "hardware/bda/USysDevEnum.h"

#include "core/ULog.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Guid.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/rtl/Strings.h"

namespace hardware {

namespace {

constexpr std::string_view kPnPPrefix = "@device:pnp:";

// The category's monikers, or null when it has none or cannot be enumerated.
com::ComPtr<com::IEnumMoniker> ClassEnumerator(const com::GUID& category) {
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  com::ComPtr<com::IEnumMoniker> monikers;
  if (!devEnum || devEnum->CreateClassEnumerator(category, monikers.Put(), 0) != com::S_OK) return {};
  return monikers;
}

TFilCatNode ReadNode(com::IMoniker* moniker) {
  TFilCatNode node;
  com::ComPtr<com::IPropertyBag> bag;
  if (com::FAILED(moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()))))
    return node;
  com::ReadBagString(bag.Get(), "FriendlyName", node.FriendlyName);
  std::string clsid;
  if (com::ReadBagString(bag.Get(), "CLSID", clsid) && !com::StringToGUID(clsid, node.CLSID))
    node.CLSID = com::GUID_NULL;
  com::ReadBagString(bag.Get(), "DevicePath", node.DevicePath);
  core::GetLog().LogText(-1, "DevicePath", node.DevicePath);
  return node;
}

}  // namespace

TSysDevEnum::TSysDevEnum(const com::GUID& category) : category_(category) { Enumerate(); }

void TSysDevEnum::SelectCategory(const com::GUID& category) {
  category_ = category;
  Enumerate();
}

void TSysDevEnum::Enumerate() {
  devices_.clear();
  auto monikers = ClassEnumerator(category_);
  if (!monikers) return;
  com::ComPtr<com::IMoniker> moniker;
  while (monikers->Next(1, moniker.Put(), nullptr) == com::S_OK) devices_.push_back(ReadNode(moniker.Get()));
}

bool TSysDevEnum::GetDevice(int index, TFilCatNode& node) const {
  if (index < 0 || index >= DeviceCount()) {
    node = {};
    return false;
  }
  node = devices_[size_t(index)];
  return true;
}

com::ComPtr<com::IMoniker> TSysDevEnum::GetDeviceMoniker(int index) const {
  if (index < 0 || index >= DeviceCount()) return {};
  auto monikers = ClassEnumerator(category_);
  com::ComPtr<com::IMoniker> moniker;
  if (!monikers || monikers->Skip(uint32_t(index)) != com::S_OK ||
      monikers->Next(1, moniker.Put(), nullptr) != com::S_OK)
    return {};
  return moniker;
}

com::ComPtr<dshow::IBaseFilter> TSysDevEnum::CreateDeviceFilter(int index) const {
  com::ComPtr<dshow::IBaseFilter> filter;
  if (auto moniker = GetDeviceMoniker(index))
    moniker->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
  return filter;
}

com::ComPtr<dshow::IBaseFilter> GetFilterFromSysEnum(const com::GUID& category, std::string_view name,
                                                     std::string_view path) {
  const TSysDevEnum devices(category);
  core::GetLog().LogText(-1, "GetFilterFromSysEnum", "Enumerate");
  if (name.empty()) {
    if (devices.DeviceCount() == 0) return {};
    return devices.CreateDeviceFilter(0);
  }
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    TFilCatNode node;
    devices.GetDevice(i, node);
    const std::string friendly = rtl::Trim(node.FriendlyName);
    // An empty friendly name names no device.
    if (friendly.empty() || name.find(friendly) == std::string_view::npos) continue;
    if (path.size() == kPnPPrefix.size() + node.DevicePath.size() && path.starts_with(kPnPPrefix) &&
        path.substr(kPnPPrefix.size()) == node.DevicePath)
      return devices.CreateDeviceFilter(i);
  }
  return {};
}

}  // namespace hardware
