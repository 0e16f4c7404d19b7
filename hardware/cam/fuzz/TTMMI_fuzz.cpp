// The TechnoTrend library's MMI calls from arbitrary bytes: the first byte picks
// a menu buffer, a list buffer or a display string followed by its input
// request; two bytes give the count (or blind flag and answer length); the rest
// is the buffer the library hands over. The strings stay inside the buffer and
// the object stays within its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/cam/UBDACITTModule.h"
#include "hardware/cam/fuzz/MMIObjectCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  if (size < 3 || size - 3 > UINT16_MAX) return 0;
  const uint8_t op = data[0] % 3;
  const uint16_t count = uint16_t(data[1] | data[2] << 8);
  // An exact copy, so reading past the buffer is caught.
  const std::vector<char> buffer(data + 3, data + size);
  const uint16_t length = uint16_t(buffer.size());
  TMMIObject o;
  if (op < 2) {
    const std::vector<std::string> strings = TTMenuStrings(count, buffer.data(), length);
    size_t total = 0;
    for (const auto& s : strings) total += s.size();
    if (strings.size() > 3 + MMIMaxItems || total > length) std::abort();
    o = TTMenuObject(op == 1, count, strings);
    if (o.Kind != (op == 1 ? mkList : mkMenu)) std::abort();
    if (o.ItemCount != (count < 3 ? 0 : std::min<int32_t>(count - 3, MMIMaxItems))) std::abort();
  } else {
    o = TTEnquiryObject(std::string(buffer.data(), length));
    TTInputRequest(o, data[1], data[2]);
    if (o.Kind != mkEnquiry || o.AnswerLength != data[2]) std::abort();
  }
  fuzz_support::CheckMMIObject(o);
  return 0;
}
