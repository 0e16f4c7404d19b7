#pragma once
// The CI-access kernel-streaming property of one firm's tuner drivers: a
// 1036-byte request exchanged as both instance data and value, through the
// tuner filter (CTRL set) or its input pin (BDA set).
#include <cstddef>
#include <cstdint>

#include "platform/com/Unknown.h"

namespace bda {

extern const com::GUID KSPROPSETID_CtrlCiAccess;  // {C6EFE5EB-855A-4F1B-B7AA-87B5E1DC4113}
constexpr uint32_t KSPROPERTY_CTRL_CI_ACCESS = 8;
extern const com::GUID KSPROPSETID_BdaCiAccess;  // {FAA8F3E5-31D4-4E41-88EF-D9EB716F6EC9}
constexpr uint32_t KSPROPERTY_BDA_CI_ACCESS = 15;

// CI_ACCESS_BUFFER layout: [0] 0, [1] command, [2] value, [3] 0,
// [4..7] register or attribute address (LE), [8..11] length (LE), [12..] data.
constexpr size_t CI_ACCESS_BUFFER_SIZE = 1036;
constexpr size_t CI_ACCESS_DATA_SIZE = 1024;
constexpr size_t CIA_COMMAND = 1, CIA_VALUE = 2, CIA_ADDRESS = 4, CIA_LENGTH = 8, CIA_DATA = 12;

enum : uint8_t {
  CIOP_EMSTREAM = 0,
  CIOP_CICAM_STATUS = 1,
  CIOP_RESET = 2,
  CIOP_IORD = 4,
  CIOP_IOWT = 5,
  CIOP_READMEM = 6,
  CIOP_WRITEMEM = 7,
};

inline uint32_t CiAccessU32(const uint8_t* buf, size_t off) {
  return uint32_t(buf[off]) | uint32_t(buf[off + 1]) << 8 | uint32_t(buf[off + 2]) << 16 | uint32_t(buf[off + 3]) << 24;
}
inline void CiAccessSetU32(uint8_t* buf, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf[off + i] = uint8_t(v >> (8 * i));
}

}  // namespace bda
