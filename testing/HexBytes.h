#pragma once
// Bytes from hex text for hand-written fixtures; blanks are for reading only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Strings.h"

namespace testing_support {

inline std::vector<uint8_t> HexBytes(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    const int v = rtl::HexDigitValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string HexString(std::string_view text) {
  const std::vector<uint8_t> b = HexBytes(text);
  return std::string(b.begin(), b.end());
}

}  // namespace testing_support
