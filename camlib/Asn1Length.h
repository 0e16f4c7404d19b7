#pragma once
// The length_field of EN 50221 (ASN.1 BER, definite form): one byte below
// 0x80, else 0x80 | n followed by n big-endian bytes. Every layer codes it
// here; what differs is how many length bytes a layer accepts and which long
// form it writes, and each caller names that.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/ByteReader.h"

namespace asn1 {

enum class TLengthForm : uint8_t {
  Shortest,   // as few length bytes as the value needs (TPDUs, the ca_pmt APDU)
  FourBytes,  // 0x84 and four bytes whenever the long form is needed (resource APDUs)
};

// Bytes the length field of `length` takes in the form.
size_t LengthFieldSize(size_t length, TLengthForm form);
// Writes the field to out (which holds LengthFieldSize bytes); returns its size.
size_t WriteLength(uint8_t* out, size_t length, TLengthForm form);
void AppendLength(std::vector<uint8_t>& out, size_t length, TLengthForm form);

// Reads a length field. Null for the indefinite form (0x80), for more than
// maxLengthBytes length bytes, and when the bytes are not all there.
std::optional<size_t> ReadLength(rtl::ByteReader& r, size_t maxLengthBytes);

}  // namespace asn1
