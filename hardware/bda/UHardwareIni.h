#pragma once
// hardware.ini: one section per device entry, named by its DeviceID. The
// second reception type of a hybrid card (same DeviceID, other tuner type)
// takes the section "2" + DeviceID. Option members are written only when set;
// the satellite keys only for satellite devices.
#include <span>
#include <string>
#include <string_view>

#include "hardware/tuner/UDeviceEntry.h"
#include "platform/com/Unknown.h"
#include "platform/rtl/IniFile.h"

namespace hardware {

constexpr char kHardwareIniName[] = "hardware.ini";

// Back-end class ids that decide how sections are read.
constexpr com::CLSID BDADeviceClassID = {0xEAFB3270, 0x65C7, 0x4662, {0x99, 0xD6, 0xC0, 0x6D, 0x5E, 0x00, 0x9F, 0xA3}};
constexpr com::CLSID SkyStar2ClassID = {0xB533B26E, 0x2056, 0x4ED7, {0xB2, 0x9C, 0xF0, 0x3A, 0x04, 0x84, 0xDC, 0x6E}};

// The section of list[index].
std::string DeviceSectionName(std::span<const TDeviceEntry> list, size_t index);
// The DeviceID a section stands for: BDA device ids begin with "@", so a BDA
// section that does not has lost its hybrid "2" prefix here.
std::string DeviceIDFromSection(std::string_view section, const com::CLSID& classId);

// Writes the entry's keys into a section that the caller has emptied.
void WriteDeviceSection(rtl::TMemIniFile& ini, const std::string& section, const TDeviceEntry& entry);
// A stored entry with the defaults for missing keys (DeviceID, Valid,
// Hardware and HardwareClass are left to the caller). False when the section
// has no GUID ClassID, no Name or no InstID.
bool ReadDeviceSection(const rtl::TMemIniFile& ini, const std::string& section, TDeviceEntry& entry);
// Merges the user's stored settings into an enumerated entry: options are
// only added; the enumerated identities (InstID, DeviceNr, Tag, Vendor) and,
// for most back-ends, the Name stay.
void MergeDeviceSection(const rtl::TMemIniFile& ini, const std::string& section, TDeviceEntry& entry);

}  // namespace hardware
