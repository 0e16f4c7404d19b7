#pragma once
// The built-in texts that are no properties of components: the guide's event
// list column titles, the main-menu titles and the dialog messages and hints.
// They start with the English defaults and are replaced item by item from a
// language file.
#include <array>
#include <string>

#include "platform/rtl/IniFile.h"

namespace core {

using TLvEventsTexts = std::array<std::string, 5>;
using TMenuTexts = std::array<std::string, 10>;
using TDialogTexts = std::array<std::string, 44>;

TLvEventsTexts& LvEventsTexts();
TMenuTexts& MenuTexts();
TDialogTexts& DialogTexts();

// The English defaults.
const TLvEventsTexts& DefaultLvEventsTexts();
const TMenuTexts& DefaultMenuTexts();
const TDialogTexts& DefaultDialogTexts();

// Each entry := [lvEvents], [Menus], [Dialog] key "0", "1", ... of the file,
// the current text as default.
void ReadBuiltInTexts(const rtl::TMemIniFile& file);
// Writes the three tables into the document.
void WriteBuiltInTexts(rtl::TMemIniFile& file);
// Back to the defaults (a language switch to a file without tables, tests).
void ResetBuiltInTexts();

}  // namespace core
