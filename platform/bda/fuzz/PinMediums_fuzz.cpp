// A pin's medium list as a driver hands it out.
#include <cstddef>
#include <cstdint>

#include "platform/bda/PinMediums.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bda::ReadMediumList(std::span<const uint8_t>(data, size));
  return 0;
}
