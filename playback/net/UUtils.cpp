/*
 * Converts text for web requests, file names and COM callers, and creates zero-filled files.
 * FormValue splits a form text and decodes only the value it returns, undoing what UrlEncode does.
 * The functions share no state.
 */
#include "playback/net/UUtils.h"

#include <cstdlib>
#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace playback {

namespace {

// "+" is a blank and "%" with two hex digits a byte; a "%" without them stays.
std::string FormDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a "%" among the last two characters stays as it is.
    const int hi = i + 2 < s.size() ? rtl::HexDigitValue(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? rtl::HexDigitValue(s[i + 2]) : -1;
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && hi >= 0 && lo >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A; the two digits are then skipped.
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Unsigned, because a negative char would give a negative index into kHex below. The byte 0xC3
    // becomes "%C3".
    const auto c = uint8_t(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool FormValue(std::string_view form, std::string_view name, std::string& value) {
  value.clear();
  size_t at = 0;
  while (at <= form.size()) {
    size_t end = form.find('&', at);
    if (end == std::string_view::npos) end = form.size();
    const std::string_view pair = form.substr(at, end - at);
    const size_t eq = pair.find('=');
    // The name is compared undecoded. The first match wins even when its value is empty, which
    // still returns true.
    if (eq != std::string_view::npos && rtl::SameText(pair.substr(0, eq), name)) {
      value = FormDecode(pair.substr(eq + 1));
      return true;
    }
    at = end + 1;
  }
  return false;
}

bool PreallocateFile(const std::string& fileName, int64_t size) {
  constexpr size_t kBlock = 4097;
  rtl::TFileStream file;
  if (!file.Open(fileName, rtl::TFileStream::fmCreate)) return false;
  static const char zeros[kBlock] = {};
  // A size of 10000 is written as 4097, 4097 and 1806 bytes. Zero or a negative size leaves an
  // empty file and returns true.
  for (int64_t left = size; left > 0;) {
    const size_t n = size_t(std::min<int64_t>(left, int64_t(kBlock)));
    if (file.Write(zeros, n) != n) return false;
    left -= int64_t(n);
  }
  return true;
}

std::string StripFileNameChars(std::string_view text) {
  static const std::string_view kRemoved = "\"'*+./:<>?\\|";
  std::string out;
  out.reserve(text.size());
  // Bytes above 127 pass, so UTF-8 letters stay whole.
  for (char c : text)
    if (uint8_t(c) >= 32 && kRemoved.find(c) == std::string_view::npos) out += c;
  return out;
}

com::HRESULT AllocOleStr(std::string_view text, char16_t** out) {
  if (!out) return com::E_POINTER;
  const std::u16string wide = rtl::Utf8ToUtf16(text);
  // One unit more for the terminator. The pointer is stored before the check, so the caller sees
  // null when memory runs out.
  auto* copy = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
  *out = copy;
  if (!copy) return com::E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return com::S_OK;
}

}  // namespace playback
