// Code-page conversions on arbitrary bytes: the first byte picks the code
// page. Output is always valid UTF-8, and UTF-8 survives a trip through UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874,
                                   932,  936,  949,  950,  437,  28591, 28595, 65001, 20127, 1};
  const int cp = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string utf8 = rtl::CodePageToUtf8(bytes, cp);
  if (!rtl::IsValidUtf8(utf8)) std::abort();
  if (rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(utf8)) != utf8) std::abort();
  rtl::Utf8ToCodePage(utf8, cp);
  const std::string back = rtl::Utf8ToCodePage(bytes, cp);  // the raw bytes as (often invalid) UTF-8
  rtl::CodePageToUtf8(back, cp);
  if (!rtl::IsValidUtf8(rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(bytes)))) std::abort();
  return 0;
}
