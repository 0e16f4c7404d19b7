// Reference counting of our COM objects.
#include "platform/com/ComObject.h"

namespace com {

HRESULT TUnknown::NonDelegatingQueryInterface(const IID&, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t TUnknown::NonDelegatingRelease() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // References taken and dropped while the destructor runs must not delete twice.
    refs_.store(1u << 30, std::memory_order_relaxed);
    delete this;
  }
  return left;
}

}  // namespace com
