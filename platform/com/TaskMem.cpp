// Task memory and BSTR strings.
#include "platform/com/TaskMem.h"

#include <cstdlib>
#include <cstring>

#include "platform/rtl/CodePage.h"

namespace com {

// A size of 0 asks for one byte, so null means out of memory and nothing else.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
// realloc with size 0 may free the block; asking for one byte keeps it a valid block.
void* CoTaskMemRealloc(void* p, size_t size) { return std::realloc(p, size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

// Layout: uint32 byte length, then the characters and a NUL.
BSTR SysAllocStringLen(const char16_t* s, uint32_t length) {
  // For length 3 this is 4 + 4 * 2 = 12 bytes: the count 6, three characters and the NUL, which
  // the count leaves out. The caller gets the address after the count.
  auto* block = static_cast<uint8_t*>(std::malloc(4 + (size_t(length) + 1) * 2));
  if (!block) return nullptr;
  const uint32_t bytes = length * 2;
  std::memcpy(block, &bytes, 4);
  auto* text = reinterpret_cast<char16_t*>(block + 4);
  if (s)
    std::memcpy(text, s, bytes);
  else
    std::memset(text, 0, bytes);
  text[length] = 0;
  return text;
}

BSTR SysAllocString(const char16_t* s) {
  if (!s) return nullptr;
  uint32_t n = 0;
  while (s[n]) ++n;
  return SysAllocStringLen(s, n);
}

void SysFreeString(BSTR s) {
  // The block begins 4 bytes before the text, where malloc returned it.
  if (s) std::free(reinterpret_cast<uint8_t*>(s) - 4);
}

uint32_t SysStringLen(BSTR s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(s) - 4, 4);
  return bytes / 2;
}

BSTR BStrFromUtf8(std::string_view utf8) {
  const std::u16string w = rtl::Utf8ToUtf16(utf8);
  return SysAllocStringLen(w.data(), uint32_t(w.size()));
}

// Reads up to the first NUL, ignoring any BSTR length.
std::string Utf8FromWide(const char16_t* s) {
  if (!s) return "";
  return rtl::Utf16ToUtf8(std::u16string_view(s));
}

char16_t* CoTaskMemWideFromUtf8(std::string_view utf8) {
  const std::u16string w = rtl::Utf8ToUtf16(utf8);
  auto* out = static_cast<char16_t*>(CoTaskMemAlloc((w.size() + 1) * 2));
  if (!out) return nullptr;
  std::memcpy(out, w.data(), w.size() * 2);
  out[w.size()] = 0;
  return out;
}

}  // namespace com
