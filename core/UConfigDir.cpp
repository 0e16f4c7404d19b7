#include "core/UConfigDir.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace core {

namespace {

constexpr const char* kDefaultRoot = "Yelk\\Orvanta";
// Mode 2 shares the folder with every user of the machine. The folder made
// first gets group and world read, group write (no world write: other local
// accounts must not be able to replace the files); deeper folders copy their
// parent's bits, as inherited access would.
constexpr mode_t kCommonFolderMode = 0775;

struct ConfigDirState {
  bool initialised = false;
  std::string programFolder;
  int userMode = umCommon;
  std::string configRoot = "Yelk/Orvanta/";
};

std::mutex g_lock;
ConfigDirState g_state;

std::string RootFromIni(std::string_view root) {
  std::string r = rtl::NativeRelativePath(root);
  while (!r.empty() && r.front() == '/') r.erase(r.begin());
  return r.empty() ? r : rtl::IncludeTrailingPathDelimiter(r);
}

// Reads UserMode.ini into state, field by field, so a failure keeps what was read.
void ReadUserModeInto(ConfigDirState& s) {
  try {
    std::string file = s.programFolder + "UserMode.ini";
    if (!rtl::FileExists(file)) file = s.programFolder + "../UserMode.ini";
    if (!rtl::FileExists(file)) return;  // defaults apply
    const std::string mode = rtl::GetPrivateProfileString("Mode", "UserMode", "2", file, 2048);
    const int m = rtl::StrToIntDef(rtl::Trim(mode), umProgramFolder);
    s.userMode = m == umUser || m == umCommon ? m : umProgramFolder;
    s.configRoot = RootFromIni(rtl::GetPrivateProfileString("Mode", "Root", kDefaultRoot, file, 2048));
  } catch (...) {
  }
}

ConfigDirState Snapshot() {
  std::lock_guard g(g_lock);
  if (!g_state.initialised) {
    g_state = ConfigDirState{};
    g_state.initialised = true;
    g_state.programFolder = rtl::ProgramFolder().value_or("");
    ReadUserModeInto(g_state);
  }
  return g_state;
}

mode_t ModeOf(const std::string& folder) {
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 07777 : 0755;
}

// Walks root below base one component at a time, creating what is missing.
// With common set the first component is made shared; every other folder
// made gets its parent's bits.
bool MakeFolders(const std::string& base, const std::string& root, bool common) {
  std::string path = base;
  bool first = true;
  size_t i = 0;
  while (i < root.size()) {
    size_t slash = root.find('/', i);
    if (slash == std::string::npos) slash = root.size();
    const std::string parent = path;
    path += root.substr(i, slash - i) + "/";
    i = slash + 1;
    if (!rtl::DirectoryExists(path)) {
      if (!rtl::CreateDir(path, 0700)) return false;
      // Set the bits explicitly: the umask must not narrow a shared folder.
      ::chmod(path.c_str(), common && first ? kCommonFolderMode : ModeOf(parent) & 0777);
    }
    first = false;
  }
  return true;
}

}  // namespace

bool SetDllSearchPath(const std::string&) { return false; }

void InitConfigDir(const std::string& programFolder) {
  ConfigDirState s;
  s.initialised = true;
  s.programFolder = programFolder.empty() ? programFolder : rtl::IncludeTrailingPathDelimiter(programFolder);
  ReadUserModeInto(s);
  std::lock_guard g(g_lock);
  g_state = s;
}

void ReadUserModeIni() {
  ConfigDirState s = Snapshot();
  ReadUserModeInto(s);
  std::lock_guard g(g_lock);
  g_state = s;
}

int RemoveStaleConfigFiles() {
  const std::string folder = GetConfigFolder();
  // Every file is saved through rtl::AtomicWriteFile ("<name>.tmp" and 8 hex
  // digits) except channels.dat, which goes through "channels.tmp".
  return rtl::RemoveStaleTempFiles(folder) + rtl::RemoveStaleFiles(folder, "channels.tmp");
}

std::string GetProgramFolder() { return Snapshot().programFolder; }
int UserMode() { return Snapshot().userMode; }
std::string ConfigRoot() { return Snapshot().configRoot; }

std::string GetConfigFolder() {
  const ConfigDirState s = Snapshot();
  // Only a found application-data folder and a non-empty root lead away from
  // the program folder; nothing is ever made relative to the current folder.
  std::optional<std::string> base;
  if (s.userMode == umUser) base = rtl::UserAppDataFolder();
  else if (s.userMode == umCommon) base = rtl::CommonAppDataFolder();
  if (!base || s.configRoot.empty()) return s.programFolder;
  const std::string folder = *base + s.configRoot;
  if (rtl::DirectoryExists(folder)) return folder;
  return MakeFolders(*base, s.configRoot, s.userMode == umCommon) ? folder : s.programFolder;
}

std::string GetConfigFile(std::string_view name, bool copyDefault) {
  const std::string programFolder = GetProgramFolder();
  std::string folder = GetConfigFolder();
  const std::string rel = rtl::NativeRelativePath(name);
  const std::string subFolder = rtl::ExtractFilePath(rel);
  const std::string mask = rtl::ExtractFileName(rel);
  if (folder != programFolder && rtl::FindFiles(folder + subFolder, mask).empty()) {
    MakeFolders(folder, subFolder, false);
    if (copyDefault) {
      for (const auto& file : rtl::FindFiles(programFolder + subFolder, mask)) {
        if (!CopyFileContents(programFolder + subFolder + file, folder + subFolder + file)) {
          folder = programFolder;
          break;
        }
      }
    }
  }
  return folder + rel;
}

bool CopyFileContents(const std::string& source, const std::string& dest) { return rtl::CopyFile(source, dest); }

double StrToFloatInvariant(std::string_view text, double def) {
  double v;
  if (rtl::TryStrToFloat(text, v)) return v;
  std::string comma(text);
  if (comma.find('.') != std::string::npos) return def;
  for (char& c : comma)
    if (c == ',') c = '.';
  return rtl::TryStrToFloat(comma, v) ? v : def;
}

}  // namespace core
