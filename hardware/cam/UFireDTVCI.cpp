/*
 * Talks to the CI slot through the property set of the tuner filter. Commands are packed into a
 * fixed-size host message with slot, tag, length and payload, while the status is read as a
 * two-byte property. A status query that meets a general failure resets the CI itself before
 * asking again, so even a plain readiness check can cause a reset.
 */
#include "hardware/cam/UFireDTVCI.h"

#include <algorithm>
#include <array>
#include <vector>

#include "hardware/cam/UDVBCIModule.h"
#include "platform/bda/KsProperty.h"
#include "platform/com/ComPtr.h"
#include "platform/bda/VendorCi.h"

namespace hardware {
namespace {

com::ComPtr<bda::IKsPropertySet> PropertySet(dshow::IBaseFilter* filter) {
  return filter ? com::QueryAs<bda::IKsPropertySet>(filter, bda::IID_IKsPropertySet) : nullptr;
}

// A host message through property 22; the instance data has no defined content.
bool SendHostMessage(bda::IKsPropertySet* props, uint8_t tag, std::span<const uint8_t> head,
                     std::span<const uint8_t> payload) {
  std::vector<uint8_t> block(bda::FIREDTV_HOST_MESSAGE_SIZE, 0), instance(bda::FIREDTV_HOST_MESSAGE_SIZE, 0);
  const size_t length = head.size() + payload.size();
  // Checked before anything is copied, since head and payload together must fit the block's
  // payload area.
  if (length > bda::FIREDTV_PAYLOAD_SIZE) return false;
  block[bda::FDH_SLOT] = 0;
  block[bda::FDH_TAG] = tag;
  // Low byte first: a length of 300 is stored as 0x2C, 0x01.
  block[bda::FDH_LENGTH] = uint8_t(length);
  block[bda::FDH_LENGTH + 1] = uint8_t(length >> 8);
  std::copy(head.begin(), head.end(), block.begin() + bda::FDH_PAYLOAD);
  std::copy(payload.begin(), payload.end(), block.begin() + bda::FDH_PAYLOAD + head.size());
  return com::SUCCEEDED(props->Set(bda::KSPROPSETID_FireDTV, bda::FIREDTV_HOST2CA, instance.data(),
                                   uint32_t(instance.size()), block.data(), uint32_t(block.size())));
}

// The status, or the failing HRESULT.
com::HRESULT GetStatus(bda::IKsPropertySet* props, uint16_t& status) {
  std::array<uint8_t, 2> instance{}, data{};
  uint32_t returned = 0;
  const com::HRESULT hr =
      props->Get(bda::KSPROPSETID_FireDTV, bda::FIREDTV_GET_CI_STATUS, instance.data(), 2, data.data(), 2, &returned);
  // Written even when the call failed, so callers must look at the result before using the status.
  status = uint16_t(data[0] | data[1] << 8);
  return hr;
}

}  // namespace

// Works in two steps: the driver's reset property, then a reset message to the CAM, which is sent
// only if the first step succeeded.
bool FireDTVResetCI(dshow::IBaseFilter* filter) {
  auto props = PropertySet(filter);
  if (!props || com::FAILED(props->Set(bda::KSPROPSETID_FireDTV, bda::FIREDTV_RESET_CI, nullptr, 0, nullptr, 0)))
    return false;
  const uint8_t payload[] = {0};
  return SendHostMessage(props.Get(), bda::FIREDTV_TAG_RESET, {}, payload);
}

bool FireDTVSendCAPMT(dshow::IBaseFilter* filter, const uint8_t* data, int32_t length, int32_t index, int32_t count) {
  if (data == nullptr || length <= 0 || length >= 1022) return false;
  auto props = PropertySet(filter);
  if (!props) return false;
  // These two bytes go ahead of the section, so the longest one accepted, 1021 bytes, makes a
  // payload of 1023. Negative values are raised to 0 before the unsigned conversion.
  const uint8_t head[] = {CaPmtListManagement(size_t(std::max(index, 0)), size_t(std::max(count, 0))), 1};  // ok_descrambling
  return SendHostMessage(props.Get(), bda::FIREDTV_TAG_CA_PMT, head, std::span(data, size_t(length)));
}

uint16_t FireDTVGetCIStatus(dshow::IBaseFilter* filter) {
  auto props = PropertySet(filter);
  if (!props) return 0;
  uint16_t status = 0;
  com::HRESULT hr = GetStatus(props.Get(), status);
  // Only this error leads to a reset, and the second result is final, so a dead slot cannot cause
  // an endless loop.
  if (hr == bda::FIREDTV_GEN_FAILURE) {
    FireDTVResetCI(filter);
    hr = GetStatus(props.Get(), status);
  }
  return com::SUCCEEDED(hr) ? status : 0;
}

bool FireDTVCamReady(dshow::IBaseFilter* filter) {
  constexpr uint16_t ready = bda::FIREDTV_CI_MODULE_PRESENT | bda::FIREDTV_CI_APP_READY;
  // Both bits must be set; a module that is in but still starting up does not count as ready.
  return (FireDTVGetCIStatus(filter) & ready) == ready;
}

}  // namespace hardware
