/*
 * Packs a driver control code and the addresses of its buffers into one block and sends it as a
 * single property set call.
 */
#include "hardware/UTwinhanTunnel.h"

#include "hardware/UVendorProperty.h"
#include "platform/bda/VendorSets.h"
#include "platform/com/HResult.h"

namespace hardware {

namespace {

uint64_t Address(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// Low half first: 0x0000000112345678 puts 0x12345678 at `at` and 1 four bytes on.
void Put64(TPropertyBlock& b, size_t at, uint64_t v) {
  b.Put32(at, uint32_t(v));
  b.Put32(at + 4, uint32_t(v >> 32));
}

}  // namespace

com::HRESULT TwinhanIoControl(bda::IKsPropertySet* ps, uint32_t code, const void* in, uint32_t inLength, void* out,
                              uint32_t outLength) {
  if (!ps) return com::E_FAIL;
  // The block carries this variable's address, so it must live until SetProperty returns; the
  // count is not passed on to the caller.
  uint32_t returned = 0;
  TPropertyBlock command(bda::TWINHAN_TUNNEL_SIZE);
  command.PutGUID(0, bda::TwinhanTunnelCommand);
  command.Put32(bda::TT_CODE, code);
  Put64(command, bda::TT_IN, in ? Address(in) : 0);
  command.Put32(bda::TT_IN_LENGTH, in ? inLength : 0);
  Put64(command, bda::TT_OUT, out ? Address(out) : 0);
  command.Put32(bda::TT_OUT_LENGTH, out ? outLength : 0);
  Put64(command, bda::TT_RETURNED, Address(&returned));
  return SetProperty(ps, bda::KSPROPSETID_TwinhanTunnel, bda::TWINHAN_TUNNEL, bda::TWINHAN_TUNNEL_INSTANCE_SIZE,
                     command);
}

}  // namespace hardware
