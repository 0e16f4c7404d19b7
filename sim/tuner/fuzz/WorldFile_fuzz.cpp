// World files come from wherever the user points the environment variable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/tuner/WorldFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::World world;
  std::string error;
  sim::ReadWorldText(std::string_view(reinterpret_cast<const char*>(data), size), world, &error);
  return 0;
}
