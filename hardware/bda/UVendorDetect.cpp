#include "hardware/bda/UVendorDetect.h"

#include <string>

#include "platform/rtl/Strings.h"

namespace hardware {

namespace {

// "@device:pnp:\\?\" comes before the interface path of a USB device.
constexpr size_t kUSBPrefixAt = 16;

enum class TIdKind { None, PCI, USB };

struct TDeviceIds {
  TIdKind Kind = TIdKind::None;
  uint16_t VendorID = 0;
  uint16_t DeviceID = 0;  // the product id of a USB device
  uint32_t SubsysID = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hexadecimal characters at `at`, or 0 when they are not all there.
uint32_t HexField(std::string_view s, size_t at, size_t digits) {
  if (at > s.size() || s.size() - at < digits) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = HexDigit(s[at + i]);
    if (d < 0) return 0;
    v = v << 4 | uint32_t(d);
  }
  return v;
}

// The field of `digits` characters that follows `prefix` directly at `at`;
// 0 when the prefix is not there.
uint32_t PrefixedHex(std::string_view s, size_t at, std::string_view prefix, size_t digits) {
  if (at > s.size() || s.substr(at, prefix.size()) != prefix) return 0;
  return HexField(s, at + prefix.size(), digits);
}

TDeviceIds ParseIds(std::string_view path) {
  TDeviceIds ids;
  constexpr std::string_view usbVid = "usb#vid_";
  if (path.size() >= kUSBPrefixAt && path.substr(kUSBPrefixAt, usbVid.size()) == usbVid) {
    const size_t vidAt = kUSBPrefixAt + usbVid.size();
    ids.Kind = TIdKind::USB;
    ids.VendorID = uint16_t(HexField(path, vidAt, 4));
    if (ids.VendorID != 0) ids.DeviceID = uint16_t(PrefixedHex(path, vidAt + 4, "&pid_", 4));
    return ids;
  }
  constexpr std::string_view ven = "#ven_";
  const size_t venAt = path.find(ven);
  if (venAt == std::string_view::npos) return ids;
  const size_t vidAt = venAt + ven.size();
  const size_t devAt = vidAt + 4;
  const size_t subsysAt = devAt + std::string_view("&dev_").size() + 4;
  ids.VendorID = uint16_t(HexField(path, vidAt, 4));
  if (ids.VendorID != 0) ids.DeviceID = uint16_t(PrefixedHex(path, devAt, "&dev_", 4));
  if (ids.DeviceID != 0) ids.SubsysID = PrefixedHex(path, subsysAt, "&subsys_", 8);
  if (ids.VendorID != 0 && ids.DeviceID != 0) ids.Kind = TIdKind::PCI;
  return ids;
}

bool PatternMatches(const TNamePattern& p, std::string_view lowerName, std::string_view path) {
  if (p.Text.empty()) return true;
  return (p.Source == 0 ? lowerName : path).find(p.Text) != std::string_view::npos;
}

// The first matching row, or null.
template <typename Row, typename Match>
const Row* FirstMatch(const std::vector<Row>& rows, Match match) {
  for (const Row& row : rows)
    if (match(row)) return &row;
  return nullptr;
}

template <typename Row>
void TakeRow(const Row* row, TBDAVendor& vendor, uint8_t& option) {
  if (!row) return;
  vendor = row->Vendor > kLastBDAVendor ? bvUnknown : TBDAVendor(row->Vendor);
  option = row->Option;
}

const TDeviceTables& ProcessTables() {
  static const TDeviceTables tables = [] {
    TDeviceTables t = BuiltInDeviceTables();
    LoadDeviceTable(t);
    return t;
  }();
  return tables;
}

}  // namespace

void DetectVendor(const TDeviceTables& tables, std::string_view friendlyName, std::string_view devicePath,
                  TBDAVendor& vendor, uint8_t& option) {
  vendor = bvUnknown;
  option = 0;
  const TDeviceIds ids = ParseIds(devicePath);
  switch (ids.Kind) {
    case TIdKind::USB:
      TakeRow(FirstMatch(tables.USB,
                         [&](const TUSBDeviceRow& r) {
                           return r.VendorID == ids.VendorID && (r.ProductID == 0 || r.ProductID == ids.DeviceID);
                         }),
              vendor, option);
      break;
    case TIdKind::PCI:
      TakeRow(FirstMatch(tables.PCI,
                         [&](const TPCIDeviceRow& r) {
                           return r.VendorID == ids.VendorID && (r.DeviceID == 0 || r.DeviceID == ids.DeviceID) &&
                                  (r.SubsysID == 0 || r.SubsysID == ids.SubsysID);
                         }),
              vendor, option);
      break;
    case TIdKind::None: {
      const std::string lowerName = rtl::LowerCase(friendlyName);
      TakeRow(FirstMatch(tables.Names,
                         [&](const TNameDeviceRow& r) {
                           return PatternMatches(r.Pattern1, lowerName, devicePath) &&
                                  PatternMatches(r.Pattern2, lowerName, devicePath);
                         }),
              vendor, option);
      break;
    }
  }
}

void DetectVendor(std::string_view friendlyName, std::string_view devicePath, TBDAVendor& vendor, uint8_t& option) {
  DetectVendor(ProcessTables(), friendlyName, devicePath, vendor, option);
}

}  // namespace hardware
