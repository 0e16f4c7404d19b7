// A Digital Devices CI filter's MMI answer from arbitrary bytes: its strings
// stay inside the data (ASan) and the object it shows stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hardware/cam/UDDCIModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  const std::vector<uint8_t> buffer(data, data + size);
  TDDMMIAnswer answer;
  if (!ReadDDMMIAnswer(buffer, answer)) return 0;
  size_t total = 0;
  for (const auto& s : answer.Strings) total += s.size() + 1;
  if (total > size + 1) std::abort();
  TMMIObject object;
  if (DDMMIObject(answer, object) && (object.ItemCount < 0 || object.ItemCount > 32)) std::abort();
  return 0;
}
