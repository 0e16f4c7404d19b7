#pragma once
// The fixed-size messages the CI stack's tasks exchange through their
// mailboxes, and the record that carries one.
//
// ITC_MESSAGE was 16 bytes with 32-bit buffer pointers in its body. It never
// leaves the process, so on 64-bit it is widened to 24 bytes: pointers are 8
// bytes, and a field that followed a pointer moves 4 bytes on (e.g. the length
// of TPDU, SPDU and APP_APDU sits at 16 instead of 12). The ITC_OFF_* offsets
// below are the layout; use them and the Put/Get helpers, never a struct copy.
#include <cstddef>
#include <cstdint>

constexpr size_t ITC_MESSAGE_SIZE = 24;

struct ITC_MESSAGE {
  uint8_t b[ITC_MESSAGE_SIZE] = {};

  uint8_t trans() const { return b[0]; }  // source task << 4 | target task
  uint8_t type() const { return b[1]; }   // message kind
  uint16_t len() const { return uint16_t(b[2] | b[3] << 8); }
  void set_header(uint8_t trans, uint8_t type, uint16_t len) {
    b[0] = trans;
    b[1] = type;
    b[2] = uint8_t(len);
    b[3] = uint8_t(len >> 8);
  }
};

// Record types.
enum : uint32_t { MSG_EVT = 1, TIMER_EVT = 2, EXIT_EVT = 3 };

// The unit written to a mailbox: u32 type, u32 target task, the message
// (widened with it from 24 to 32 bytes).
constexpr size_t ITC_RECORD_SIZE = 8 + ITC_MESSAGE_SIZE;
struct ITC_RECORD {
  uint32_t type = 0;
  uint32_t trans = 0;
  ITC_MESSAGE msg;
};
void ITC_EncodeRecord(const ITC_RECORD& rec, uint8_t out[ITC_RECORD_SIZE]);
ITC_RECORD ITC_DecodeRecord(const uint8_t in[ITC_RECORD_SIZE]);

// Task numbers.
enum : uint8_t { TIMER = 1, PHYSICAL = 2, LINK = 3, TRANSPORT = 4, SESSION = 5, RM = 6 };
constexpr uint8_t ITC_Trans(uint8_t from, uint8_t to) { return uint8_t(from << 4 | to); }

// Message kinds.
enum : uint8_t {
  LN_CONNECT = 0x11, LN_DISCONNECT = 0x12, LPDU = 0x13, LN_ACK = 0x15,
  TP_CONNECT = 0x21, TP_DISCONNECT = 0x22, TPDU = 0x23,
  SS_TC_CREATED = 0x31, SS_DELETE_TC = 0x32, SS_TC_DELETED = 0x33, SPDU = 0x34,
  RM_TC_CREATED = 0x41, RM_OPEN_SS_REQ = 0x42, APP_OPEN_SESSION_RESPONSE = 0x43, RM_SS_OPENED = 0x44,
  APP_APDU = 0x45, APP_CLOSE_SESSION_REQUEST = 0x46, RM_SS_CLOSED = 0x47, RM_TC_DELETED = 0x49,
  RESOURCE_MSG = 0xF0,
};

// Body offsets (from the message start). Bodies of every kind start at 4; a
// buffer pointer is 8 bytes at ITC_OFF_BUF and the buffer length follows it.
constexpr size_t ITC_OFF_HEADER_LEN = 2;  // the header's own length field
constexpr size_t ITC_OFF_BODY = 4;
constexpr size_t ITC_OFF_SLOT = 4;       // u16, link-level messages
constexpr size_t ITC_OFF_SSNB = 4;       // u16, session-level messages
constexpr size_t ITC_OFF_TCID = 6;       // TPDU, RM_SS_OPENED: the connection
constexpr size_t ITC_OFF_LPDU_LEN = 6;   // LPDU: the buffer length, after the slot
constexpr size_t ITC_OFF_LN_STATUS = 6;  // LN_CONNECT
constexpr size_t ITC_OFF_LN_SIZE = 8;    // LN_CONNECT: u16, the slot's buffer size
// RM_OPEN_SS_REQ: tcid, u16 ssnb, u32be resource id.
constexpr size_t ITC_OFF_REQ_TCID = 4;
constexpr size_t ITC_OFF_REQ_SSNB = 6;
constexpr size_t ITC_OFF_RESOURCE_ID = 8;  // also APP_OPEN_SESSION_RESPONSE
// APP_OPEN_SESSION_RESPONSE: u16 ssnb, status, provider tcid, u32be resource id.
constexpr size_t ITC_OFF_RSP_STATUS = 6;
constexpr size_t ITC_OFF_RSP_PROVIDER = 7;
constexpr size_t ITC_OFF_BUF = 8;       // LPDU, TPDU, SPDU, APP_APDU
constexpr size_t ITC_OFF_BUF_LEN = 16;  // TPDU, SPDU, APP_APDU
constexpr size_t ITC_OFF_RESOURCE_BUF = 4;
constexpr size_t ITC_OFF_TIMER_ID = 0;  // TIMER_EVT records: the timer id, u16

inline void ITC_PutU16(ITC_MESSAGE& m, size_t off, uint16_t v) {
  m.b[off] = uint8_t(v);
  m.b[off + 1] = uint8_t(v >> 8);
}
inline uint16_t ITC_GetU16(const ITC_MESSAGE& m, size_t off) { return uint16_t(m.b[off] | m.b[off + 1] << 8); }
// Resource ids travel high byte first.
inline void ITC_PutU32be(ITC_MESSAGE& m, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) m.b[off + i] = uint8_t(v >> (24 - 8 * i));
}
inline uint32_t ITC_GetU32be(const ITC_MESSAGE& m, size_t off) {
  return uint32_t(m.b[off]) << 24 | uint32_t(m.b[off + 1]) << 16 | uint32_t(m.b[off + 2]) << 8 | m.b[off + 3];
}
inline void ITC_PutPtr(ITC_MESSAGE& m, size_t off, const void* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  for (int i = 0; i < 8; ++i) m.b[off + i] = uint8_t(v >> (8 * i));
}
inline void* ITC_GetPtr(const ITC_MESSAGE& m, size_t off) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(m.b[off + i]) << (8 * i);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}
