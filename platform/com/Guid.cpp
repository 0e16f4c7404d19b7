// GUID text forms and ordering.
#include "platform/com/Guid.h"

#include <cstdio>
#include <cstring>

#include "platform/rtl/Strings.h"

namespace com {

std::string GUIDToString(const GUID& g) {
  char buf[40];
  // The text is 38 characters long, so with its terminator it fits the 40 bytes.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {

// Reads exactly the given number of digits, or fails with pos left where reading stopped. Each
// digit shifts in four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
bool ReadHex(std::string_view s, size_t& pos, int digits, uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= s.size()) return false;
    const int d = rtl::HexDigitValue(s[pos]);
    if (d < 0) return false;
    out = out << 4 | uint64_t(d);
  }
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Parses into a local GUID, so out keeps its old value on failure. Groups and dashes use up
// 8+1+4+1+4+1+4+1+12 = 36 characters, so the length test already rules out trailing text.
bool StringToGUID(std::string_view text, GUID& out) {
  const bool braced = !text.empty() && text.front() == '{';
  if (braced) {
    if (text.size() != 38 || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  size_t pos = 0;
  uint64_t v = 0;
  GUID g{};
  if (!ReadHex(text, pos, 8, v)) return false;
  g.Data1 = uint32_t(v);
  if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v)) return false;
  g.Data2 = uint16_t(v);
  if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v)) return false;
  g.Data3 = uint16_t(v);
  if (!Expect(text, pos, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(text, pos, '-')) return false;
    if (!ReadHex(text, pos, 2, v)) return false;
    g.Data4[i] = uint8_t(v);
  }
  out = g;
  return true;
}

// Rebuilds the family member from g's own Data1, so only the other fields decide.
bool IsFourCCGUID(const GUID& g) {
  const GUID base = FourCCGUID(g.Data1);
  return g == base;
}

// Data4 is compared as unsigned bytes, which makes the order match that of the GUIDToString texts.
bool operator<(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

// A Data1 of 0x00000102 becomes 02 01 00 00, while Data4 is already a byte sequence and keeps its
// order.
void WriteGUID(rtl::ByteWriter& w, const GUID& g) {
  w.u32le(g.Data1);
  w.u16le(g.Data2);
  w.u16le(g.Data3);
  for (uint8_t b : g.Data4) w.u8(b);
}

GUID ReadGUID(rtl::ByteReader& r) {
  GUID g;
  g.Data1 = r.u32le();
  g.Data2 = r.u16le();
  g.Data3 = r.u16le();
  for (uint8_t& b : g.Data4) b = r.u8();
  return g;
}

}  // namespace com
