/*
 * Sends CI commands to Twinhan drivers by writing a command block to one tunnel property. The
 * exported routines pick a control code and buffers, Tunnel finds the filter's property set, and
 * TwinhanIoControl packs and sends the block. Nothing is kept between calls, and MMI objects are
 * converted to and from the driver's form around the call.
 */
#include "hardware/cam/UTwinhanCI.h"

#include <vector>

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UTwinhanMMI.h"
#include "platform/bda/TunnelBuffers.h"
#include "platform/com/Guid.h"
#include "platform/rtl/ByteWriter.h"

namespace hardware {
namespace {

com::HRESULT Tunnel(dshow::IBaseFilter* filter, uint32_t code, std::span<uint8_t> in, std::span<uint8_t> out) {
  com::ComPtr<bda::IKsPropertySet> props;
  // The result needs no check here: if props stays null, TwinhanIoControl returns E_FAIL.
  TBDADevice::GetKsPropertySet(filter, props, 0);
  return TwinhanIoControl(props.Get(), code, in, out);
}

}  // namespace

com::HRESULT TwinhanIoControl(bda::IKsPropertySet* props, uint32_t code, std::span<uint8_t> in,
                              std::span<uint8_t> out, uint32_t* returned) {
  if (!props) return com::E_FAIL;
  std::array<uint8_t, 4> count{};
  // The fields are 32 bits wide; they carry tokens the driver side resolves, never pointers.
  const bda::TTunnelBuffer inLoan(in), outLoan(out), countLoan(count);
  // Field order and widths are fixed by the driver: a 16-byte GUID and six 32-bit fields make the
  // 40 bytes.
  rtl::ByteWriter w;
  com::WriteGUID(w, bda::TWINHAN_COMMAND_GUID);
  w.u32le(code);
  w.u32le(inLoan.Token());
  w.u32le(uint32_t(in.size()));
  w.u32le(outLoan.Token());
  w.u32le(uint32_t(out.size()));
  w.u32le(countLoan.Token());
  std::vector<uint8_t> block = w.take();
  std::array<uint8_t, bda::TWINHAN_INSTANCE_SIZE> instance{};
  const com::HRESULT hr = props->Set(bda::KSPROPSETID_TwinhanTunnel, bda::TWINHAN_TUNNEL_PROPERTY, instance.data(),
                                     uint32_t(instance.size()), block.data(), uint32_t(block.size()));
  // Low byte first, so 00 01 00 00 gives 256. The count is stored even when Set failed, and is 0
  // if nothing was written to it.
  if (returned) *returned = uint32_t(count[0] | count[1] << 8 | count[2] << 16 | uint32_t(count[3]) << 24);
  return hr;
}

bool TwinhanGetCIState(dshow::IBaseFilter* filter, std::array<uint8_t, bda::TWINHAN_CI_STATE_SIZE>& buffer) {
  return com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_GET_STATE, {}, buffer));
}

bool TwinhanGetCIAppInfo(dshow::IBaseFilter* filter, std::array<uint8_t, bda::TWINHAN_APP_INFO_SIZE>& buffer) {
  return com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_GET_APP_INFO, {}, buffer));
}

bool TwinhanEnterMenu(dshow::IBaseFilter* filter) {
  return com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_INIT_MMI, {}, {}));
}

bool TwinhanGetMMI(bool large, dshow::IBaseFilter* filter, TMMIObject& out) {
  std::vector<uint8_t> form(large ? bda::TWINHAN_MMI_LARGE.size : bda::TWINHAN_MMI_SMALL.size, 0);
  if (!com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_GET_MMI, {}, form))) return false;
  // The flag that sized the form must also select its layout. A form that cannot be read gives
  // false although the tunnel call succeeded.
  return ReadTwinhanMMIForm(form, large, out);
}

bool TwinhanSendMMI(bool large, dshow::IBaseFilter* filter, const TMMIObject& in) {
  std::vector<uint8_t> form = TwinhanMMIForm(in, large);
  // The form is both input and output, and anything the driver writes back is dropped with it.
  return com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_ANSWER, form, form));
}

bool TwinhanCloseMMI(dshow::IBaseFilter* filter) {
  return com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_CLOSE_MMI, {}, {}));
}

bool TwinhanSendPMT(dshow::IBaseFilter* filter, std::span<const uint8_t> data) {
  if (data.empty()) return false;
  std::vector<uint8_t> copy(data.begin(), data.end());  // the driver gets a writable buffer
  return com::SUCCEEDED(Tunnel(filter, bda::THBDA_IOCTL_CI_SEND_PMT, copy, {}));
}

}  // namespace hardware
