#pragma once
// Windows code pages <-> UTF-8 (iconv underneath) and UTF-8 <-> UTF-16.
// Text in memory is UTF-8; 8-bit and two-byte code-page text is converted at
// the file or peer boundary. None of these throw.
#include <string>
#include <string_view>

namespace rtl {

// Code-page bytes to UTF-8. Bytes that are not valid in the code page become
// U+FFFD. An unknown code page is read as Windows-1252.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
// UTF-8 to code-page bytes; a character the code page lacks (or an invalid
// UTF-8 sequence) becomes '?'.
std::string Utf8ToCodePage(std::string_view utf8, int codePage);
// Windows font charset number to its code page (1252 for unknown charsets).
int CharsetToCodePage(int charset);
// True when iconv knows the code page here.
bool IsCodePageSupported(int codePage);

// Decodes one code point at s[i], advancing i; an invalid sequence (overlong,
// surrogate, beyond U+10FFFF, truncated) gives U+FFFD and advances one byte.
char32_t NextUtf8(std::string_view s, size_t& i);
// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& s, char32_t c);

// Invalid UTF-8 becomes U+FFFD; unpaired surrogates in UTF-16 likewise.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace rtl

namespace rtl {
// Bytes of a text file to UTF-8: a UTF-8 byte-order mark is dropped; each line
// that is valid UTF-8 is kept; any other line is read as fallbackCodePage.
std::string TextFileToUtf8(std::string_view bytes, int fallbackCodePage = 1252);
bool IsValidUtf8(std::string_view s);
}  // namespace rtl
