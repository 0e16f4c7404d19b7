#pragma once
// VARIANT as far as property bags need it: empty, 32-bit integers, strings
// (BSTR) and interface pointers. VariantClear frees what the variant owns.
#include <cstdint>

#include "platform/com/TaskMem.h"
#include "platform/com/Unknown.h"

namespace com {

using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;

struct VARIANT {
  VARTYPE vt;
  union {
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    int16_t boolVal;  // -1 true, 0 false
    BSTR bstrVal;
    IUnknown* punkVal;
  };
};

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

}  // namespace com
