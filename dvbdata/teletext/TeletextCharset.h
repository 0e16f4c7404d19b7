#pragma once
// National character sets of teletext level 1: which set a page uses and the
// byte of a Windows code page that draws each teletext character.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum class TLanguage : uint8_t { ENG, ITA, DEU, FRA, SPA, CRO, CZE, SWE, POL, TUR, ROM, EST, RUS, HEB, GRE, ARA };

inline constexpr int TeletextLanguageCount = 16;

// Entry i is the code-page byte to draw for teletext code 0x20 + i.
using TTeletextCharset = std::array<uint8_t, 96>;

// The set of a page from its charset group (X/28, M/29; 0..10) and the national
// option bits of its header (0..7). Groups outside the table read as ENG.
TLanguage TeletextLanguageOf(uint8_t charsetGroup, uint8_t nationalOption);

void BuildTeletextCharset(TLanguage lang, TTeletextCharset& table);

// The Windows font charset the table's bytes belong to (1, 238, 162, 186, 204, 177, 161, 178).
int TeletextFontCharset(TLanguage lang);

// Code-page bytes of a table built for lang (with control bytes below 0x20
// passed through) to UTF-8 for display.
std::string TeletextToUtf8(std::string_view bytes, TLanguage lang);
