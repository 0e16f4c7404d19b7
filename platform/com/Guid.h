#pragma once
// GUID text forms ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"), ordering and
// hashing, and the FOURCC-based media GUIDs.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/Unknown.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace com {

// Upper-case registry form with braces.
std::string GUIDToString(const GUID& g);
// Accepts the registry form, with or without braces; false on anything else.
bool StringToGUID(std::string_view text, GUID& out);

// {fourcc-0000-0010-8000-00AA00389B71}: the subtype family of FOURCCs and wave tags.
constexpr GUID FourCCGUID(uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The FOURCC of characters "abcd" (first character in the low byte).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
// True for {xxxxxxxx-0000-0010-8000-00AA00389B71}.
bool IsFourCCGUID(const GUID& g);

bool operator<(const GUID& a, const GUID& b);

// The 16-byte little-endian form GUIDs take inside binary blocks.
void WriteGUID(rtl::ByteWriter& w, const GUID& g);
GUID ReadGUID(rtl::ByteReader& r);

}  // namespace com

template <>
struct std::hash<com::GUID> {
  size_t operator()(const com::GUID& g) const noexcept {
    size_t h = g.Data1 ^ (size_t(g.Data2) << 16) ^ (size_t(g.Data3) << 32);
    for (int i = 0; i < 8; ++i) h = h * 131 + g.Data4[i];
    return h;
  }
};
