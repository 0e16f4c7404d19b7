/*
 * Checks how a three-letter language code becomes a name and how the system locale becomes such a
 * code. A lookup asks the locale list first and falls back to the fixed table, so a fake list with
 * known rows makes that order visible. The last two tests use the built-in list instead and steer
 * the default through the LANG variable.
 */
#include "core/UDVBLanguages.h"

#include <gtest/gtest.h>

#include <set>

#include "core/UIso639.h"
#include "platform/rtl/Strings.h"
#include "testing/ScopedEnv.h"

using namespace core;

TEST(Iso639, TableShapeAndFirstMatchWins) {
  const auto& t = Iso639Table();
  ASSERT_EQ(t.size(), 441u);
  EXPECT_STREQ(t.front().code, "abk");
  EXPECT_STREQ(t.back().name, "Zuni");
  std::set<std::string> seen, twice;
  for (const auto& e : t) {
    EXPECT_EQ(std::string(e.code).size(), 3u);
    // insert reports false for a code that is already there, so twice ends up with the codes that
    // have more than one row; the cases below pin the name that wins for each of them.
    if (!seen.insert(e.code).second) twice.insert(e.code);
  }
  EXPECT_EQ(twice, (std::set<std::string>{"kal", "ine", "rom", "ssw"}));
  struct Case { const char* code, *name; } cases[] = {
      {"kal", "Greenlandic"}, {"ine", "Indo-European languages"}, {"rom", "Romanian"}, {"ssw", "Siswant"},
      {"ger", "German"},      {"DEU", "German"},                  {"Fre", "French"},   {"fra", "French"},
      {"mis", "Miscellaneous  (Other)"}, {"vol", "Volap\xC3\xBCk"}, {"qaa", "qaa"},   {"", ""},
      {"XYZ", "xyz"},
  };
  // Case does not matter, and a code without a row comes back in lower case: XYZ gives xyz.
  for (auto& c : cases) EXPECT_EQ(Iso639LanguageName(c.code), c.name) << c.code;
}

namespace {

class FakeLocales : public rtl::ILocaleTable {
public:
  const std::vector<rtl::TLocaleInfo>& Locales() const override { return list; }
  // The first two rows hold one code in different case, so a lookup must ignore case and stop at
  // the first of them.
  std::vector<rtl::TLocaleInfo> list = {
      {0x0407, "de-DE", "Deutsch (Deutschland)", "DEU"},
      {0x0C07, "de-AT", "Deutsch (\xC3\x96sterreich)", "deu"},
      {0x0409, "en-US", "English (United States)", "eng"},
      {0x0500, "xx-XX", "No code", ""},
  };
};

}  // namespace

TEST(DVBLanguages, LocalesFirstThenTheTable) {
  FakeLocales locales;
  TDVBLanguages l(locales);
  struct Case { const char* code, *name; } cases[] = {
      {"DEU", "Deutsch (Deutschland)"},  // a locale's language: its display name, the first one
      {"ger", "German"},                 // no locale uses it: the table
      {"2CH", "Dual Channel"},
      {"Ac3", "Dolby Digital"},
      {"qaa", "qaa"},
      {"eng", "English (United States)"},
  };
  for (auto& c : cases) EXPECT_EQ(l.LanguageName(c.code), c.name) << c.code;
  EXPECT_EQ(l.LanguageOfLCID(0x0C07), "deu");
  EXPECT_EQ(l.LanguageOfLCID(0x0407), "deu");  // lower case
  EXPECT_EQ(l.LanguageOfLCID(0x0500), "<unbekannt>");  // a locale without a code is not listed
  EXPECT_EQ(l.LanguageOfLCID(0x9999), "<unbekannt>");
}

TEST(DVBLanguages, DefaultEpgLanguageIsAnIsoCode) {
  // POSIX ranks both above LANG, so a value set in the surrounding environment would hide the
  // cases.
  testing_support::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  struct Case { const char* lang, *code; } cases[] = {
      {"de_DE.UTF-8", "deu"}, {"de_CH.UTF-8", "deu"}, {"en_US.UTF-8", "eng"}, {"en_GB", "eng"},
      {"fr_BE@euro", "fra"},  {"pt_BR.UTF-8", "por"}, {"nl_XX.UTF-8", "nld"}, {"C", "eng"},
      {"", "eng"},
  };
  for (auto& c : cases) {
    // Set anew on each pass: a default kept from the first call would still be deu at the third
    // case, which wants eng.
    testing_support::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(GetDVBLanguages().DefaultEpgLanguage(), c.code) << c.lang;
  }
  testing_support::ScopedEnv lang("LANG", "de_AT.UTF-8");
  EXPECT_EQ(rtl::UserDefaultLCID(), 0x0C07u);
}

TEST(DVBLanguages, BuiltInLocalesAreWellFormed) {
  const auto& list = rtl::BuiltInLocales().Locales();
  uint32_t last = 0;
  for (const auto& l : list) {
    EXPECT_GT(l.lcid, last) << l.tag;  // ascending, no duplicates
    last = l.lcid;
    EXPECT_EQ(l.language3.size(), 3u) << l.tag;
    EXPECT_EQ(rtl::LowerCase(l.language3), l.language3) << l.tag;
  }
  EXPECT_EQ(GetDVBLanguages().LanguageName("deu"), "German (Germany)");
  EXPECT_EQ(GetDVBLanguages().LanguageOfLCID(0x0409), "eng");
}
