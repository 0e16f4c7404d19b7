/*
 * Supplies a fixed table of Windows locale identifiers and picks the entry that fits the user's
 * POSIX locale settings. BuiltInLocales hands out one shared table, and UserDefaultLCID searches
 * whatever ILocaleTable it is given, so it also works with a table from elsewhere. The search goes
 * from the exact tag to the language alone and then to US English, which means a caller gets an
 * identifier in every case.
 */
#include "platform/rtl/Locales.h"

#include <cstdlib>

#include "platform/rtl/Strings.h"

namespace rtl {

namespace {

// Holds its rows in a const member, so the reference that Locales() returns stays valid and
// unchanged for as long as the object lives.
class TBuiltInLocales final : public ILocaleTable {
public:
  const std::vector<TLocaleInfo>& Locales() const override { return locales_; }

private:
  // Each row is the identifier, the language-region tag, the English name and the three-letter
  // language code. The rows ascend by identifier, and that order matters: UserDefaultLCID takes
  // the first row of a language when the region is unknown, so moving rows or adding one earlier
  // can change its answer. The three-letter code is not unique; zh-TW and zh-CN both have "zho".
  // Names are UTF-8, with non-ASCII letters spelled as byte escapes.
  const std::vector<TLocaleInfo> locales_ = {
      {0x0401, "ar-SA", "Arabic (Saudi Arabia)", "ara"},
      {0x0402, "bg-BG", "Bulgarian (Bulgaria)", "bul"},
      {0x0403, "ca-ES", "Catalan (Catalan)", "cat"},
      {0x0404, "zh-TW", "Chinese (Taiwan)", "zho"},
      {0x0405, "cs-CZ", "Czech (Czech Republic)", "ces"},
      {0x0406, "da-DK", "Danish (Denmark)", "dan"},
      {0x0407, "de-DE", "German (Germany)", "deu"},
      {0x0408, "el-GR", "Greek (Greece)", "ell"},
      {0x0409, "en-US", "English (United States)", "eng"},
      {0x040B, "fi-FI", "Finnish (Finland)", "fin"},
      {0x040C, "fr-FR", "French (France)", "fra"},
      {0x040D, "he-IL", "Hebrew (Israel)", "heb"},
      {0x040E, "hu-HU", "Hungarian (Hungary)", "hun"},
      {0x040F, "is-IS", "Icelandic (Iceland)", "isl"},
      {0x0410, "it-IT", "Italian (Italy)", "ita"},
      {0x0411, "ja-JP", "Japanese (Japan)", "jpn"},
      {0x0412, "ko-KR", "Korean (Korea)", "kor"},
      {0x0413, "nl-NL", "Dutch (Netherlands)", "nld"},
      {0x0414, "nb-NO", "Norwegian, Bokm\xC3\xA5l (Norway)", "nob"},
      {0x0415, "pl-PL", "Polish (Poland)", "pol"},
      {0x0416, "pt-BR", "Portuguese (Brazil)", "por"},
      {0x0418, "ro-RO", "Romanian (Romania)", "ron"},
      {0x0419, "ru-RU", "Russian (Russia)", "rus"},
      {0x041A, "hr-HR", "Croatian (Croatia)", "hrv"},
      {0x041B, "sk-SK", "Slovak (Slovakia)", "slk"},
      {0x041C, "sq-AL", "Albanian (Albania)", "sqi"},
      {0x041D, "sv-SE", "Swedish (Sweden)", "swe"},
      {0x041E, "th-TH", "Thai (Thailand)", "tha"},
      {0x041F, "tr-TR", "Turkish (Turkey)", "tur"},
      {0x0420, "ur-PK", "Urdu (Pakistan)", "urd"},
      {0x0421, "id-ID", "Indonesian (Indonesia)", "ind"},
      {0x0422, "uk-UA", "Ukrainian (Ukraine)", "ukr"},
      {0x0423, "be-BY", "Belarusian (Belarus)", "bel"},
      {0x0424, "sl-SI", "Slovenian (Slovenia)", "slv"},
      {0x0425, "et-EE", "Estonian (Estonia)", "est"},
      {0x0426, "lv-LV", "Latvian (Latvia)", "lav"},
      {0x0427, "lt-LT", "Lithuanian (Lithuania)", "lit"},
      {0x0429, "fa-IR", "Persian (Iran)", "fas"},
      {0x042A, "vi-VN", "Vietnamese (Vietnam)", "vie"},
      {0x042B, "hy-AM", "Armenian (Armenia)", "hye"},
      {0x042C, "az-AZ", "Azeri (Latin, Azerbaijan)", "aze"},
      {0x042D, "eu-ES", "Basque (Basque)", "eus"},
      {0x042F, "mk-MK", "Macedonian (Macedonia)", "mkd"},
      {0x0436, "af-ZA", "Afrikaans (South Africa)", "afr"},
      {0x0437, "ka-GE", "Georgian (Georgia)", "kat"},
      {0x0438, "fo-FO", "Faroese (Faroe Islands)", "fao"},
      {0x0439, "hi-IN", "Hindi (India)", "hin"},
      {0x043A, "mt-MT", "Maltese (Malta)", "mlt"},
      {0x043E, "ms-MY", "Malay (Malaysia)", "msa"},
      {0x043F, "kk-KZ", "Kazakh (Kazakhstan)", "kaz"},
      {0x0441, "sw-KE", "Kiswahili (Kenya)", "swa"},
      {0x0443, "uz-UZ", "Uzbek (Latin, Uzbekistan)", "uzb"},
      {0x0444, "tt-RU", "Tatar (Russia)", "tat"},
      {0x0445, "bn-IN", "Bengali (India)", "ben"},
      {0x0446, "pa-IN", "Punjabi (India)", "pan"},
      {0x0447, "gu-IN", "Gujarati (India)", "guj"},
      {0x0449, "ta-IN", "Tamil (India)", "tam"},
      {0x044A, "te-IN", "Telugu (India)", "tel"},
      {0x044B, "kn-IN", "Kannada (India)", "kan"},
      {0x044E, "mr-IN", "Marathi (India)", "mar"},
      {0x0452, "cy-GB", "Welsh (United Kingdom)", "cym"},
      {0x0456, "gl-ES", "Galician (Galician)", "glg"},
      {0x0462, "fy-NL", "Frisian (Netherlands)", "fry"},
      {0x0804, "zh-CN", "Chinese (People's Republic of China)", "zho"},
      {0x0807, "de-CH", "German (Switzerland)", "deu"},
      {0x0809, "en-GB", "English (United Kingdom)", "eng"},
      {0x080A, "es-MX", "Spanish (Mexico)", "spa"},
      {0x080C, "fr-BE", "French (Belgium)", "fra"},
      {0x0810, "it-CH", "Italian (Switzerland)", "ita"},
      {0x0813, "nl-BE", "Dutch (Belgium)", "nld"},
      {0x0814, "nn-NO", "Norwegian, Nynorsk (Norway)", "nno"},
      {0x0816, "pt-PT", "Portuguese (Portugal)", "por"},
      {0x081A, "sr-RS", "Serbian (Latin, Serbia)", "srp"},
      {0x081D, "sv-FI", "Swedish (Finland)", "swe"},
      {0x083C, "ga-IE", "Irish (Ireland)", "gle"},
      {0x0C07, "de-AT", "German (Austria)", "deu"},
      {0x0C09, "en-AU", "English (Australia)", "eng"},
      {0x0C0A, "es-ES", "Spanish (Spain)", "spa"},
      {0x0C0C, "fr-CA", "French (Canada)", "fra"},
      {0x1007, "de-LU", "German (Luxembourg)", "deu"},
      {0x1009, "en-CA", "English (Canada)", "eng"},
      {0x100C, "fr-CH", "French (Switzerland)", "fra"},
      {0x1407, "de-LI", "German (Liechtenstein)", "deu"},
      {0x1409, "en-NZ", "English (New Zealand)", "eng"},
      {0x140C, "fr-LU", "French (Luxembourg)", "fra"},
      {0x1809, "en-IE", "English (Ireland)", "eng"},
      {0x1C09, "en-ZA", "English (South Africa)", "eng"},
      {0x2C0A, "es-AR", "Spanish (Argentina)", "spa"},
  };
};

}  // namespace

const ILocaleTable& BuiltInLocales() {
  // Built on the first call, which C++ makes safe when several threads arrive at once, and kept
  // until the program exits.
  static const TBuiltInLocales table;
  return table;
}

uint32_t UserDefaultLCID(const ILocaleTable& table) {
  std::string value;
  // This is the POSIX order of precedence for messages. The first variable that is set and not
  // empty decides alone: with LC_ALL=C and LANG=de_DE, LANG is not looked at and the result is the
  // default.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) { value = v; break; }
  }
  // "de_DE.UTF-8@euro" -> "de-DE"
  value = value.substr(0, value.find_first_of(".@"));
  // The table's tags use '-' where POSIX names use '_', so the two must be made alike before
  // comparing.
  for (char& c : value)
    if (c == '_') c = '-';
  // Without a '-' find gives npos and the whole value is the language, so plain "de" works too.
  const std::string language = value.substr(0, value.find('-'));
  // The exact tag gets a full pass of its own before any language match. In a single pass "de_AT"
  // would stop at de-DE, which comes earlier than de-AT.
  for (const TLocaleInfo& l : table.Locales())
    if (!value.empty() && SameText(l.tag, value)) return l.lcid;
  // Only the part before '-' is compared: "fr_SN" has no row, so its language "fr" finds fr-FR,
  // 0x040C. The empty check keeps an unset locale from matching a row with an empty tag.
  for (const TLocaleInfo& l : table.Locales())
    if (!language.empty() && SameText(l.tag.substr(0, l.tag.find('-')), language)) return l.lcid;
  // US English, reached when no variable is set or the language has no row, as with "C" or
  // "POSIX".
  return 0x0409;
}

}  // namespace rtl
