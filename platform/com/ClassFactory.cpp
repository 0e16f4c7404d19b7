// The in-process class table behind CoCreateInstance, in place of the registry of COM servers.
#include "platform/com/ClassFactory.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/com/SysDevEnum.h"

namespace com {

namespace {

struct TEntry {
  uint64_t id;
  CLSID clsid;
  TCreateFunction create;
};

struct TClassTable {
  std::mutex m;
  std::vector<TEntry> entries;
  uint64_t nextId = 1;

  TClassTable() {
    // The system's own classes, present in every process.
    entries.push_back({0, CLSID_SystemDeviceEnum, SystemDeviceEnumCreator()});
  }

  bool Find(const CLSID& clsid, TCreateFunction& out) {
    std::lock_guard lock(m);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->clsid == clsid) {
        out = it->create;
        return true;
      }
    return false;
  }
};

}  // namespace

// The process's class table, as the registry of COM servers is one per
// process: a program exports this (orvanta_shares_class_table in CMake), and a
// library it loads (linked with its own copy of this layer) finds it and
// registers and creates its classes there.
extern "C" __attribute__((visibility("default"))) void* orvanta_com_class_table() {
  static TClassTable table;
  return &table;
}

namespace {

TClassTable& Table() {
  static TClassTable* const table = [] {
    using TAnchor = void* (*)();
    auto host = reinterpret_cast<TAnchor>(::dlsym(RTLD_DEFAULT, "orvanta_com_class_table"));
    if (!host) host = &orvanta_com_class_table;
    return static_cast<TClassTable*>(host());
  }();
  return *table;
}

class TClassFactory final : public TUnknown, public IClassFactory {
public:
  explicit TClassFactory(TCreateFunction create) : create_(std::move(create)) {}
  COM_DECLARE_UNKNOWN(IClassFactory)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An aggregated object must be asked for IUnknown.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return create_(outer, iid, out);
  }
  HRESULT LockServer(bool) override { return S_OK; }

private:
  TCreateFunction create_;
};

}  // namespace

TClassRegistration& TClassRegistration::operator=(TClassRegistration&& o) noexcept {
  if (this != &o) {
    TClassRegistration old(std::exchange(id_, std::exchange(o.id_, 0)));
  }
  return *this;
}

TClassRegistration::~TClassRegistration() {
  if (!id_) return;
  TClassTable& t = Table();
  std::lock_guard lock(t.m);
  std::erase_if(t.entries, [this](const TEntry& e) { return e.id == id_; });
}

TClassRegistration RegisterClassObject(const CLSID& clsid, TCreateFunction create) {
  TClassTable& t = Table();
  std::lock_guard lock(t.m);
  const uint64_t id = t.nextId++;
  t.entries.push_back({id, clsid, std::move(create)});
  return TClassRegistration(id);
}

HRESULT CoGetClassObject(const CLSID& clsid, uint32_t clsctx, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(clsctx & CLSCTX_INPROC)) return E_INVALIDARG;
  TCreateFunction create;
  if (!Table().Find(clsid, create)) return REGDB_E_CLASSNOTREG;
  return Make<TClassFactory>(std::move(create))->QueryInterface(iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsctx, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(clsctx & CLSCTX_INPROC)) return E_INVALIDARG;
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  TCreateFunction create;
  if (!Table().Find(clsid, create)) return REGDB_E_CLASSNOTREG;
  return create(outer, iid, out);
}

}  // namespace com
