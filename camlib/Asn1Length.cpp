/*
 * Codes and decodes the length field; the writers share LengthFieldSize, so the announced and
 * written sizes agree.
 */
#include "camlib/Asn1Length.h"

namespace asn1 {
namespace {

size_t SignificantBytes(size_t length) {
  // Starts at 1 so that zero still takes a byte; 0x1234 gives 2.
  size_t n = 1;
  while (n < sizeof(size_t) && (length >> (8 * n)) != 0) ++n;
  return n;
}

}  // namespace

size_t LengthFieldSize(size_t length, TLengthForm form) {
  if (length < 0x80) return 1;
  return 1 + (form == TLengthForm::FourBytes ? 4 : SignificantBytes(length));
}

size_t WriteLength(uint8_t* out, size_t length, TLengthForm form) {
  const size_t size = LengthFieldSize(length, form);
  if (size == 1) {
    out[0] = uint8_t(length);
    return 1;
  }
  const size_t n = size - 1;
  out[0] = uint8_t(0x80 | n);
  // High byte first: 300 in the shortest form becomes 82 01 2C, in the four-byte form 84 00 00 01
  // 2C.
  for (size_t i = 0; i < n; ++i) out[1 + i] = uint8_t(length >> (8 * (n - 1 - i)));
  return size;
}

void AppendLength(std::vector<uint8_t>& out, size_t length, TLengthForm form) {
  uint8_t field[1 + sizeof(size_t)];
  const size_t n = WriteLength(field, length, form);
  out.insert(out.end(), field, field + n);
}

std::optional<size_t> ReadLength(rtl::ByteReader& r, size_t maxLengthBytes) {
  const uint8_t form = r.u8();
  if (!r.ok()) return std::nullopt;
  if (!(form & 0x80)) return form;
  const size_t n = form & 0x7F;
  // The indefinite form 0x80 gives n = 0 and is refused here.
  if (n < 1 || n > maxLengthBytes || n > sizeof(size_t)) return std::nullopt;
  size_t length = 0;
  for (size_t i = 0; i < n; ++i) length = length << 8 | r.u8();
  if (!r.ok()) return std::nullopt;
  return length;
}

}  // namespace asn1
