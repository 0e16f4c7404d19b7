/*
 * Computes CRC-32 sums and uses them in two text forms: a sum with its size, written by SumText
 * and read by ParseSum, and whole texts closed by a check line, which SealText adds and UnsealText
 * verifies and strips.
 */
#include "core/UFileSum.h"

#include <zlib.h>

#include "platform/rtl/Strings.h"

namespace core {

namespace {

bool ParseHex32(std::string_view s, uint32_t& v) {
  if (s.size() != 8) return false;
  v = 0;
  for (char c : s) {
    const int d = rtl::HexDigitValue(c);
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  return true;
}

}  // namespace

uint32_t Crc32(uint32_t crc, std::string_view more) {
  // zlib takes at most 4 GB a call.
  while (!more.empty()) {
    const size_t n = std::min<size_t>(more.size(), 1u << 30);
    crc = uint32_t(::crc32(crc, reinterpret_cast<const Bytef*>(more.data()), uInt(n)));
    more.remove_prefix(n);
  }
  return crc;
}

uint32_t Crc32(std::string_view bytes) { return Crc32(0, bytes); }

TStoredFileSum SumOf(std::string_view bytes) { return {Crc32(bytes), bytes.size()}; }

std::string SumText(const TStoredFileSum& sum) { return rtl::IntToHex(sum.Crc, 8) + " " + std::to_string(sum.Size); }

bool ParseSum(std::string_view s, TStoredFileSum& sum) {
  if (s.size() < 10 || s[8] != ' ') return false;
  uint32_t crc = 0;
  int64_t size = 0;
  const std::string_view digits = s.substr(9);
  if (!ParseHex32(s.substr(0, 8), crc) || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      !rtl::TryStrToInt64(digits, size) || size < 0)
    return false;
  sum.Crc = crc;
  sum.Size = uint64_t(size);
  return true;
}

std::string SealText(std::string text) {
  // The right side is built before anything is appended, so the checksum covers the text without
  // its end line; UnsealText sums the same range.
  text += "end " + rtl::IntToHex(Crc32(text), 8) + "\n";
  return text;
}

bool UnsealText(std::string_view text, std::string_view header, std::string_view& body, std::string& why) {
  if (text.substr(0, header.size()) != header) {
    why = "no header";
    return false;
  }
  // The last match is taken because the body may hold the same letters; from there to the end of
  // the text exactly 4 + 8 + 1 = 13 bytes must remain.
  const size_t end = text.rfind("end ");
  if (end == std::string_view::npos || end < header.size() || (end > 0 && text[end - 1] != '\n') ||
      text.size() != end + 4 + 8 + 1 || text.back() != '\n') {
    why = "cut short";
    return false;
  }
  uint32_t crc = 0;
  if (!ParseHex32(text.substr(end + 4, 8), crc)) {
    why = "bad check line";
    return false;
  }
  if (crc != Crc32(text.substr(0, end))) {
    why = "checksum mismatch";
    return false;
  }
  // body points into text, so it is valid only as long as the caller's bytes are.
  body = text.substr(header.size(), end - header.size());
  return true;
}

}  // namespace core
