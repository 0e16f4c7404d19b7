#pragma once
// The Twinhan drivers' CI slot through their property tunnel: one 40-byte
// command per driver control code, with its buffers lent to the call. Each
// routine returns whether the tunnel call succeeded and never throws.
#include <array>
#include <cstdint>
#include <span>

#include "hardware/cam/UMMIObject.h"
#include "platform/bda/KsProperty.h"
#include "platform/bda/VendorCi.h"
#include "platform/dshow/GraphInterfaces.h"

namespace hardware {

// One tunnel command; E_FAIL without a property set. `returned` gets the
// driver's byte count when given.
com::HRESULT TwinhanIoControl(bda::IKsPropertySet* props, uint32_t code, std::span<uint8_t> in,
                              std::span<uint8_t> out, uint32_t* returned = nullptr);

bool TwinhanGetCIState(dshow::IBaseFilter* filter, std::array<uint8_t, bda::TWINHAN_CI_STATE_SIZE>& buffer);
bool TwinhanGetCIAppInfo(dshow::IBaseFilter* filter, std::array<uint8_t, bda::TWINHAN_APP_INFO_SIZE>& buffer);
bool TwinhanEnterMenu(dshow::IBaseFilter* filter);
// The CAM's current MMI object; `out` is left as it was when the call fails.
bool TwinhanGetMMI(bool large, dshow::IBaseFilter* filter, TMMIObject& out);
bool TwinhanSendMMI(bool large, dshow::IBaseFilter* filter, const TMMIObject& in);
bool TwinhanCloseMMI(dshow::IBaseFilter* filter);
// False for an empty section.
bool TwinhanSendPMT(dshow::IBaseFilter* filter, std::span<const uint8_t> data);

}  // namespace hardware
