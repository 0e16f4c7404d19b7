#pragma once
// The base of every COM object we implement: an atomic reference count that
// starts at 0 and deletes the object when the last reference goes, and a
// virtual NonDelegatingQueryInterface that each class extends with its own
// interfaces. A class states its IUnknown methods once with
// COM_DECLARE_UNKNOWN(primary interface); objects are made with Make<T>().
#include <atomic>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace com {

class TUnknown {
public:
  TUnknown() = default;
  TUnknown(const TUnknown&) = delete;
  TUnknown& operator=(const TUnknown&) = delete;
  virtual ~TUnknown() = default;

  // Answers the interfaces the class adds; IUnknown is answered by the macro.
  virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** out);
  uint32_t NonDelegatingAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t NonDelegatingRelease();
  uint32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

private:
  std::atomic<uint32_t> refs_{0};
};

// Hands out an interface with a new reference.
inline HRESULT GetInterface(IUnknown* itf, void** out) {
  if (!out) return E_POINTER;
  *out = itf;
  itf->AddRef();
  return S_OK;
}

// Creates a COM object and returns it holding the first reference.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace com

#define COM_DECLARE_UNKNOWN(Primary)                                                          \
  com::HRESULT QueryInterface(const com::IID& iid, void** out) override {                     \
    if (!out) return com::E_POINTER;                                                          \
    *out = nullptr;                                                                           \
    if (iid == com::IID_IUnknown) return com::GetInterface(static_cast<Primary*>(this), out); \
    return NonDelegatingQueryInterface(iid, out);                                             \
  }                                                                                           \
  uint32_t AddRef() override { return NonDelegatingAddRef(); }                                \
  uint32_t Release() override { return NonDelegatingRelease(); }
