/*
 * Turns calls on the CI slot into access buffers: Request builds one, KS_GetCiAccess or
 * KS_SetCiAccess exchanges it, and the answer is copied back to the caller. DRV_Ioctl picks a
 * helper by code and refuses to work until DRV_Open has run. Every public call holds g_driverMutex
 * from its first exchange to its last, so a reset with its two steps is not interleaved with
 * another driver call.
 */
#include "camlib/Driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "camlib/CiDevice.h"
#include "camlib/Itc.h"
#include "camlib/Log.h"
#include "platform/bda/CiAccess.h"

namespace {

std::mutex g_driverMutex;  // taken before the KS access mutex, never after
bool g_open = false;

using TBuffer = std::array<uint8_t, bda::CI_ACCESS_BUFFER_SIZE>;

TBuffer Request(uint8_t command, uint8_t value, uint32_t address, uint32_t length) {
  // Zeroed first, so fields and data bytes that a command does not set go out as 0.
  TBuffer b{};
  b[bda::CIA_COMMAND] = command;
  b[bda::CIA_VALUE] = value;
  bda::CiAccessSetU32(b.data(), bda::CIA_ADDRESS, address);
  bda::CiAccessSetU32(b.data(), bda::CIA_LENGTH, length);
  return b;
}

// Any result that is not negative counts as success, including the 1 that the KS calls give
// without a device.
bool Ok(int hr) { return hr >= 0; }

int Memory(int code, DRV_MEMORY_REQUEST* r) {
  // The bound keeps both copies inside the data area. The caller must provide length bytes behind
  // r->bytes, which cannot be checked here.
  if (!r || !r->bytes || r->length > bda::CI_ACCESS_DATA_SIZE) return -1;
  if (code == DRV_READMEM) {
    TBuffer b = Request(bda::CIOP_READMEM, 0, r->address, r->length);
    if (!Ok(KS_GetCiAccess(b.data()))) {
      r->done = 0;
      return -1;
    }
    std::memcpy(r->bytes, b.data() + bda::CIA_DATA, r->length);
  } else {
    TBuffer b = Request(bda::CIOP_WRITEMEM, 0, r->address, r->length);
    std::memcpy(b.data() + bda::CIA_DATA, r->bytes, r->length);
    if (!Ok(KS_SetCiAccess(b.data()))) return -1;
  }
  r->done = r->length;
  return 1;
}

int Register(int code, DRV_REGISTER_REQUEST* r) {
  if (!r || !r->value || r->reg >= 4) return -1;
  if (code == DRV_IORD) {
    // The register number travels as the address, and its one value byte sits at the start of the
    // data area.
    TBuffer b = Request(bda::CIOP_IORD, 0, r->reg, 1);
    if (!Ok(KS_GetCiAccess(b.data()))) return -1;
    *r->value = b[bda::CIA_DATA];
  } else {
    TBuffer b = Request(bda::CIOP_IOWT, 0, r->reg, 1);
    b[bda::CIA_DATA] = *r->value;
    if (!Ok(KS_SetCiAccess(b.data()))) return -1;
  }
  return 1;
}

int Signal(DRV_SIGNAL_REQUEST* r) {
  if (!r || (r->selector != DRV_CARD_DETECT && r->selector != DRV_CARD_READY)) return -1;
  TBuffer b = Request(bda::CIOP_CICAM_STATUS, 0, 0, 0);
  const bool ok = Ok(KS_GetCiAccess(b.data()));
  // Data byte 0 answers card detect and byte 1 card ready. With 01 00, detect gives value 1 and
  // returns 1, while ready gives value 0 and returns -1, the same as a failed exchange.
  const uint8_t line = b[bda::CIA_DATA + (r->selector == DRV_CARD_DETECT ? 0 : 1)];
  r->value = ok && line != 0 ? 1 : 0;
  return r->value ? 1 : -1;
}

int Control(DRV_CONTROL_REQUEST* r) {
  if (!r) return -1;
  if (r->selector == DRV_EMSTREAM) {
    TBuffer b = Request(bda::CIOP_EMSTREAM, r->value, 0, 0);
    return Ok(KS_SetCiAccess(b.data())) ? 1 : -1;
  }
  if (r->selector != DRV_RESET) return -1;
  TBuffer low = Request(bda::CIOP_RESET, 0, 0, 0);
  if (!Ok(KS_SetCiAccess(low.data()))) return -1;
  // ITC_Sleep returns early while the tasks are being stopped; its result is ignored, so the
  // second step with value 1 is still sent. Other driver calls wait until both pauses are over.
  ITC_Sleep(10);
  TBuffer high = Request(bda::CIOP_RESET, 1, 0, 0);
  int hr = KS_SetCiAccess(high.data());
  ITC_Sleep(10);
  return Ok(hr) ? 1 : -1;
}

}  // namespace

uint16_t DRV_Open(const char*) {
  std::lock_guard g(g_driverMutex);
  // Opens are not counted, so a single DRV_Close ends access through DRV_Ioctl for every opener.
  g_open = true;
  return DRV_SLOT;
}

int DRV_Close(uint16_t) {
  std::lock_guard g(g_driverMutex);
  g_open = false;
  return 1;
}

int DRV_Read(uint16_t slot, uint16_t n, uint8_t* buffer) {
  if (!buffer || n > bda::CI_ACCESS_DATA_SIZE) return -1;
  std::lock_guard g(g_driverMutex);
  // The same command as a single register read, here with address 0 and n bytes, so a block comes
  // from register 0.
  TBuffer b = Request(bda::CIOP_IORD, 0, 0, n);
  if (!Ok(KS_GetCiAccess(b.data()))) return -1;
  std::memcpy(buffer, b.data() + bda::CIA_DATA, n);
  // The count is taken from the buffer's length field after the exchange, not from n; n bytes have
  // been copied whatever it says.
  return int(bda::CiAccessU32(b.data(), bda::CIA_LENGTH) & 0xFFFF);
}

int DRV_Write(uint16_t slot, uint16_t n, const uint8_t* buffer) {
  if (!buffer || n > bda::CI_ACCESS_DATA_SIZE) return -1;
  std::lock_guard g(g_driverMutex);
  TBuffer b = Request(bda::CIOP_IOWT, 0, 0, n);
  std::memcpy(b.data() + bda::CIA_DATA, buffer, n);
  if (!Ok(KS_SetCiAccess(b.data()))) return -1;
  return int(bda::CiAccessU32(b.data(), bda::CIA_LENGTH) & 0xFFFF);
}

int DRV_Ioctl(uint16_t slot, int code, void* request) {
  std::lock_guard g(g_driverMutex);
  if (slot != DRV_SLOT || !g_open) return -1;
  // The code alone decides what request is cast to, so the caller must pass the structure that
  // belongs to it. Each helper rejects a null pointer.
  switch (code) {
    case DRV_READMEM:
    case DRV_WRITEMEM:
      return Memory(code, static_cast<DRV_MEMORY_REQUEST*>(request));
    case DRV_IORD:
    case DRV_IOWT:
      return Register(code, static_cast<DRV_REGISTER_REQUEST*>(request));
    case DRV_SIGNAL:
      return Signal(static_cast<DRV_SIGNAL_REQUEST*>(request));
    case DRV_CONTROL:
      return Control(static_cast<DRV_CONTROL_REQUEST*>(request));
    default:
      return -1;
  }
}
