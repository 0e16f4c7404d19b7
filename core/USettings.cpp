#include "core/USettings.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Singleton.h"

namespace core {

namespace {
// A settings file with NUL bytes and no UTF-16 mark is no text: read as one it
// would lose those bytes at the first save.
bool SettingsFileDamaged(const std::string& fileName) {
  std::string bytes;
  if (rtl::ReadFileChecked(fileName, bytes) != rtl::ReadResult::Ok) return false;
  const std::string_view head = std::string_view(bytes).substr(0, 2);
  if (head == "\xFF\xFE" || head == "\xFE\xFF") return false;
  return bytes.find('\0') != std::string::npos;
}
}  // namespace

TSettings::TSettings(std::string fileName) : ini_(fileName) {
  // The store then runs on defaults, and the file is kept as it is at exit.
  if (ini_.ReadFailed()) {
    GetLog().LogText(90, "TSettings", ini_.FileName() + " could not be read; settings will not be saved");
  } else if (SettingsFileDamaged(fileName)) {
    // Kept aside whole; this run starts on defaults and saves as usual.
    const std::string aside = rtl::SetFileAside(fileName);
    if (aside.empty()) {
      GetLog().LogText(90, "TSettings", fileName + " is damaged and cannot be set aside; settings will not be saved");
      ini_ = rtl::TMemIniFile();
    } else {
      GetLog().LogText(90, "TSettings", fileName + " is damaged (not text); kept as " + aside + ", defaults used");
      ini_ = rtl::TMemIniFile(fileName);
    }
  }
}

TSettings::~TSettings() {
  if (ini_.ReadFailed()) return;  // said at load; the file is kept as it is
  // The settings changed in this run are lost: say so, once, with the reason.
  if (!ini_.UpdateFile())
    GetLog().LogText(90, "TSettings", "cannot write " + ini_.FileName() + ": " + std::strerror(errno));
}

std::string TSettings::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  return ini_.ReadString(section, ident, def);
}

int32_t TSettings::ReadInteger(std::string_view section, std::string_view ident, int32_t def) const {
  return ini_.ReadInteger(section, ident, def);
}

bool TSettings::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ini_.ReadBool(section, ident, def);
}

double TSettings::ReadFloat(std::string_view section, std::string_view ident, double def) const {
  return ini_.ReadFloat(section, ident, def);
}

void TSettings::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  ini_.WriteString(section, ident, value);
}

void TSettings::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  ini_.WriteInteger(section, ident, value);
}

void TSettings::WriteBool(std::string_view section, std::string_view ident, bool value) {
  ini_.WriteBool(section, ident, value);
}

void TSettings::WriteFloat(std::string_view section, std::string_view ident, double value) {
  ini_.WriteFloat(section, ident, value);
}

namespace {
// Destroyed at program end, after everything that used it.
rtl::TLazySingleton<TSettings>& SettingsInstance() {
  static rtl::TLazySingleton<TSettings> instance;
  return instance;
}
}  // namespace

TSettings& GetSettings() {
  return SettingsInstance().Get([] { return std::make_unique<TSettings>(GetConfigFile("dvboptions.ini", true)); });
}

void FreeSettings() { SettingsInstance().Free(); }

}  // namespace core
