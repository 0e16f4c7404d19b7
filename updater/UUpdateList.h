#pragma once
// The rows of the update list: one group row per section of update.ini and
// one entry row per entry, checked unless update.db already records the
// entry's URL with a publication equal to or newer than the row's.
#include <string>
#include <vector>

#include "platform/rtl/IniFile.h"
#include "updater/UDatabase.h"

namespace updater {

struct TUpdateRow {
  std::string Caption;                // group "Name (Count)", or the entry's Name
  std::vector<std::string> SubItems;  // Published, Priority, Description, URL, Target, InConfigFolder[, SHA-256]
  bool Checked = false;

  // A row is an entry exactly when it has a sub-item; anything else is drawn
  // and treated as a group row.
  bool IsEntry() const { return !SubItems.empty(); }
  const std::string& Field(size_t i) const;
  const std::string& Published() const { return Field(0); }
  const std::string& Priority() const { return Field(1); }
  const std::string& Description() const { return Field(2); }
  const std::string& URL() const { return Field(3); }
  const std::string& Target() const { return Field(4); }
  bool InConfigFolder() const { return Field(5) == "1"; }
  // Optional: the download's SHA-256 in hex; empty when the list gives none.
  const std::string& Sha256() const { return Field(6); }
};

std::vector<TUpdateRow> BuildUpdateRows(const rtl::TMemIniFile& list, const std::vector<TDatabaseEntry>& installed);

// The description box's text for a row: an entry's Description with every
// backslash-backslash-"n" made a line break; empty for a group row.
std::string DescriptionText(const TUpdateRow& row);

}  // namespace updater
