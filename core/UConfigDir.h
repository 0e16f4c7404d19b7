#pragma once
// The configuration folder: chosen at start-up from UserMode.ini, handed out
// as full paths of configuration files (sub-folders made and default files
// seeded from the program folder on demand).
//
// Paths use '/' and end folders with '/'. Names given the Windows way
// ("Transponders\\*.ini") are accepted; their backslashes become '/'.
#include <string>
#include <string_view>

namespace core {

// Program folder (0), per-user (1) or common (2) application data.
enum : int { umProgramFolder = 0, umUser = 1, umCommon = 2 };

// The platform keeps no current-folder entry in its library search path, so
// there is nothing to clear: always false ("not available here").
bool SetDllSearchPath(const std::string& path);

// Start-up: fixes the program folder and reads UserMode.ini beside it (or in
// its parent). Called by the program's start and by tests; without a call the
// first use reads it for the running program's folder.
void InitConfigDir(const std::string& programFolder);
// Re-reads UserMode.ini for the current program folder (failures keep what
// was read so far).
void ReadUserModeIni();
// Start-up: removes the temporary files that a write cut short by a crash
// left in the configuration folder (every kind our saves leave, only ones
// older than an hour, so a save still at work is never disturbed).
int RemoveStaleConfigFiles();

std::string GetProgramFolder();
int UserMode();
std::string ConfigRoot();  // '/'-separated, trailing '/', or empty

// The configuration folder, computed on every call; the program folder when
// the mode asks for it or the application-data folder cannot be had or made.
std::string GetConfigFolder();
// Full path of a configuration file or pattern (name relative, may hold
// sub-folders and wildcards). Missing sub-folders are made in the
// configuration folder and, with copyDefault, missing files seeded from the
// program folder.
std::string GetConfigFile(std::string_view name, bool copyDefault);
// Plain copy; false when the paths are the same text or any step fails.
bool CopyFileContents(const std::string& source, const std::string& dest);
// '.' as decimal separator, else ',' ; def when empty or unreadable.
double StrToFloatInvariant(std::string_view text, double def);

}  // namespace core
