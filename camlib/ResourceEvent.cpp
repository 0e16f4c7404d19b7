/*
 * Converts between resource records or APDUs and their bytes. The builders for session records go
 * through RE_Build and PutHeader, and RE_Parse checks the same layout on the way back. The APDU
 * functions leave the length coding to asn1. Built records own their bytes, but a parsed event
 * only views the caller's.
 */
#include "camlib/ResourceEvent.h"

#include "camlib/Asn1Length.h"
#include "platform/rtl/ByteReader.h"

namespace {

// The length goes low byte first: 0x103 becomes 03 01 00 00.
void PutHeader(std::vector<uint8_t>& r, uint8_t kind, uint32_t length) {
  r.push_back(kind);
  for (int i = 0; i < 4; ++i) r.push_back(uint8_t(length >> (8 * i)));
}

}  // namespace

std::optional<TResourceEvent> RE_Parse(const uint8_t* record, size_t size) {
  if (!record) return std::nullopt;
  rtl::ByteReader r(record, size);
  TResourceEvent e;
  e.kind = r.u8();
  const uint32_t length = r.u32le();
  // Added in 64 bits, because a length of 0xFFFFFFFF plus 5 would wrap to 4 in 32.
  if (!r.ok() || uint64_t(length) + 5 != size) return std::nullopt;
  if (e.kind == RE_TC_DELETED) {
    if (length < 1) return std::nullopt;
    e.tcid = record[5];
    return e;
  }
  if (length < 2) return std::nullopt;
  e.ssnb = r.u16le();
  e.data = std::span<const uint8_t>(record + RE_HEADER_SIZE, size - RE_HEADER_SIZE);
  // An APDU starts with its tag, so its first byte is not taken as a tcid.
  if (!e.data.empty() && e.kind != RE_APDU) e.tcid = e.data[0];
  return e;
}

std::vector<uint8_t> RE_Build(uint8_t kind, uint16_t ssnb, std::span<const uint8_t> data) {
  std::vector<uint8_t> r;
  r.reserve(RE_HEADER_SIZE + data.size());
  // The 2 counts the ssnb: one data byte gives length 3 and a record of 8 bytes.
  PutHeader(r, kind, uint32_t(data.size() + 2));
  r.push_back(uint8_t(ssnb));
  r.push_back(uint8_t(ssnb >> 8));
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

std::vector<uint8_t> RE_OpenRequest(uint16_t ssnb, uint8_t tcid) {
  const uint8_t d[] = {tcid};
  return RE_Build(RE_OPEN_SESSION_REQUEST, ssnb, d);
}

std::vector<uint8_t> RE_OpenResponse(uint16_t ssnb, uint8_t tcid, uint8_t status) {
  const uint8_t d[] = {tcid, status};
  return RE_Build(RE_OPEN_SESSION_RESPONSE, ssnb, d);
}

std::vector<uint8_t> RE_CloseRequest(uint16_t ssnb) { return RE_Build(RE_CLOSE_SESSION_REQUEST, ssnb); }

std::vector<uint8_t> RE_TcDeleted(uint8_t tcid) {
  std::vector<uint8_t> r;
  PutHeader(r, RE_TC_DELETED, 1);
  r.push_back(tcid);
  return r;
}

std::vector<uint8_t> RE_Apdu(uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body) {
  return RE_Build(RE_APDU, ssnb, apdu_build(tag, body));
}

// out is changed only on success. After a five-byte length field, bodyOffset is 8.
bool apdu_read_tag_length(std::span<const uint8_t> bytes, TApduHeader& out) {
  rtl::ByteReader r(bytes);
  const uint32_t tag = r.u24be();
  // Four length bytes cover every length a 32-bit field can state.
  const std::optional<size_t> length = asn1::ReadLength(r, 4);
  if (!length || !r.ok()) return false;
  out.tag = tag;
  out.length = *length;
  out.bodyOffset = r.pos();
  return true;
}

size_t apdu_write_length(uint32_t length, uint8_t* out) {
  return asn1::WriteLength(out, length, asn1::TLengthForm::FourBytes);
}

void apdu_append_length(std::vector<uint8_t>& out, uint32_t length) {
  asn1::AppendLength(out, length, asn1::TLengthForm::FourBytes);
}

// A body of 3 bytes gives 7 bytes in all; one of 200 needs the long length and gives 208.
std::vector<uint8_t> apdu_build(uint32_t tag, std::span<const uint8_t> body) {
  std::vector<uint8_t> a = {uint8_t(tag >> 16), uint8_t(tag >> 8), uint8_t(tag)};
  apdu_append_length(a, uint32_t(body.size()));
  a.insert(a.end(), body.begin(), body.end());
  return a;
}
