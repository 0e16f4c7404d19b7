#pragma once
// Task memory and BSTR strings: blocks handed across an interface that the
// receiver frees (CoTaskMemFree, SysFreeString).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace com {

void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* p, size_t size);
void CoTaskMemFree(void* p);

// A NUL-terminated UTF-16 string with its length kept in front of it.
using BSTR = char16_t*;
BSTR SysAllocString(const char16_t* s);
BSTR SysAllocStringLen(const char16_t* s, uint32_t length);  // s may be null: zero-filled
void SysFreeString(BSTR s);
uint32_t SysStringLen(BSTR s);

// UTF-8 <-> BSTR and task-memory wide strings.
BSTR BStrFromUtf8(std::string_view utf8);
std::string Utf8FromWide(const char16_t* s);  // null gives ""
char16_t* CoTaskMemWideFromUtf8(std::string_view utf8);

}  // namespace com
