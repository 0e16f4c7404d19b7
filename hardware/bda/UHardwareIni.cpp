#include "hardware/bda/UHardwareIni.h"

#include <algorithm>

#include "platform/com/Guid.h"
#include "platform/rtl/Strings.h"

namespace hardware {

namespace {

using core::THardwareOption;

// Back-ends whose devices the user may rename: the stored Name wins for them.
constexpr com::CLSID kRenamableClassIDs[] = {
    {0x21A52359, 0xEAA0, 0x46AD, {0x90, 0xE3, 0x15, 0x4E, 0x41, 0x4D, 0xD3, 0x0A}},
    {0x45368C44, 0xD228, 0x4E55, {0xAF, 0x2D, 0x54, 0x8F, 0xE3, 0xBA, 0x4B, 0x6D}},
    {0x660E5370, 0x7025, 0x4CEA, {0xBA, 0x29, 0x65, 0x05, 0x72, 0x4B, 0x17, 0xBC}},
};

bool IsRenamable(const com::CLSID& id) {
  return std::find(std::begin(kRenamableClassIDs), std::end(kRenamableClassIDs), id) != std::end(kRenamableClassIDs);
}

template <class T>
void ReadNumber(const rtl::TMemIniFile& ini, const std::string& s, const char* key, T& field) {
  field = T(ini.ReadInteger(s, key, int32_t(field)));
}

// The keys that LoadSettings and a stored entry read alike, with the field's
// present value as default.
void ReadSettings(const rtl::TMemIniFile& ini, const std::string& s, TDeviceEntry& e) {
  for (int o = 0; o < core::HardwareOptionCount; ++o)
    if (ini.ReadBool(s, core::HardwareOptionName(THardwareOption(o)), false)) e.Options.Include(THardwareOption(o));
  ReadNumber(ini, s, "TunerType", e.TunerType);
  ReadNumber(ini, s, "Status", e.Status);
  ReadNumber(ini, s, "Priority", e.Priority);
  ReadNumber(ini, s, "Retune", e.Retune);
  e.CIName = ini.ReadString(s, "CIName", e.CIName);
  e.CIID = ini.ReadString(s, "CIID", e.CIID);
  ReadNumber(ini, s, "SkipComponents", e.SkipComponents);
  ReadNumber(ini, s, "DiSEqCCount", e.DiSEqCCount);
  ReadNumber(ini, s, "MaxCIChannels", e.MaxCIChannels);
  ReadNumber(ini, s, "Slot", e.Slot);
  ReadNumber(ini, s, "SlotFrequency", e.SlotFrequency);
  ReadNumber(ini, s, "UnicablePIN", e.UnicablePIN);
  ReadNumber(ini, s, "CAMSleep", e.CAMSleep);
}

}  // namespace

std::string DeviceSectionName(std::span<const TDeviceEntry> list, size_t index) {
  if (index >= list.size()) return {};
  const TDeviceEntry& e = list[index];
  for (size_t i = 0; i < index; ++i)
    if (list[i].DeviceID == e.DeviceID && list[i].TunerType != e.TunerType) return "2" + e.DeviceID;
  return e.DeviceID;
}

std::string DeviceIDFromSection(std::string_view section, const com::CLSID& classId) {
  if (classId == BDADeviceClassID && !section.empty() && section.front() != '@') section.remove_prefix(1);
  return std::string(section);
}

void WriteDeviceSection(rtl::TMemIniFile& ini, const std::string& s, const TDeviceEntry& e) {
  for (int o = 0; o < core::HardwareOptionCount; ++o)
    if (e.Options.Contains(THardwareOption(o))) ini.WriteString(s, core::HardwareOptionName(THardwareOption(o)), "1");
  ini.WriteString(s, "Name", e.Name);
  ini.WriteInteger(s, "TunerType", e.TunerType);
  ini.WriteInteger(s, "Status", e.Status);
  ini.WriteString(s, "InstID", e.InstID);
  ini.WriteInteger(s, "DeviceNr", e.DeviceNr);
  ini.WriteInteger(s, "Vendor", e.Vendor);
  ini.WriteInteger(s, "Priority", e.Priority);
  ini.WriteInteger(s, "Tag", e.Tag);
  ini.WriteString(s, "ClassID", com::GUIDToString(e.ClassID));
  ini.WriteInteger(s, "Groups", e.Groups);
  ini.WriteInteger(s, "Retune", e.Retune);
  ini.WriteInteger(s, "SkipComponents", e.SkipComponents);
  if (e.CAMSleep > 0) ini.WriteInteger(s, "CAMSleep", e.CAMSleep);
  if (e.TunerType == core::ttSatellite) {
    ini.WriteInteger(s, "DiSEqCCount", e.DiSEqCCount);
    ini.WriteInteger(s, "Slot", e.Slot);
    ini.WriteInteger(s, "SlotFrequency", e.SlotFrequency);
    ini.WriteInteger(s, "UnicablePIN", e.UnicablePIN);
  }
  if (e.MaxCIChannels > 1) ini.WriteInteger(s, "MaxCIChannels", e.MaxCIChannels);
  if (!e.CIName.empty()) ini.WriteString(s, "CIName", e.CIName);
  if (!e.CIID.empty()) ini.WriteString(s, "CIID", e.CIID);
}

bool ReadDeviceSection(const rtl::TMemIniFile& ini, const std::string& s, TDeviceEntry& e) {
  e = TDeviceEntry{};  // its member defaults are the file's defaults
  if (!com::StringToGUID(ini.ReadString(s, "ClassID", ""), e.ClassID)) return false;
  e.Name = ini.ReadString(s, "Name", "");
  e.InstID = ini.ReadString(s, "InstID", "");
  if (e.Name.empty() || e.InstID.empty()) return false;
  ReadSettings(ini, s, e);
  ReadNumber(ini, s, "DeviceNr", e.DeviceNr);
  ReadNumber(ini, s, "Tag", e.Tag);
  ReadNumber(ini, s, "Groups", e.Groups);
  ReadNumber(ini, s, "Vendor", e.Vendor);
  return true;
}

void MergeDeviceSection(const rtl::TMemIniFile& ini, const std::string& s, TDeviceEntry& e) {
  ReadSettings(ini, s, e);
  com::CLSID id;
  if (com::StringToGUID(ini.ReadString(s, "ClassID", ""), id)) e.ClassID = id;
  e.Groups = uint8_t(ini.ReadInteger(s, "Groups", 255));
  if (IsRenamable(e.ClassID)) e.Name = ini.ReadString(s, "Name", e.Name);
}

}  // namespace hardware
