#pragma once
// The few HRESULT values the tuner's PID calls answer with. Plain int32 values
// with the platform's numbering, so callers can pass them on unchanged.
#include <cstdint>

namespace hardware {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

}  // namespace hardware
