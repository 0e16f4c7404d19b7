// VARIANT initialisation, copying and clearing.
#include "platform/com/Variant.h"

namespace com {

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  // The 64-bit member covers the whole union, so the pointers become null as well.
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_POINTER;
  if (dest == src) return S_OK;
  // Frees what dest held, so dest must be initialised.
  VariantClear(dest);
  *dest = *src;
  // The plain copy shares src's string; dest needs its own, or both would free the same one.
  if (src->vt == VT_BSTR && src->bstrVal) {
    dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!dest->bstrVal) {
      VariantInit(dest);
      return E_OUTOFMEMORY;
    }
  }
  if (src->vt == VT_UNKNOWN && src->punkVal) src->punkVal->AddRef();
  return S_OK;
}

}  // namespace com
