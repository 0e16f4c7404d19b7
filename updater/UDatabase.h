#pragma once
// update.db: what the tool has installed, as a sequence of records of two
// strings (Published, then URL), each a u16 little-endian byte count and that
// many Windows-1252 bytes; no header, no count. Records are only appended.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace updater {

struct TDatabaseEntry {
  std::string Published;
  std::string URL;
};

enum class TDatabaseLoad {
  Loaded,      // every byte is part of a sound record
  Absent,
  Unreadable,  // there but not readable, or damaged and not movable: never save over it
  Damaged,     // entries holds the records before the damage; the file was set aside (.bad)
};

// Reads update.db. A file that does not read as whole, sound records (cut
// short, a length running past the end, a record no install writes) is
// logged and moved aside under the first free name "<file>.bad", ".bad.1" ...,
// so nothing it held is lost when the file is written anew.
TDatabaseLoad LoadDatabase(const std::string& fileName, std::vector<TDatabaseEntry>& entries);
// Appends the sound records at the start of update.db's bytes; the number of
// bytes they take (bytes.size() when the whole is sound).
size_t ParseDatabase(std::string_view bytes, std::vector<TDatabaseEntry>& entries);
// The bytes of the records, in order.
std::string DatabaseBytes(const std::vector<TDatabaseEntry>& entries);
// Writes every record in order, replacing the file in one step. A failure is
// logged with the file and the reason and leaves the old file (and no
// temporary file) behind.
bool SaveDatabase(const std::string& fileName, const std::vector<TDatabaseEntry>& entries,
                  rtl::IFileSystem& fs = rtl::NativeFileSystem());

}  // namespace updater
