#pragma once
// Byte coding shared by the module's layers: ASN.1 length fields, TPDUs and
// APDUs as EN 50221 frames them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/rtl/ByteReader.h"

namespace sim {

// Below 0x80 one byte; otherwise 0x80 + n and n bytes, high first, using the
// fewest bytes unless minBytes asks for more (a host must accept every form).
void PutAsnLength(std::vector<uint8_t>& out, size_t length, int minBytes = 0);
// Reads a length field (up to four length bytes); false when it is cut or
// longer than that.
bool GetAsnLength(rtl::ByteReader& r, size_t& length);

// tag, length (tcid + data), tcid, data.
std::vector<uint8_t> MakeTpdu(uint8_t tag, uint8_t tcid, std::span<const uint8_t> data = {}, int minLengthBytes = 0);

// 3-byte tag, length, body.
std::vector<uint8_t> MakeApdu(uint32_t tag, std::span<const uint8_t> body = {});

struct TApdu {
  uint32_t tag = 0;
  std::span<const uint8_t> body;
  std::span<const uint8_t> whole;  // tag, length and body as received
};
// The APDUs of one session_number payload in order; false when a length
// runs past the data or a header is cut (the APDUs before it are kept).
bool SplitApdus(std::span<const uint8_t> data, std::vector<TApdu>& out);

}  // namespace sim
