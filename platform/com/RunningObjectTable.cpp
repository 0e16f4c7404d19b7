// The process's running object table and item monikers.
#include "platform/com/RunningObjectTable.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"
#include "platform/com/TaskMem.h"

namespace com {

namespace {

// A moniker that is nothing but its display name; it holds no object and looks one up in the table
// at each bind.
class TItemMoniker final : public TUnknown, public IMoniker {
public:
  explicit TItemMoniker(std::string name) : name_(std::move(name)) {}

  COM_DECLARE_UNKNOWN(IMoniker)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // Finds the object by this moniker's display name, so any moniker with the same text reaches it.
  // The object's own QueryInterface then decides on iid, after the table's lock is released.
  HRESULT BindToObject(IBindCtx*, IMoniker*, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IRunningObjectTable> rot;
    ComPtr<IUnknown> object;
    HRESULT hr = GetRunningObjectTable(0, rot.Put());
    if (SUCCEEDED(hr)) hr = rot->GetObject(this, object.Put());
    if (FAILED(hr)) return hr;
    return object->QueryInterface(iid, out);
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, const IID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, char16_t** name) override {
    if (!name) return E_POINTER;
    *name = CoTaskMemWideFromUtf8(name_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

private:
  std::string name_;
};

// The name is resolved to text once, at registration; the moniker itself is not kept.
struct TRegistration {
  uint32_t cookie;
  std::string name;
  ComPtr<IUnknown> object;
};

class TRunningObjectTable final : public IRunningObjectTable {
public:
  // The table lives for the process: reference counting is a formality.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRunningObjectTable) return GetInterface(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  // Objects still registered at exit are not released: their code may already be gone.
  ~TRunningObjectTable() {
    for (TRegistration& r : entries_) r.object.Detach();
  }

  HRESULT Register(uint32_t, IUnknown* object, IMoniker* name, uint32_t* cookie) override {
    if (!object || !name || !cookie) return E_INVALIDARG;
    *cookie = 0;
    // The moniker is asked for its name before the lock is taken, so its code does not run while
    // the table is locked.
    const std::string text = MonikerDisplayName(name);
    std::lock_guard lock(m_);
    bool duplicate = false;
    for (const TRegistration& r : entries_) duplicate |= r.name == text;
    // Zero is kept out of the cookies: after 0xFFFFFFFF the counter wraps to 0 and is stepped on
    // to 1.
    if (++next_ == 0) ++next_;
    entries_.push_back({next_, text, ComPtr<IUnknown>(object)});
    *cookie = next_;
    // A duplicate is still added and gets its own cookie; the code returned is positive, so
    // SUCCEEDED holds. Lookups find the earlier entry until it is revoked.
    return duplicate ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  HRESULT Revoke(uint32_t cookie) override {
    // Declared before the lock, so it is destroyed after it: a destructor run by this last release
    // may call the table again without deadlock.
    ComPtr<IUnknown> gone;  // released outside the lock
    std::lock_guard lock(m_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->cookie == cookie) {
        gone = std::move(it->object);
        entries_.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }

  HRESULT IsRunning(IMoniker* name) override {
    if (!name) return E_INVALIDARG;
    const std::string text = MonikerDisplayName(name);
    std::lock_guard lock(m_);
    for (const TRegistration& r : entries_)
      if (r.name == text) return S_OK;
    return S_FALSE;
  }

  HRESULT GetObject(IMoniker* name, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name) return E_INVALIDARG;
    const std::string text = MonikerDisplayName(name);
    std::lock_guard lock(m_);
    // The new reference is taken under the lock, so a concurrent Revoke cannot drop the last one
    // in between.
    for (const TRegistration& r : entries_)
      if (r.name == text) return GetInterface(r.object.Get(), reinterpret_cast<void**>(out));
    return MK_E_UNAVAILABLE;
  }

  HRESULT EnumRunning(IEnumMoniker** out) override {
    if (!out) return E_POINTER;
    std::vector<ComPtr<IMoniker>> monikers;
    {
      std::lock_guard lock(m_);
      // Copying the names under the lock makes the enumerator a snapshot; later changes to the
      // table do not reach it.
      for (const TRegistration& r : entries_) monikers.emplace_back(Make<TItemMoniker>(r.name).Get());
    }
    using TEnum = TInterfaceEnum<IEnumMoniker, IMoniker, IID_IEnumMoniker>;
    return Make<TEnum>(std::move(monikers))->QueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(out));
  }

private:
  std::mutex m_;
  std::vector<TRegistration> entries_;
  uint32_t next_ = 0;
};

}  // namespace

// Frees the task-memory string it receives. Null or a failing moniker gives "", like an empty
// name.
std::string MonikerDisplayName(IMoniker* moniker) {
  if (!moniker) return "";
  char16_t* name = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name))) return "";
  std::string text = Utf8FromWide(name);
  CoTaskMemFree(name);
  return text;
}

HRESULT CreateItemMoniker(const char16_t* delimiter, const char16_t* item, IMoniker** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!item) return E_INVALIDARG;
  // A null delimiter counts as empty: "!" and "Graph" give "!Graph", null and "Graph" give
  // "Graph".
  return Make<TItemMoniker>(Utf8FromWide(delimiter) + Utf8FromWide(item))
      ->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(out));
}

HRESULT GetRunningObjectTable(uint32_t, IRunningObjectTable** out) {
  if (!out) return E_POINTER;
  static TRunningObjectTable table;
  *out = &table;
  return S_OK;
}

}  // namespace com
