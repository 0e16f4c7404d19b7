#include "dvbdata/si/DvbCrc.h"

#include <array>

#include "dvbdata/si/DvbUtils.h"

namespace dvb {
namespace {

// Slice-by-8 tables: Tables[0] is the classic byte table (entry i is the
// register after shifting i << 24 eight times); Tables[k][i] advances
// Tables[k-1][i] by one more zero byte.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t[0][i] = r;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr CrcTables Tables = MakeTables();

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t* p, size_t size, uint32_t crc) {
  const auto& t = Tables;
  while (size >= 8) {
    const uint32_t a = crc ^ ReadBE32(p);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size--) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
  return crc;
}

uint32_t CrcMpeg2(const uint8_t* data, size_t size) { return __builtin_bswap32(Crc32Mpeg2(data, size)); }

bool CheckSectionCrc(const uint8_t* section, size_t size) {
  if (section == nullptr || size < 5) return false;
  return Crc32Mpeg2(section, size - 4) == ReadBE32(section + size - 4);
}

}  // namespace dvb
