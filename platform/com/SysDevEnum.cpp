// The system device enumerator and device monikers, fed by registered providers instead of installed drivers.
#include "platform/com/SysDevEnum.h"

#include <mutex>

#include "platform/com/Enumerator.h"
#include "platform/com/Guid.h"
#include "platform/com/PropertyBag.h"
#include "platform/rtl/Strings.h"

namespace com {

namespace {

using TMonikerEnum = TInterfaceEnum<IEnumMoniker, IMoniker, IID_IEnumMoniker>;

// Carries its own copy of the device's description and does not ask the provider again.
class TDeviceMoniker final : public TUnknown, public IMoniker {
public:
  // Fills in a missing display name, the category serving only for this. A path "x" gives
  // "@device:pnp:x"; without a path the name is built from category and CLSID, with the null
  // GUID's text standing in for a missing CLSID.
  TDeviceMoniker(const GUID& category, TDeviceInfo info) : info_(std::move(info)) {
    if (info_.DisplayName.empty()) {
      const std::string* path = info_.Property("DevicePath");
      const std::string* clsid = info_.Property("CLSID");
      info_.DisplayName = path && !path->empty()
                              ? "@device:pnp:" + *path
                              : "@device:sw:" + GUIDToString(category) + "\\" + (clsid ? *clsid : GUIDToString(GUID_NULL));
    }
  }

  COM_DECLARE_UNKNOWN(IMoniker)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT BindToObject(IBindCtx*, IMoniker*, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A Create callback takes precedence over the CLSID property; without either, or with CLSID
    // text that does not parse, there is nothing to bind.
    if (info_.Create) return info_.Create(iid, out);
    CLSID clsid;
    const std::string* text = info_.Property("CLSID");
    if (!text || !StringToGUID(*text, clsid)) return MK_E_NOOBJECT;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
  }

  HRESULT BindToStorage(IBindCtx*, IMoniker*, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IPropertyBag) return E_NOINTERFACE;
    // A new bag is filled at each call, so what a caller writes to it does not change the moniker.
    ComPtr<TPropertyBag> bag = Make<TPropertyBag>();
    for (const auto& [name, value] : info_.Properties) bag->SetString(name, value);
    return bag->QueryInterface(iid, out);
  }

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, char16_t** name) override {
    if (!name) return E_POINTER;
    *name = CoTaskMemWideFromUtf8(info_.DisplayName);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

private:
  TDeviceInfo info_;
};

struct TProvider {
  uint64_t id;
  GUID category;
  TDeviceProvider provider;
};

// Guarded by m. Ids start at 1 because a registration with id 0 owns nothing.
struct TProviderTable {
  std::mutex m;
  std::vector<TProvider> providers;
  uint64_t nextId = 1;
};

// A local static is built on first use, so providers can be registered from static initialisers in
// any file.
TProviderTable& Providers() {
  static TProviderTable table;
  return table;
}

// Copies the matching providers under the lock and calls them after it is released, so that a
// provider may take its time or enumerate another category without blocking or deadlock.
std::vector<TDeviceInfo> DevicesOf(const GUID& category) {
  std::vector<TDeviceProvider> ask;
  {
    TProviderTable& t = Providers();
    std::lock_guard lock(t.m);
    for (const TProvider& p : t.providers)
      if (p.category == category) ask.push_back(p.provider);
  }
  std::vector<TDeviceInfo> devices;
  for (const TDeviceProvider& p : ask) {
    std::vector<TDeviceInfo> more = p();
    for (TDeviceInfo& d : more) devices.push_back(std::move(d));
  }
  return devices;
}

class TSystemDeviceEnum final : public TUnknown, public ICreateDevEnum {
public:
  COM_DECLARE_UNKNOWN(ICreateDevEnum)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT CreateClassEnumerator(const GUID& category, IEnumMoniker** out, uint32_t) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<TDeviceInfo> devices = DevicesOf(category);
    // CreateDeviceMonikerEnum answers S_OK even for an empty list, so the no-devices case is
    // settled here.
    if (devices.empty()) return S_FALSE;
    return CreateDeviceMonikerEnum(category, std::move(devices), out);
  }
};

}  // namespace

TDeviceInfo TDeviceInfo::Make(std::string friendlyName, std::string devicePath, const CLSID& clsid,
                              std::function<HRESULT(const IID&, void**)> create) {
  TDeviceInfo info;
  info.Properties.emplace_back("FriendlyName", std::move(friendlyName));
  // Absent rather than empty, so that a bag reader sees the property as missing.
  if (!devicePath.empty()) info.Properties.emplace_back("DevicePath", std::move(devicePath));
  if (clsid != GUID_NULL) info.Properties.emplace_back("CLSID", GUIDToString(clsid));
  info.Create = std::move(create);
  return info;
}

// The pointer stays valid only while Properties is not changed.
const std::string* TDeviceInfo::Property(std::string_view name) const {
  for (const auto& [key, value] : Properties)
    if (rtl::SameText(key, name)) return &value;
  return nullptr;
}

TDeviceProviderRegistration& TDeviceProviderRegistration::operator=(TDeviceProviderRegistration&& o) noexcept {
  if (this != &o) {
    // With id_ 3 and o.id_ 5, the inner exchange yields 5 and leaves o with 0, the outer stores 5
    // and yields 3; old then removes provider 3 at the end of the block.
    TDeviceProviderRegistration old(std::exchange(id_, std::exchange(o.id_, 0)));
  }
  return *this;
}

TDeviceProviderRegistration::~TDeviceProviderRegistration() {
  // Id 0 is a default-made, moved-from or kept registration: nothing to remove.
  if (!id_) return;
  TProviderTable& t = Providers();
  std::lock_guard lock(t.m);
  std::erase_if(t.providers, [this](const TProvider& p) { return p.id == id_; });
}

TDeviceProviderRegistration RegisterDeviceProvider(const GUID& category, TDeviceProvider provider) {
  TProviderTable& t = Providers();
  std::lock_guard lock(t.m);
  const uint64_t id = t.nextId++;
  t.providers.push_back({id, category, std::move(provider)});
  return TDeviceProviderRegistration(id);
}

HRESULT CreateDeviceMonikerEnum(const GUID& category, std::vector<TDeviceInfo> devices, IEnumMoniker** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<ComPtr<IMoniker>> monikers;
  monikers.reserve(devices.size());
  // Each ComPtr in the list takes its own reference before the temporary from Make lets go of its
  // one at the end of the statement.
  for (TDeviceInfo& d : devices) monikers.emplace_back(Make<TDeviceMoniker>(category, std::move(d)).Get());
  return Make<TMonikerEnum>(std::move(monikers))->QueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(out));
}

TCreateFunction SystemDeviceEnumCreator() {
  return [](IUnknown* outer, const IID& iid, void** out) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    return Make<TSystemDeviceEnum>()->QueryInterface(iid, out);
  };
}

}  // namespace com
