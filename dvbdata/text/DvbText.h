#pragma once
// DVB text fields (EN 300 468 Annex A) and the guide's code-page fix-ups.
//
// How guide text is held: a decoded text is the 8-bit (or two-byte) code-page
// text the broadcast names, kept as bytes together with its character-table
// value; the guide stores it with a Windows charset number and converts it to
// UTF-8 only for display, through rtl::CodePageToUtf8(text,
// rtl::CharsetToCodePage(charset)). Texts with a one-byte selector (ISO 8859
// parts, the default table) keep their bytes; the two-byte selectors are
// converted here into the Windows code page given by DvbTextCharset():
//   0x11 and 0x14 (UCS-2 of ISO/IEC 10646)  -> code page 950 (charset 136)
//   0x12 (KS X 1001, EUC-KR bytes)          -> code page 949 (charset 129)
//   0x13 (GB-2312, EUC-CN bytes)            -> code page 950 (charset 136)
//   0x15 (UTF-8)                            -> code page 950 (charset 136)
// Characters a code page lacks become '?'.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/ByteReader.h"

namespace dvb {

// Low byte: the selector byte that opened the text (0 for none); third byte:
// the ISO/IEC 8859 part number of a three-byte 0x10 selector.
using TCharacterTable = uint32_t;

// Reads one text field at the reader's position. With length -1 the first byte
// is the field length. The field never reaches past the bytes present (a
// shorter field is taken as far as it goes and the reader's error flag is set);
// the reader ends up behind the field.
void DecodeDvbText(rtl::ByteReader& reader, TCharacterTable& table, std::string& text, int length = -1);

// Windows charset number of a decoded text's bytes when its selector fixes one
// (136, 129), else 0: the guide's own rules choose.
int DvbTextCharset(TCharacterTable table);

// Cyrillic (rus, bul: ISO 8859-5 to Windows-1251) and Central European (pol,
// cze, hun, slo, ces, slv: prefix diacritics to Windows-1250) guide text. An
// empty language means PreferredEpgLanguage(); other languages are unchanged.
std::string ConvertEpgCodePage(std::string_view text, std::string_view language);
// The Cyrillic byte map used by ConvertEpgCodePage.
uint8_t CyrillicToWin1251(uint8_t c);
// The composed Windows-1250 byte of a diacritical prefix (0xC1..0xCF) and a base
// letter, or 0 when the pair does not compose.
uint8_t ComposeDiacritic(uint8_t prefix, uint8_t letter);

// The guide language the user prefers (three lower-case letters, empty = none).
// Set on the user-interface thread, read by the parsers on capture threads.
std::string PreferredEpgLanguage();
void SetPreferredEpgLanguage(std::string_view language);

}  // namespace dvb
