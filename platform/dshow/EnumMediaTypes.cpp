// Media-type enumerators.
#include "platform/dshow/EnumMediaTypes.h"

namespace dshow {

HRESULT TBCEnumMediaTypes::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IEnumMediaTypes) return com::GetInterface(static_cast<IEnumMediaTypes*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

// Each record handed out is a fresh copy that the caller owns. The result is S_FALSE when fewer
// than count were given, so a loop that asks for one at a time ends there.
HRESULT TBCEnumMediaTypes::Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) {
  if (!types) return com::E_POINTER;
  // Without fetched, a caller asking for several could not tell how many slots were filled.
  if (count > 1 && !fetched) return com::E_INVALIDARG;
  uint32_t n = 0;
  while (n < count && pos_ < types_.size()) {
    AM_MEDIA_TYPE* mt = types_[pos_].CreateCopy();
    // pos_ has not moved yet, so a type whose copy failed is offered again by the next call.
    if (!mt) break;
    types[n++] = mt;
    ++pos_;
  }
  if (fetched) *fetched = n;
  return n == count ? com::S_OK : com::S_FALSE;
}

HRESULT TBCEnumMediaTypes::Skip(uint32_t count) {
  // Comparing with what is left avoids overflow in pos_ + count. With 5 types and pos_ 3, Skip(4)
  // sees 2 left, moves to 5 and returns S_FALSE.
  const size_t left = types_.size() - pos_;
  if (count > left) {
    pos_ = types_.size();
    return com::S_FALSE;
  }
  pos_ += count;
  return com::S_OK;
}

HRESULT TBCEnumMediaTypes::Reset() {
  pos_ = 0;
  return com::S_OK;
}

HRESULT TBCEnumMediaTypes::Clone(IEnumMediaTypes** out) {
  if (!out) return com::E_POINTER;
  return com::Make<TBCEnumMediaTypes>(types_, pos_)->QueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(out));
}

HRESULT CreateMediaTypeEnum(std::vector<MediaType> types, IEnumMediaTypes** out) {
  if (!out) return com::E_POINTER;
  return com::Make<TBCEnumMediaTypes>(std::move(types))->QueryInterface(IID_IEnumMediaTypes,
                                                                       reinterpret_cast<void**>(out));
}

}  // namespace dshow
