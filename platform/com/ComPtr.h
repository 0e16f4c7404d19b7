#pragma once
// An owning pointer to a COM interface: releases what it holds.
#include <type_traits>
#include <utility>

#include "platform/com/Unknown.h"

namespace com {

template <class T>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // From a pointer to a class that implements T.
  template <class U>
    requires std::is_convertible_v<U*, T*>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get())) {}
  ComPtr& operator=(ComPtr o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  // An out-parameter copy with its own reference.
  template <class U>
  void CopyTo(U** out) const {
    *out = p_;
    if (p_) p_->AddRef();
  }
  // For out-parameters: releases the old pointer first.
  T** Put() {
    Reset();
    return &p_;
  }

private:
  T* p_ = nullptr;
};

// QueryInterface into a ComPtr.
template <class T>
ComPtr<T> QueryAs(IUnknown* from, const IID& iid) {
  ComPtr<T> out;
  if (from) from->QueryInterface(iid, reinterpret_cast<void**>(out.Put()));
  return out;
}

}  // namespace com
