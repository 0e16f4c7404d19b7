#pragma once
// The private CI properties of two tuner driver families, as both the program
// and a driver lay them out: the FireDTV property set with its host message,
// and the Twinhan tunnel whose 40-byte command carries a driver control code
// and its buffers. Integers are little-endian; blocks are zero-filled.
#include <cstddef>
#include <cstdint>

#include "platform/com/Unknown.h"

namespace bda {

// ---- FireDTV
inline constexpr com::GUID KSPROPSETID_FireDTV = {0xAB132414, 0xD060, 0x11D0, {0x85, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};
constexpr uint32_t FIREDTV_HOST2CA = 22;      // host message, as instance and data
constexpr uint32_t FIREDTV_GET_CI_STATUS = 28;  // 2-byte status
constexpr uint32_t FIREDTV_RESET_CI = 29;       // no instance, no data
// The status answer of a driver that lost its CI connection.
constexpr com::HRESULT FIREDTV_GEN_FAILURE = com::HRESULT(0x8007001Fu);
constexpr uint16_t FIREDTV_CI_MODULE_PRESENT = 0x02, FIREDTV_CI_APP_READY = 0x10;

// Host message: [0] slot, [1] tag, [2..7] nothing, [8..9] payload length, [10..] payload.
constexpr size_t FIREDTV_HOST_MESSAGE_SIZE = 1036;
constexpr size_t FDH_SLOT = 0, FDH_TAG = 1, FDH_LENGTH = 8, FDH_PAYLOAD = 10;
constexpr size_t FIREDTV_PAYLOAD_SIZE = FIREDTV_HOST_MESSAGE_SIZE - FDH_PAYLOAD;
constexpr uint8_t FIREDTV_TAG_RESET = 0, FIREDTV_TAG_CA_PMT = 2;

// ---- Twinhan tunnel: property 0 of the tunnel set, 24 bytes of instance data.
inline constexpr com::GUID KSPROPSETID_TwinhanTunnel = {0xE5644CC4, 0x17A1, 0x4EED, {0xBD, 0x90, 0x74, 0xFD, 0xA1, 0xD6, 0x54, 0x23}};
inline constexpr com::GUID TWINHAN_COMMAND_GUID = {0x255E0082, 0x2017, 0x4B03, {0x90, 0xF8, 0x85, 0x6A, 0x62, 0xCB, 0x3D, 0x67}};
constexpr uint32_t TWINHAN_TUNNEL_PROPERTY = 0;
constexpr size_t TWINHAN_INSTANCE_SIZE = 24;

// The command: GUID, code, then buffer, length pairs and the returned-count
// buffer. Buffers travel as 32-bit tunnel tokens (TunnelBuffers.h), 0 for none.
constexpr size_t TWINHAN_COMMAND_SIZE = 40;
constexpr size_t TWC_GUID = 0, TWC_CODE = 16, TWC_IN = 20, TWC_IN_LENGTH = 24, TWC_OUT = 28, TWC_OUT_LENGTH = 32,
                 TWC_RETURNED = 36;

constexpr uint32_t THBDA_IOCTL_CI_GET_STATE = 0xAA000320;
constexpr uint32_t THBDA_IOCTL_CI_GET_APP_INFO = 0xAA000324;
constexpr uint32_t THBDA_IOCTL_CI_INIT_MMI = 0xAA000328;
constexpr uint32_t THBDA_IOCTL_CI_GET_MMI = 0xAA00032C;
constexpr uint32_t THBDA_IOCTL_CI_ANSWER = 0xAA000330;
constexpr uint32_t THBDA_IOCTL_CI_CLOSE_MMI = 0xAA000334;
constexpr uint32_t THBDA_IOCTL_CI_SEND_PMT = 0xAA000338;
constexpr size_t TWINHAN_CI_STATE_SIZE = 48, TWINHAN_APP_INFO_SIZE = 76;

// MMI blocks: three 256-byte texts, the items, then the counts, the enquiry and the answer.
// slots: item slots in the block; maxItems: the items an object takes from it.
struct TwinhanMmiForm {
  size_t size, itemSlot, slots, maxItems, itemCount;
  constexpr size_t reserved() const { return itemCount + 4; }
  constexpr size_t blind() const { return itemCount + 8; }
  constexpr size_t answerLength() const { return itemCount + 12; }
  constexpr size_t enquiry() const { return itemCount + 16; }
  constexpr size_t answer() const { return enquiry() + 256; }
  constexpr size_t answerText() const { return answer() + 4; }
  constexpr size_t kind() const { return answerText() + 256; }
};
constexpr size_t TWINHAN_MMI_TEXT = 256, TWINHAN_MMI_ITEMS = 768, TWINHAN_MMI_ITEM_TEXT = 42;
constexpr TwinhanMmiForm TWINHAN_MMI_SMALL{.size = 1684, .itemSlot = 42, .slots = 9, .maxItems = 9, .itemCount = 1148};
constexpr TwinhanMmiForm TWINHAN_MMI_LARGE{.size = 33944, .itemSlot = 128, .slots = 255, .maxItems = 32, .itemCount = 33408};
static_assert(TWINHAN_MMI_SMALL.kind() + 4 == TWINHAN_MMI_SMALL.size);
static_assert(TWINHAN_MMI_LARGE.kind() + 4 == TWINHAN_MMI_LARGE.size);
static_assert(TWINHAN_MMI_LARGE.itemCount == TWINHAN_MMI_ITEMS + TWINHAN_MMI_LARGE.slots * 128);

// ---- Digital Devices CI filter, through its IKsControl. Requests are 32 bytes:
// set, id, flags, 8 zero bytes.
inline constexpr com::GUID KSPROPSETID_DD_CIProbe = {0x0AA8A502, 0xA240, 0x11DE, {0xB1, 0x30, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x56}};
inline constexpr com::GUID KSMETHODSETID_DD_CI = {0x0AA8A511, 0xA240, 0x11DE, {0xB1, 0x30, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x56}};
inline constexpr com::GUID KSPROPSETID_DD_CI = {0x0AA8A501, 0xA240, 0x11DE, {0xB1, 0x30, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x56}};
constexpr size_t DD_REQUEST_SIZE = 32;
constexpr uint32_t DD_CI_PROBE = 1;             // probe set: any get answers
constexpr uint32_t DD_CI_DECRYPT_PROGRAM = 0;   // property: program number (u32)
enum : uint32_t {
  DD_METHOD_CAM_RESET = 0,
  DD_METHOD_ENTER_MENU = 1,
  DD_METHOD_CLOSE_MENU = 2,
  DD_METHOD_GET_MENU = 3,   // out: the MMI answer
  DD_METHOD_MENU_REPLY = 4, // in: menu id, chosen item
  DD_METHOD_CAM_ANSWER = 5, // in: menu id, text length, text, 4 zero bytes
};
// The MMI answer: menu id, type (1 menu, 2 list, 3 enquiry, 4 hidden enquiry),
// count (items, 255 none; or the expected answer length), data length, data:
// zero-terminated strings.
constexpr size_t DD_MMI_HEADER = 16, DD_MMI_DATA = 8192, DD_MMI_BUFFER = 8212;

}  // namespace bda
