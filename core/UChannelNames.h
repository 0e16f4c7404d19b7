#pragma once
// The UTF-8 companion of channels.dat ("channels.names"). channels.dat keeps
// names as Windows-1252 short strings, which cannot hold Cyrillic or Greek
// names; the companion keeps those names as they are in memory, keyed by the
// record's service identity and the exact name bytes written beside them, so
// a reordered file still matches and a record whose names were edited by
// another program no longer does. It also records the checksum of the
// channels.dat it was written with and of the .bak at that time, which lets
// a load tell a file damaged in place from one saved by another program.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/UFileSum.h"

namespace core {

struct TChannelNames {
  std::string Root, Name, Category;
};

struct TChannelNamesFile {
  std::optional<TStoredFileSum> File;  // channels.dat as written with this companion
  std::optional<TStoredFileSum> Bak;   // its .bak then; none when there was none
  std::multimap<std::string, TChannelNames> Entries;
};

// The key of one 132-byte channels.dat record.
std::string ChannelNamesKey(std::string_view record);

std::string FormatChannelNames(const TChannelNamesFile& file);
// False (with the reason) when the text is not a whole companion file.
bool ParseChannelNames(std::string_view text, TChannelNamesFile& out, std::string& why);

}  // namespace core
