#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/CaPmt.h"

// First byte: how many CA systems the CAM lists (0-3); the rest is a CI_PMT_REQUEST.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 1024) return 0;
  const std::vector<uint16_t> all = {0x0100, 0x0500, 0x0B00};
  std::vector<uint16_t> systems(all.begin(), all.begin() + (data[0] % 4 == 3 ? 3 : data[0] % 4));
  std::array<uint8_t, CAS_CA_PMT_BUFFER> buffer{};
  uint8_t offset = 0;
  size_t length = 0;
  if (cas_build_ca_pmt(data + 1, size - 1, systems, buffer, &offset, &length) &&
      (offset + length > buffer.size() || buffer[offset] != 0x9F))
    __builtin_trap();
  return 0;
}
