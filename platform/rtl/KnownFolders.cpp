/*
 * Works out folder paths from environment variables, the password database, the user's XDG
 * settings and fixed defaults. Most lookups try their override variable first and pass it through
 * Folder, so a set but empty override ends the lookup instead of falling back. Nothing is cached
 * and no folder is created or checked for existence.
 */
#include "platform/rtl/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/rtl/Strings.h"

namespace rtl {

namespace {

// nullopt: not set; "" : set but empty.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Turns an empty path into "not found" and gives others their trailing '/', which lets callers
// append names directly.
std::optional<std::string> Folder(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return IncludeTrailingPathDelimiter(path);
}

std::optional<std::string> Home() {
  if (auto h = Env("HOME"); h && !h->empty()) return Folder(*h);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, so found is tested too. pw_dir points
  // into buf, and Folder makes a string of it before buf goes away.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return Folder(found->pw_dir);
  return std::nullopt;
}

// XDG user directory (XDG_VIDEOS_DIR ...) from user-dirs.dirs, else ~/fallback.
std::optional<std::string> UserDir(const char* key, const char* fallback) {
  auto home = Home();
  if (!home) return std::nullopt;
  std::string config = *home + ".config/";
  if (auto c = Env("XDG_CONFIG_HOME"); c && !c->empty()) config = IncludeTrailingPathDelimiter(*c);
  TStringList lines;
  if (lines.LoadFromFile(config + "user-dirs.dirs")) {
    for (const auto& line : lines) {
      const std::string l = Trim(line);
      if (l.empty() || l[0] == '#' || !StartsText(std::string(key) + "=", l)) continue;
      std::string v = l.substr(std::string(key).size() + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // home already ends in '/', so the six characters of "$HOME/" are cut: with home "/home/u/",
      // "$HOME/Films" becomes "/home/u/Films/". A value that is still not absolute is ignored and
      // the search goes on.
      if (StartsText("$HOME/", v)) v = *home + v.substr(6);
      else if (v == "$HOME") v = *home;
      if (!v.empty() && v[0] == '/') return Folder(v);
    }
  }
  return *home + fallback + "/";
}

}  // namespace

std::optional<std::string> ProgramFolder() {
  if (auto e = Env("ORVANTA_PROGRAM_DIR")) return Folder(*e);
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return ExtractFilePath(std::string_view(buf, size_t(n)));
}

std::optional<std::string> UserAppDataFolder() {
  if (auto e = Env("ORVANTA_USER_APPDATA")) return Folder(*e);
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  if (auto x = Env("XDG_DATA_HOME"); x && !x->empty() && (*x)[0] == '/') return Folder(*x);
  auto home = Home();
  if (!home) return std::nullopt;
  return *home + ".local/share/";
}

std::optional<std::string> CommonAppDataFolder() {
  if (auto e = Env("ORVANTA_COMMON_APPDATA")) return Folder(*e);
  return std::string("/var/lib/");
}

// Where makers' shared components live ("Common Files" of the program-files folder).
std::optional<std::string> CommonProgramFilesFolder() {
  if (auto e = Env("ORVANTA_COMMON_PROGRAM_FILES")) return Folder(*e);
  return std::string("/usr/share/");
}

// Where makers install their programs, each in a folder of its own.
std::optional<std::string> ProgramFilesFolder() {
  if (auto e = Env("ORVANTA_PROGRAM_FILES")) return Folder(*e);
  return std::string("/opt/");
}

// Where the system's shared libraries live.
std::optional<std::string> SystemFolder() {
  if (auto e = Env("ORVANTA_SYSTEM_DIR")) return Folder(*e);
  return std::string("/usr/lib/");
}

std::optional<std::string> VideosFolder() {
  if (auto e = Env("ORVANTA_VIDEOS")) return Folder(*e);
  return UserDir("XDG_VIDEOS_DIR", "Videos");
}

std::optional<std::string> DocumentsFolder() {
  if (auto e = Env("ORVANTA_DOCUMENTS")) return Folder(*e);
  return UserDir("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<std::string> TempFolder() {
  // An empty TMPDIR falls back to /tmp/ here.
  if (auto t = Env("TMPDIR"); t && !t->empty()) return Folder(*t);
  return std::string("/tmp/");
}

}  // namespace rtl
