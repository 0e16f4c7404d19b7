// The KNC1 library's MMI calls from arbitrary bytes, in any order: a menu head,
// its choices one by one and enquiries. Each step is an opcode, two 32-bit
// arguments and its texts (a length byte, then the bytes). The object built
// stays within its bounds and shows the texts it was handed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hardware/cam/UBDACIKNC1Module.h"
#include "hardware/cam/UBDACIVendorCommon.h"
#include "hardware/cam/fuzz/MMIObjectCheck.h"

namespace {

struct TReader {
  const uint8_t* at;
  size_t left;
  bool Take(void* to, size_t n) {
    if (left < n) return false;
    std::memcpy(to, at, n);
    at += n;
    left -= n;
    return true;
  }
  // The library hands zero-terminated texts; they are read as the callbacks read them.
  std::string Text() {
    uint8_t n = 0;
    if (!Take(&n, 1)) return {};
    std::string raw(std::min<size_t>(n, left), '\0');
    Take(raw.data(), raw.size());
    return hardware::LibraryText(raw.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hardware;
  TReader in{data, size};
  TMMIObject pending = KNC1MenuObject("", "", "", 0);  // choices before any menu head
  uint8_t op = 0;
  int32_t a = 0, b = 0;
  while (in.Take(&op, 1) && in.Take(&a, 4) && in.Take(&b, 4)) {
    switch (op % 3) {
      case 0: {
        const std::string title = in.Text(), subtitle = in.Text(), bottom = in.Text();
        pending = KNC1MenuObject(title, subtitle, bottom, a);
        if (FieldText(pending.Title) != std::string(TrimControls(title)).substr(0, MMITextSize)) std::abort();
        break;
      }
      case 1: {
        const TKNC1Choice c = KNC1MenuChoice(pending, a, in.Text());
        if (c == TKNC1Choice::Last && a != pending.ItemCount - 1) std::abort();
        if (c == TKNC1Choice::Ignored && uint32_t(a) < MMIMaxItems) std::abort();
        break;
      }
      default:
        pending = KNC1RequestObject(a, b, in.Text());
        if (pending.Kind != mkEnquiry) std::abort();
        break;
    }
    fuzz_support::CheckMMIObject(pending);
  }
  return 0;
}
