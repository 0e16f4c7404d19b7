/*
 * Turns the parsed update list into flat rows in two passes: the first builds each section's group
 * row followed by its entries, the second sets the check marks from the installed records.
 */
#include "updater/UUpdateList.h"

#include "core/SysFuncs.h"

namespace updater {

const std::string& TUpdateRow::Field(size_t i) const {
  static const std::string empty;
  return i < SubItems.size() ? SubItems[i] : empty;
}

std::vector<TUpdateRow> BuildUpdateRows(const rtl::TMemIniFile& list, const std::vector<TDatabaseEntry>& installed) {
  std::vector<TUpdateRow> rows;
  for (const std::string& section : list.ReadSections()) {
    const int count = list.ReadInteger(section, "Count", 0);
    rows.push_back({section + " (" + std::to_string(count) + ")", {}, false});
    for (int k = 1; k <= count; ++k) {
      std::string value = list.ReadString(section, std::to_string(k), "");
      TUpdateRow row;
      // A value without ";" is all caption and gets no sub-items, so it ends up as a group row.
      row.Caption = core::CutToken(value, ';');
      while (!value.empty()) row.SubItems.push_back(core::CutToken(value, ';'));
      rows.push_back(std::move(row));
    }
  }
  for (TUpdateRow& row : rows) {
    if (!row.IsEntry()) continue;
    row.Checked = true;
    for (const TDatabaseEntry& e : installed)
      if (e.URL == row.URL() && !(row.Published() > e.Published)) {
        row.Checked = false;
        break;
      }
  }
  return rows;
}

std::string DescriptionText(const TUpdateRow& row) {
  if (!row.IsEntry()) return {};
  std::string text = row.Description();
  // Three characters become two, and the search resumes after them.
  for (size_t at = 0; (at = text.find("\\\\n", at)) != std::string::npos; at += 2) text.replace(at, 3, "\r\n");
  return text;
}

}  // namespace updater
