// INI documents and comma text from arbitrary bytes: parsing never fails, and
// what is written reads back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rtl::TMemIniFile ini;
  ini.SetText(rtl::TextFileToUtf8(bytes));
  const std::string text = ini.GetText();
  rtl::TMemIniFile again;
  again.SetText(text);
  if (again.GetText() != text) std::abort();
  for (const auto& section : ini.ReadSections())
    for (const auto& key : ini.ReadSection(section)) {
      ini.ReadInteger(section, key, 0);
      ini.ReadFloat(section, key, 0);
    }

  // As a stored file (settings, language files): decoded line by line, and
  // the bytes written back read to the same document.
  rtl::TMemIniFile file;
  file.SetFileBytes(bytes);
  rtl::TMemIniFile reread;
  reread.SetText(rtl::TextFileToUtf8(file.GetText()));
  if (reread.GetText() != file.GetText()) std::abort();

  const auto items = rtl::ParseCommaText(bytes);
  if (rtl::ParseCommaText(rtl::ToCommaText(items)) != items) std::abort();
  return 0;
}
