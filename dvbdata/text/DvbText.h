#pragma once
// DVB text fields (EN 300 468 Annex A) and the guide's code-page fix-ups.
//
// How guide text is held: a text whose field names its character table (a
// selector byte: ISO 8859 parts, the two-byte tables, UTF-8) or that is
// Freesat-coded is decoded into UTF-8 here, once, whatever its table
// (DvbTextIsUtf8). A text in the default table keeps its bytes: the guide
// chooses their code page by the text's language (GuideTextToUtf8 in the EPG
// store). Characters that cannot be decoded become U+FFFD or are dropped.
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

// True when DecodeDvbText gave UTF-8 for a field of this table; false for the
// default table, whose bytes are left as they came.
bool DvbTextIsUtf8(TCharacterTable table);
// Table value of a Freesat-coded field.
constexpr TCharacterTable FreesatTextTable = 0x1F;

// A whole DVB text (selector included, no length byte) as one line of UTF-8:
// decoded as DecodeDvbText does, a text in the default table read as
// Windows-1252, line breaks as spaces. For names: services, providers, networks.
std::string DvbTextToStr(std::string_view s);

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
