/*
 * Finds language names and codes by scanning the locales copied at construction, first match
 * first, and then, for names, the ISO 639 table; locale codes and requested codes are both
 * lower-cased so that a plain comparison works.
 */
#include "core/UDVBLanguages.h"

#include "core/UIso639.h"
#include "platform/rtl/Strings.h"

namespace core {

TDVBLanguages::TDVBLanguages(const rtl::ILocaleTable& locales) : table_(locales) {
  for (const rtl::TLocaleInfo& l : locales.Locales())
    if (!l.language3.empty()) locales_.push_back({l.name, l.lcid, rtl::LowerCase(l.language3)});
}

std::string TDVBLanguages::LanguageOfLCID(uint32_t lcid) const {
  for (const TLocaleRecord& r : locales_)
    if (r.lcid == lcid) return r.abbreviation;
  return "<unbekannt>";
}

std::string TDVBLanguages::LanguageName(std::string_view code) const {
  const std::string c = rtl::LowerCase(code);
  if (c == "2ch") return "Dual Channel";
  if (c == "ac3") return "Dolby Digital";
  for (const TLocaleRecord& r : locales_)
    if (r.abbreviation == c) return r.name;
  return Iso639LanguageName(c);
}

std::string TDVBLanguages::DefaultEpgLanguage() const {
  const std::string code = LanguageOfLCID(rtl::UserDefaultLCID(table_));
  // The placeholder for an unknown LCID has 11 characters, so the length test turns it into "eng"
  // as well, like a code of any other length than three.
  return code.size() == 3 ? code : "eng";
}

TDVBLanguages& GetDVBLanguages() {
  static TDVBLanguages languages;
  return languages;
}

std::string Iso639LanguageName(std::string_view code) {
  const std::string c = rtl::LowerCase(code);
  for (const TIso639Entry& e : Iso639Table())
    if (c == e.code) return e.name;
  return c;
}

}  // namespace core
