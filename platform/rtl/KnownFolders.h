#pragma once
// Known folders mapped onto XDG locations. Each returns the folder with a
// trailing '/', or nothing when it cannot be found (the callers have a path
// for a failed shell lookup). An ORVANTA_* environment variable overrides each
// one; set but empty, it makes the lookup fail (tests use that).
#include <optional>
#include <string>

namespace rtl {

std::optional<std::string> ProgramFolder();        // ORVANTA_PROGRAM_DIR, else the folder of /proc/self/exe
std::optional<std::string> UserAppDataFolder();    // ORVANTA_USER_APPDATA, XDG_DATA_HOME, ~/.local/share
std::optional<std::string> CommonAppDataFolder();  // ORVANTA_COMMON_APPDATA, else /var/lib
std::optional<std::string> CommonProgramFilesFolder();  // ORVANTA_COMMON_PROGRAM_FILES, else /usr/share
std::optional<std::string> ProgramFilesFolder();   // ORVANTA_PROGRAM_FILES, else /opt
std::optional<std::string> SystemFolder();         // ORVANTA_SYSTEM_DIR, else /usr/lib
std::optional<std::string> VideosFolder();         // ORVANTA_VIDEOS, XDG_VIDEOS_DIR (user-dirs.dirs), ~/Videos
std::optional<std::string> DocumentsFolder();      // ORVANTA_DOCUMENTS, XDG_DOCUMENTS_DIR, ~/Documents
std::optional<std::string> TempFolder();           // TMPDIR, else /tmp

}  // namespace rtl
