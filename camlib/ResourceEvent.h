#pragma once
// The record a resource of the application proxy takes and gives back
// (RESOURCE_EVENT), the EN 50221 values it carries, and the APDU header
// coding every resource uses.
//
// Layout, byte by byte:
//   [0]     kind (RE_*)
//   [1..4]  u32 little endian: the number of bytes after byte 4
//   [5..6]  u16 little endian: ssnb
//   [7..]   data (see the kinds)
// RE_TC_DELETED is the exception: its length is 1 and byte [5] is the tcid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum : uint8_t {
  RE_OPEN_SESSION_REQUEST = 0,   // proxy -> resource; data: tcid
  RE_OPEN_SESSION_RESPONSE = 1,  // resource -> proxy; data: tcid, status
  RE_CLOSE_SESSION_REQUEST = 2,  // resource -> proxy; no data
  RE_SESSION_OPENED = 4,         // proxy -> resource; data: tcid (not needed by the resources)
  RE_SESSION_CLOSED = 5,         // proxy -> resource; data: tcid (not needed by the resources)
  RE_APDU = 6,                   // both; data: the APDU(s)
  RE_TC_DELETED = 7,             // proxy -> resource manager; [5] = tcid
};

constexpr size_t RE_HEADER_SIZE = 7;  // kind, length, ssnb

// open_session_response and create_session_response status values.
enum : uint8_t {
  SS_STATUS_OK = 0x00,
  SS_STATUS_NO_RESOURCE = 0xF0,    // the resource does not exist
  SS_STATUS_UNAVAILABLE = 0xF1,    // exists, but no entry or session is free
  SS_STATUS_LOW_VERSION = 0xF2,    // only a lower version than asked for
  SS_STATUS_BUSY = 0xF3,
};

// Resource ids: bits 30-31 the id type (3: private), 16-29 class, 6-15 type, 0-5 version.
constexpr uint32_t RID_RESOURCE_MANAGER = 0x00010041;
constexpr uint32_t RID_APPLICATION_INFO = 0x00020041;
constexpr uint32_t RID_CA_SUPPORT = 0x00030041;
constexpr uint32_t RID_DATE_TIME = 0x00240041;
constexpr uint32_t RID_MMI = 0x00400041;
constexpr bool RID_IsPrivate(uint32_t id) { return (id >> 30) == 3; }
constexpr uint32_t RID_Class(uint32_t id) { return (id >> 16) & 0x3FFF; }
constexpr uint32_t RID_Type(uint32_t id) { return (id >> 6) & 0x3FF; }
constexpr uint32_t RID_Version(uint32_t id) { return id & 0x3F; }

// A record read back (views into the bytes given to RE_Parse).
struct TResourceEvent {
  uint8_t kind = 0;
  uint16_t ssnb = 0;                 // 0 for RE_TC_DELETED
  uint8_t tcid = 0;                  // RE_TC_DELETED, and the first data byte of kinds 0, 1, 4, 5
  std::span<const uint8_t> data;     // bytes from [7] (empty for RE_TC_DELETED)
};

// Checks that the record's length + 5 is the size given and that it holds an
// ssnb (or, for RE_TC_DELETED, the tcid); nullopt otherwise.
std::optional<TResourceEvent> RE_Parse(const uint8_t* record, size_t size);

// Builders; each gives the whole record.
std::vector<uint8_t> RE_Build(uint8_t kind, uint16_t ssnb, std::span<const uint8_t> data = {});
std::vector<uint8_t> RE_OpenRequest(uint16_t ssnb, uint8_t tcid);                  // kind 0
std::vector<uint8_t> RE_OpenResponse(uint16_t ssnb, uint8_t tcid, uint8_t status);  // kind 1
std::vector<uint8_t> RE_CloseRequest(uint16_t ssnb);                                // kind 2
std::vector<uint8_t> RE_TcDeleted(uint8_t tcid);                                     // kind 7
// Kind 6 with one APDU made of the 3-byte tag, the coded length and the body.
std::vector<uint8_t> RE_Apdu(uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body = {});

// APDU header: a 3-byte tag, high first, then an ASN.1 length: one byte below
// 0x80, or 0x80 + n followed by n bytes high first (n from 1 to 4).
struct TApduHeader {
  uint32_t tag = 0;
  size_t length = 0;      // of the body
  size_t bodyOffset = 0;  // from the start of the bytes given
};
// Reads the header at the start of bytes. False when the header itself is not
// all there, or uses 0x80 with no, or more than 4, length bytes. Whether the
// body is there is for the caller (see apdu_for_each).
bool apdu_read_tag_length(std::span<const uint8_t> bytes, TApduHeader& out);
// Writes the length field: one byte below 128, else 0x84 and four bytes high
// first. Returns the count written (1 or 5); out needs room for 5.
size_t apdu_write_length(uint32_t length, uint8_t* out);
void apdu_append_length(std::vector<uint8_t>& out, uint32_t length);
// Tag, length and body as one APDU.
std::vector<uint8_t> apdu_build(uint32_t tag, std::span<const uint8_t> body = {});

// Calls fn(tag, body) for each APDU in a row of them. Stops at the first whose
// header or body runs past the end and returns false then; true when the bytes
// ended exactly after an APDU (or were empty).
template <typename Fn>
bool apdu_for_each(std::span<const uint8_t> bytes, Fn&& fn) {
  while (!bytes.empty()) {
    TApduHeader h;
    if (!apdu_read_tag_length(bytes, h) || h.length > bytes.size() - h.bodyOffset) return false;
    fn(h.tag, bytes.subspan(h.bodyOffset, h.length));
    bytes = bytes.subspan(h.bodyOffset + h.length);
  }
  return true;
}
