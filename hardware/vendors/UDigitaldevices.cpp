/*
 * Makes three node requests on a control interface the caller supplies: a probe read, a DiSEqC
 * message and the DiSEqC enable value. A null control ends as false, because KsControlProperty
 * rejects it.
 */
#include "hardware/vendors/UDigitaldevices.h"

#include "hardware/vendors/UVendorProperty.h"
#include "platform/bda/BdaTypes.h"
#include "platform/bda/VendorSets.h"
#include "platform/rtl/ByteReader.h"

namespace hardware {

namespace {
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;
}

bool DigitalDevicesProbe(bda::IKsControl* control) {
  TPropertyBlock b(bda::DD_PROBE_SIZE);
  if (!com::SUCCEEDED(KsControlProperty(control, bda::KSPROPSETID_DDProbe, bda::DD_PROBE, bda::KSPROPERTY_TYPE_GET, true, b)))
    return false;
  rtl::ByteReader answer(b.Data(), b.Size());
  const uint32_t first = answer.u32le(), second = answer.u32le();
  // A successful call is not enough, as one word of all ones already counts as no answer. The
  // block starts zeroed, so words the driver leaves untouched pass.
  return first != kNoAnswer && second != kNoAnswer;
}

bool DigitalDevicesSendDiSEqC(const TDiSEqCStep& step, bda::IKsControl* control) {
  const auto message = StepMessage(step);
  TPropertyBlock b(16);
  b.Put32(0, 0);  // request id
  b.Put32(4, uint32_t(message.size()));
  // Behind the 8 header bytes there is room for 8 message bytes; PutBytes throws beyond that.
  b.PutBytes(8, message);
  return com::SUCCEEDED(KsControlProperty(control, bda::KSPROPSETID_BdaDiseqCommand, bda::KSPROPERTY_BDA_DISEQC_SEND,
                                     bda::KSPROPERTY_TYPE_SET, true, b));
}

bool DigitalDevicesEnableDiSEqC(uint8_t value, bda::IKsControl* control) {
  TPropertyBlock b(4);
  // The top bit is dropped, so 0x81 is sent as 1.
  b.Put32(0, value & 0x7F);
  return com::SUCCEEDED(KsControlProperty(control, bda::KSPROPSETID_BdaDiseqCommand, bda::KSPROPERTY_BDA_DISEQC_ENABLE,
                                     bda::KSPROPERTY_TYPE_SET, true, b));
}

}  // namespace hardware
