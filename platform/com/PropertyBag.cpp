// An in-memory property bag, as a device moniker's storage.
#include "platform/com/PropertyBag.h"

#include <string>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"

namespace com {

// VARIANT has no destructor of its own, so strings and interface pointers held in values_ are
// freed here.
TPropertyBag::~TPropertyBag() {
  for (auto& [name, value] : values_) VariantClear(&value);
}

HRESULT TPropertyBag::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

// Returns a pointer into values_, good only until the next new name is added; null means not
// found.
VARIANT* TPropertyBag::Find(std::string_view name) {
  for (auto& [key, value] : values_)
    if (rtl::SameText(key, name)) return &value;
  return nullptr;
}

HRESULT TPropertyBag::Read(const char16_t* name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  const VARIANT* stored = Find(Utf8FromWide(name));
  if (!stored) return E_INVALIDARG;
  // The caller's vt is the wanted type, so it is read before VariantInit wipes it. VariantInit
  // frees nothing: the caller must pass a variant that owns nothing.
  const VARTYPE wanted = value->vt;
  VariantInit(value);
  if (wanted == VT_EMPTY || wanted == stored->vt) return VariantCopy(value, stored);
  if (wanted == VT_BSTR && stored->vt == VT_I4) {
    value->vt = VT_BSTR;
    value->bstrVal = BStrFromUtf8(rtl::IntToStr(stored->lVal));
    return S_OK;
  }
  // Text converts only when TryStrToInt accepts it: "42" gives 42, otherwise value is left empty.
  if (wanted == VT_I4 && stored->vt == VT_BSTR) {
    int32_t n;
    if (!rtl::TryStrToInt(Utf8FromWide(stored->bstrVal), n)) return E_INVALIDARG;
    value->vt = VT_I4;
    value->lVal = n;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT TPropertyBag::Write(const char16_t* name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  const std::string key = Utf8FromWide(name);
  VARIANT* slot = Find(key);
  if (!slot) {
    // A new name starts as an empty variant, because VariantCopy clears its destination before
    // filling it.
    VARIANT empty;
    VariantInit(&empty);
    values_.emplace_back(key, empty);
    slot = &values_.back().second;
  }
  return VariantCopy(slot, value);
}

void TPropertyBag::SetString(std::string_view name, std::string_view value) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = BStrFromUtf8(value);
  const std::u16string key = rtl::Utf8ToUtf16(name);
  Write(key.c_str(), &v);
  // Write stored its own copy of the string, so this one is freed here.
  VariantClear(&v);
}

void TPropertyBag::SetInt(std::string_view name, int32_t value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  const std::u16string key = rtl::Utf8ToUtf16(name);
  Write(key.c_str(), &v);
}

bool ReadBagString(IPropertyBag* bag, std::string_view name, std::string& out) {
  if (!bag) return false;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  const std::u16string key = rtl::Utf8ToUtf16(name);
  // The type is checked as well, since another bag may ignore the requested type.
  if (FAILED(bag->Read(key.c_str(), &v, nullptr)) || v.vt != VT_BSTR) {
    VariantClear(&v);
    return false;
  }
  out = Utf8FromWide(v.bstrVal);
  VariantClear(&v);
  return true;
}

}  // namespace com
