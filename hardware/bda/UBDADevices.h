#pragma once
// The vendor lookup tables: rows by PCI ids, by USB ids and by name patterns,
// built in or read from BDADevices.dat, which replaces all three.
//
// BDADevices.dat, little-endian: "BDAD", version u16 (at least 6), then the
// u16 offsets of the PCI, USB and name tables and of the end of the name
// table, 2 unused bytes; the tables follow one another. Rows:
//   PCI  12 bytes: vendor u8, option u8, 2 reserved, vendor id u16, device id u16, subsystem u32
//   USB   8 bytes: vendor u8, option u8, 2 reserved, vendor id u16, product id u16
//   name 44 bytes: vendor u8, option u8, 2 reserved, 2 x (source u8, length u8, 18 characters)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hardware {

// Ids of 0 match anything. The vendor is kept as stored (values past the
// last vendor are read as bvUnknown when they match).
struct TPCIDeviceRow {
  uint8_t Vendor = 0;
  uint8_t Option = 0;
  uint16_t VendorID = 0;
  uint16_t DeviceID = 0;
  uint32_t SubsysID = 0;  // subsystem device id << 16 | subsystem vendor id, as in the path
  friend bool operator==(const TPCIDeviceRow&, const TPCIDeviceRow&) = default;
};

struct TUSBDeviceRow {
  uint8_t Vendor = 0;
  uint8_t Option = 0;
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  friend bool operator==(const TUSBDeviceRow&, const TUSBDeviceRow&) = default;
};

// An empty text matches anything; otherwise it must occur in the lower-cased
// friendly name (source 0) or in the device path as it is (other source).
struct TNamePattern {
  uint8_t Source = 0;
  std::string Text;
  friend bool operator==(const TNamePattern&, const TNamePattern&) = default;
};

struct TNameDeviceRow {
  uint8_t Vendor = 0;
  uint8_t Option = 0;
  TNamePattern Pattern1;
  TNamePattern Pattern2;
  friend bool operator==(const TNameDeviceRow&, const TNameDeviceRow&) = default;
};

struct TDeviceTables {
  std::vector<TPCIDeviceRow> PCI;
  std::vector<TUSBDeviceRow> USB;
  std::vector<TNameDeviceRow> Names;
};

constexpr size_t kBDADevicesHeaderSize = 16;
constexpr size_t kPCIRowSize = 12;
constexpr size_t kUSBRowSize = 8;
constexpr size_t kNameRowSize = 44;
constexpr size_t kNamePatternChars = 18;
constexpr uint16_t kBDADevicesMinVersion = 6;

// The rows compiled into the program (174 PCI, 73 USB, 10 name rows).
const TDeviceTables& BuiltInDeviceTables();

// The tables of a BDADevices.dat image, or nothing (with the reason in
// `error`) when its header, version or offsets do not hold up.
std::optional<TDeviceTables> ParseDeviceTable(std::span<const uint8_t> file, std::string* error = nullptr);

// BDADevices.dat from the program folder, else from "Lumivarta Shared/" in
// the common program-files folder. True when one was read into `tables`; a
// missing file leaves them alone quietly, a bad one is logged and ignored.
bool LoadDeviceTable(TDeviceTables& tables);

}  // namespace hardware
