/*
 * Writes and reads the length-prefixed frames the module exchanges with its host. The two Make
 * functions put tag and length ahead of the data with PutAsnLength; SplitApdus undoes MakeApdu,
 * walking a buffer with GetAsnLength. The split results are views into the input, which must
 * outlive them.
 */
#include "sim/cam/ModuleCoding.h"

namespace sim {

void PutAsnLength(std::vector<uint8_t>& out, size_t length, int minBytes) {
  if (length < 0x80 && minBytes == 0) {
    out.push_back(uint8_t(length));
    return;
  }
  // A length of 300 takes two bytes and gives 0x82 0x01 0x2C; with minBytes 2, a length of 5
  // becomes 0x82 0x00 0x05.
  int n = 1;
  while (n < 4 && (length >> (8 * n)) != 0) ++n;
  if (n < minBytes) n = minBytes;
  out.push_back(uint8_t(0x80 | n));
  for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(length >> (8 * i)));
}

bool GetAsnLength(rtl::ByteReader& r, size_t& length) {
  const uint8_t first = r.u8();
  if (!r.ok()) return false;
  if (first < 0x80) {
    length = first;
    return true;
  }
  const int n = first & 0x7F;
  // A first byte of 0x80, which announces no length bytes, is refused as well.
  if (n == 0 || n > 4 || !r.need(size_t(n))) return false;
  length = 0;
  for (int i = 0; i < n; ++i) length = length << 8 | r.u8();
  return true;
}

std::vector<uint8_t> MakeTpdu(uint8_t tag, uint8_t tcid, std::span<const uint8_t> data, int minLengthBytes) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + 6);
  out.push_back(tag);
  // The length counts the tcid byte along with the data.
  PutAsnLength(out, data.size() + 1, minLengthBytes);
  out.push_back(tcid);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> MakeApdu(uint32_t tag, std::span<const uint8_t> body) {
  std::vector<uint8_t> out = {uint8_t(tag >> 16), uint8_t(tag >> 8), uint8_t(tag)};
  PutAsnLength(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool SplitApdus(std::span<const uint8_t> data, std::vector<TApdu>& out) {
  rtl::ByteReader r(data);
  while (!r.atEnd()) {
    const size_t start = r.pos();
    const uint32_t tag = r.u24be();
    size_t length = 0;
    if (!r.ok() || !GetAsnLength(r, length) || length > r.remaining()) return false;
    TApdu a;
    a.tag = tag;
    a.body = r.bytes(length);
    a.whole = data.subspan(start, r.pos() - start);
    out.push_back(a);
  }
  return true;
}

}  // namespace sim
