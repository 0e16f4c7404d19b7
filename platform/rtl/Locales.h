#pragma once
// The locales the system offers, as the program asks for them: identifier
// (LCID), tag, display name and the language's ISO 639-2 code. This platform
// keeps a built-in table; the interface lets tests and other sources stand in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

struct TLocaleInfo {
  uint32_t lcid = 0;
  std::string tag;        // "de-DE"
  std::string name;       // "German (Germany)"
  std::string language3;  // ISO 639-2 (terminology) code, lower case: "deu"
};

class ILocaleTable {
public:
  virtual ~ILocaleTable() = default;
  // In ascending LCID order, as the system enumerates them.
  virtual const std::vector<TLocaleInfo>& Locales() const = 0;
};

const ILocaleTable& BuiltInLocales();

// The user's locale from LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8"): the
// locale of that tag, else the first of that language, else English (United
// States), 0x0409.
uint32_t UserDefaultLCID(const ILocaleTable& table = BuiltInLocales());

}  // namespace rtl
