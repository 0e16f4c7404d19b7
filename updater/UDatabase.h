#pragma once
// update.db: what the tool has installed, as a sequence of records of two
// strings (Published, then URL), each a u16 little-endian byte count and that
// many Windows-1252 bytes; no header, no count. Records are only appended.
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct TDatabaseEntry {
  std::string Published;
  std::string URL;
};

enum class TDatabaseLoad { Loaded, Absent, Unreadable };

// Reads as far as the file goes (a record cut short at the end is dropped).
// Unreadable: the file is there but could not be read; it must then not be
// saved over, or what it held would be lost.
TDatabaseLoad LoadDatabase(const std::string& fileName, std::vector<TDatabaseEntry>& entries);
// The records of update.db's bytes, as far as they go.
void ParseDatabase(std::string_view bytes, std::vector<TDatabaseEntry>& entries);
// Writes every record in order, replacing the file in one step.
bool SaveDatabase(const std::string& fileName, const std::vector<TDatabaseEntry>& entries);

}  // namespace updater
