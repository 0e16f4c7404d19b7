#pragma once
// Display names of the three-letter language codes that audio tracks,
// subtitles and guide data carry, from the system's locales first and the
// built-in ISO 639-2 table second; and a locale's language code.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Locales.h"

namespace core {

class TDVBLanguages {
public:
  // Takes the locales with a language code from the table, in its order.
  explicit TDVBLanguages(const rtl::ILocaleTable& locales = rtl::BuiltInLocales());

  // The lower-case language code of the first locale with that LCID, or
  // "<unbekannt>" when there is none.
  std::string LanguageOfLCID(uint32_t lcid) const;
  // "2ch" and "ac3" name their audio kinds; otherwise the display name of the
  // first locale of that language, else the built-in table's name, else the
  // lower-cased code. Case does not matter.
  std::string LanguageName(std::string_view code) const;
  // The guide language a new installation starts with: the ISO 639-2 code of
  // the user's locale ("deu", "eng"), "eng" when the locale is unknown.
  std::string DefaultEpgLanguage() const;

private:
  struct TLocaleRecord {
    std::string name;
    uint32_t lcid;
    std::string abbreviation;
  };
  std::vector<TLocaleRecord> locales_;
  const rtl::ILocaleTable& table_;
};

// The process-wide instance, made on first use (user-interface thread).
TDVBLanguages& GetDVBLanguages();

// The name of the first built-in table entry with the code (compared in lower
// case), else the lower-cased code itself.
std::string Iso639LanguageName(std::string_view code);

}  // namespace core
