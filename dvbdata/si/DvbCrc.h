#pragma once
// CRC-32/MPEG-2 of PSI/SI sections (ISO/IEC 13818-1 Annex A): polynomial
// 0x04C11DB7, MSB first, initial 0xFFFFFFFF, no final inversion.
#include <cstddef>
#include <cstdint>

namespace dvb {

// The CRC register after the bytes, starting from `crc` (0xFFFFFFFF for a new
// run). A whole section including its CRC_32 gives 0.
uint32_t Crc32Mpeg2(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu);

// The CRC with its four bytes swapped, so that it equals the stored big-endian
// CRC_32 read as a little-endian word.
uint32_t CrcMpeg2(const uint8_t* data, size_t size);

// True when the section has at least 5 bytes and its last four bytes are the
// CRC of the bytes before them.
bool CheckSectionCrc(const uint8_t* section, size_t size);

}  // namespace dvb
