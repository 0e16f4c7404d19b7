#pragma once
// The version of the operating system the program is told (the answer of the
// platform's version query). There is no such system here: 6.1 unless a
// test or a machine profile sets another.
#include <cstdint>

namespace win {

struct TSystemVersion {
  uint32_t Major = 6;
  uint32_t Minor = 1;
  uint32_t Build = 7601;
  friend constexpr bool operator==(const TSystemVersion&, const TSystemVersion&) = default;
};

TSystemVersion GetSystemVersion();
void SetSystemVersion(const TSystemVersion& version);

}  // namespace win
