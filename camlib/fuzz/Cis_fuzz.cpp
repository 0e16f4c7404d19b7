/*
 * Passes each fuzz input whole to CIS_Check and discards whatever comes back.
 */
#include <cstddef>
#include <cstdint>

#include "camlib/Cis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t address = 0;
  uint8_t value = 0;
  CIS_Check(data, size, &address, &value);
  return 0;
}
