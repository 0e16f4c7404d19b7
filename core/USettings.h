#pragma once
// The process-wide settings store over "dvboptions.ini" in the configuration
// folder. Changes stay in memory until the object is destroyed (program end),
// which writes the whole document once. Not locked: user-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/IniFile.h"

namespace core {

class TSettings {
public:
  explicit TSettings(std::string fileName);
  ~TSettings();  // writes the file
  TSettings(const TSettings&) = delete;
  TSettings& operator=(const TSettings&) = delete;

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  double ReadFloat(std::string_view section, std::string_view ident, double def) const;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  const std::string& FileName() const { return ini_.FileName(); }
  // Whole document, for windows that list a section.
  const rtl::TMemIniFile& Ini() const { return ini_; }
  // For writers of whole layouts (the graph builder's keys).
  rtl::TMemIniFile& Ini() { return ini_; }

private:
  rtl::TMemIniFile ini_;
};

// Created on the first call from GetConfigFile("dvboptions.ini", true).
TSettings& GetSettings();
// Destroys the settings object (so writes it); the next GetSettings makes a
// fresh one. Runs at program end; tests use it to start over.
void FreeSettings();

}  // namespace core
