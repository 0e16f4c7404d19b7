#include "dvbdata/text/DvbText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "dvbdata/text/Freesat.h"
#include "platform/rtl/CodePage.h"

namespace dvb {
namespace {

// Code page of a one-byte selector (0x01..0x0B: ISO 8859-5..15) or of the
// ISO 8859 part of a 0x10 selector; 0 when the table is not one of them.
int OneByteCodePage(TCharacterTable table) {
  const uint8_t selector = uint8_t(table);
  const unsigned part = selector >= 0x01 && selector <= 0x0B ? selector + 4u
                        : selector == 0x10                   ? (table >> 16) & 0xFF
                                                             : 0;
  return part >= 1 && part <= 15 && part != 12 ? int(28590 + part) : 0;
}

// The two-byte selectors.
std::string TwoByteToUtf8(uint8_t selector, std::span<const uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (selector) {
    case 0x11:  // UCS-2 (ISO/IEC 10646 BMP), big-endian
    case 0x14: {
      std::u16string wide;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) wide.push_back(char16_t(bytes[i] << 8 | bytes[i + 1]));
      return rtl::Utf16ToUtf8(wide);
    }
    case 0x12: return rtl::CodePageToUtf8(raw, 949);  // KS X 1001 as EUC-KR
    case 0x13: return rtl::CodePageToUtf8(raw, 936);  // GB-2312 as EUC-CN
    case 0x15: return rtl::IsValidUtf8(raw) ? std::string(raw) : rtl::CodePageToUtf8(raw, 28591);
    default: return {};
  }
}

// True when a byte's low 7 bits are below 0x20 (a C0 or C1 control code).
// Eight bytes at a time: with the top bits cleared, adding 0x60 sets a byte's
// top bit exactly when the byte is 0x20 or above, and never carries over.
bool HasControlCode(std::span<const uint8_t> bytes) {
  constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full, Add = 0x6060606060606060ull, Top = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);  // byte order does not matter: every byte is tested alike
    if (~((w & Low7) + Add) & Top) return true;
  }
  for (; i < bytes.size(); ++i)
    if ((bytes[i] & 0x7F) < 0x20) return true;
  return false;
}

// Control codes go; the two CR/LF codes become a line feed; 0x80 stays.
void StripControls(std::span<const uint8_t> bytes, std::string& text) {
  // Most texts have no control codes: one fast scan, one copy straight into place.
  if (!HasControlCode(bytes)) {
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return;
  }
  text.assign(bytes.size(), '\0');
  size_t n = 0;
  for (uint8_t c : bytes) {
    if (c == 0x0A || c == 0x8A)
      text[n++] = '\n';
    else if ((c & 0x7F) >= 0x20 || c == 0x80)
      text[n++] = char(c);
  }
  text.resize(n);
}

// Control codes of a UTF-8 text: C0 codes go, CR/LF (0x0A, U+008A) become a
// line feed, other C1 codes (U+0080..U+009F) go.
std::string StripUtf8Controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = rtl::NextUtf8(text, i);
    if (c == 0x0A || c == 0x8A)
      out += '\n';
    else if (c >= 0x20 && (c < 0x80 || c > 0x9F))
      out.append(text.substr(at, i - at));
  }
  return out;
}

}  // namespace

void DecodeDvbText(rtl::ByteReader& reader, TCharacterTable& table, std::string& text, int length) {
  table = 0;
  text.clear();
  if (length < 0) length = reader.u8();
  if (length <= 0) return;
  rtl::ByteReader field = reader.sub(size_t(length));
  if (field.size() == 0) return;

  if (field.data()[0] == 0x1F) {
    table = FreesatTextTable;
    // Literal runs carry UTF-8; anything else is taken as Latin-1.
    std::string plain = GetFreesat().Decode(field.data(), field.size());
    text = rtl::IsValidUtf8(plain) ? std::move(plain) : rtl::CodePageToUtf8(plain, 28591);
    return;
  }
  if (field.data()[0] < 0x20) {
    const uint8_t selector = field.u8();
    table = selector;
    if (selector == 0x10 && field.remaining() >= 2 && field.current()[0] == 0) {
      field.skip(1);
      table |= TCharacterTable(field.u8()) << 16;
    }
  }
  std::span<const uint8_t> rest = field.bytes(field.remaining());
  const uint8_t selector = uint8_t(table);
  if (selector >= 0x11 && selector <= 0x15) {
    text = StripUtf8Controls(TwoByteToUtf8(selector, rest));
  } else if (const int codePage = OneByteCodePage(table)) {
    text = StripUtf8Controls(
        rtl::CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), codePage));
  } else {
    // The default table, or a selector of no known table: the bytes as they came.
    StripControls(rest, text);
  }
}

std::string DvbTextToStr(std::string_view s) {
  rtl::ByteReader reader(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  TCharacterTable table = 0;
  std::string text;
  DecodeDvbText(reader, table, text, int(s.size()));
  if (!DvbTextIsUtf8(table)) text = rtl::CodePageToUtf8(text, 1252);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

bool DvbTextIsUtf8(TCharacterTable table) {
  const uint8_t selector = uint8_t(table);
  return table == FreesatTextTable || (selector >= 0x11 && selector <= 0x15) || OneByteCodePage(table) != 0;
}

uint8_t CyrillicToWin1251(uint8_t c) {
  if (c >= 0xB0 && c <= 0xEF) return uint8_t(c + 0x10);
  switch (c) {
    case 0xA1: return 0xA8;
    case 0xA4: return 0xAA;
    case 0xA6: return 0xB2;
    case 0xA7: return 0xAF;
    case 0xF1: return 0xB8;
    case 0xF4: return 0xBA;
    case 0xF6: return 0xB3;
    case 0xF7: return 0xBF;
    default: return c;
  }
}

uint8_t ComposeDiacritic(uint8_t prefix, uint8_t letter) {
  struct Prefix {
    std::string_view letters;
    std::array<uint8_t, 24> composed;
  };
  static const Prefix Table[15] = {
      /*C1*/ {"AEIOUaeiou", {0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9}},
      /*C2*/ {"ACEILNORSUYZaceilnorsuyz",
              {0xC1, 0xC6, 0xC9, 0xCD, 0xC5, 0xD1, 0xD3, 0xC0, 0x8C, 0xDA, 0xDD, 0x8F,
               0xE1, 0xE6, 0xE9, 0xED, 0xE5, 0xF1, 0xF3, 0xE0, 0x9C, 0xFA, 0xFD, 0x9F}},
      /*C3*/ {"ACEGHIJOSUWYaceghijosuwy",
              {0xC2, 0x43, 0xCA, 0x47, 0x48, 0xCE, 0x4A, 0xD4, 0x53, 0xDB, 0x57, 0x59,
               0xE2, 0x63, 0xEA, 0x67, 0x68, 0xEE, 0x6A, 0xF4, 0x73, 0xFB, 0x77, 0x79}},
      /*C4*/ {"AINOUainou", {0xC3, 0x49, 0xD1, 0xD5, 0x55, 0xE3, 0x69, 0xF1, 0xF5, 0x75}},
      /*C5*/ {"AEIOUaeiou", {0xC2, 0xC7, 0xCE, 0xD4, 0xDB, 0xE2, 0xE7, 0xEE, 0xF4, 0xFB}},
      /*C6*/ {"AGUagu", {0xC3, 0xD0, 0x55, 0xE3, 0xF0, 0x75}},
      /*C7*/ {"CEGIZcegiz", {0x43, 0xCB, 0x47, 0x49, 0xAF, 0x63, 0x65, 0x67, 0x69, 0xBF}},
      /*C8*/ {"AEIOUYaeiouy", {0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0x9F, 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF}},
      /*C9*/ {"", {}},
      /*CA*/ {"AUau", {0xC5, 0xD9, 0xE5, 0xF9}},
      /*CB*/ {"CGKLNRSTcgklnrst",
              {0xC7, 0x47, 0x4B, 0x4C, 0x4E, 0x52, 0x53, 0x54, 0xE7, 0x67, 0x6B, 0x6C, 0x6E, 0x72, 0x73, 0x74}},
      /*CC*/ {"", {}},
      /*CD*/ {"OUou", {0xD5, 0xDB, 0xF5, 0xFC}},
      /*CE*/ {"AEIUaeiu", {0xC0, 0xC6, 0xC1, 0xD8, 0xE0, 0xE6, 0xE1, 0xF8}},
      /*CF*/ {"CDELNRSTZcdelnrstz",
              {0xC8, 0xCF, 0xCC, 0x4C, 0xD2, 0xD8, 0x8A, 0x8D, 0x8E, 0xE8, 0x64, 0xEC, 0x6C, 0xF2, 0xF8, 0x9A, 0x74,
               0x9E}},
  };
  if (prefix < 0xC1 || prefix > 0xCF) return 0;
  const Prefix& p = Table[prefix - 0xC1];
  const size_t at = p.letters.find(char(letter));
  return at == std::string_view::npos ? 0 : p.composed[at];
}

std::string ConvertEpgCodePage(std::string_view text, std::string_view language) {
  if (text.empty()) return {};
  const std::string lang = language.empty() ? PreferredEpgLanguage() : std::string(language);
  constexpr std::string_view Converted = "rus,bul,pol,cze,hun,slo,ces,slv";
  constexpr std::string_view Cyrillic = "rus,bul";
  if (lang.empty() || Converted.find(lang) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  if (Cyrillic.find(lang) != std::string_view::npos) {
    for (char c : text) out.push_back(char(CyrillicToWin1251(uint8_t(c))));
    return out;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    const uint8_t composed = i + 1 < text.size() ? ComposeDiacritic(c, uint8_t(text[i + 1])) : 0;
    if (composed != 0) {
      out.push_back(char(composed));
      ++i;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

namespace {
std::mutex languageLock;
std::string& LanguageValue() {
  static std::string value;
  return value;
}
}  // namespace

std::string PreferredEpgLanguage() {
  std::lock_guard lock(languageLock);
  return LanguageValue();
}

void SetPreferredEpgLanguage(std::string_view language) {
  std::lock_guard lock(languageLock);
  LanguageValue() = std::string(language.substr(0, 3));
}

}  // namespace dvb
