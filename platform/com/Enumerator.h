#pragma once
// The IEnumXxx family over interface pointers (monikers, pins, filters): a
// snapshot of the items taken when the enumerator is made, so a list that
// changes later never invalidates a running enumeration.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"

namespace com {

// IEnum must declare Next(uint32_t, Item**, uint32_t*), Skip, Reset, Clone.
template <class IEnum, class Item, const IID& EnumIID>
class TInterfaceEnum final : public TUnknown, public IEnum {
public:
  explicit TInterfaceEnum(std::vector<ComPtr<Item>> items, size_t pos = 0) : items_(std::move(items)), pos_(pos) {}

  COM_DECLARE_UNKNOWN(IEnum)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == EnumIID) return GetInterface(static_cast<IEnum*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // S_OK when all count items were handed out, else S_FALSE.
  HRESULT Next(uint32_t count, Item** out, uint32_t* fetched) override {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    uint32_t n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++].Get();
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    const size_t left = items_.size() - pos_;
    if (count > left) {
      pos_ = items_.size();
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnum** out) override {
    if (!out) return E_POINTER;
    *out = new TInterfaceEnum(items_, pos_);
    (*out)->AddRef();
    return S_OK;
  }

private:
  std::vector<ComPtr<Item>> items_;
  size_t pos_;
};

}  // namespace com
