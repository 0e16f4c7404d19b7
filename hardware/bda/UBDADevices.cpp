#include "hardware/bda/UBDADevices.h"

#include <algorithm>

#include "core/ULog.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace hardware {

namespace {

constexpr char kFileName[] = "BDADevices.dat";
constexpr char kSharedFolder[] = "Lumivarta Shared/";
constexpr char kLogSource[] = "BDADevices";
// The end offset is 16-bit, so nothing past this is ever part of the tables.
constexpr size_t kMaxUsefulSize = 0x10000;

// Every row starts with the vendor, its option byte and two reserved bytes.
template <typename Row>
void ReadRowHead(rtl::ByteReader& r, Row& row) {
  row.Vendor = r.u8();
  row.Option = r.u8();
  r.skip(2);
}

TPCIDeviceRow ReadPCIRow(rtl::ByteReader& r) {
  TPCIDeviceRow row;
  ReadRowHead(r, row);
  row.VendorID = r.u16le();
  row.DeviceID = r.u16le();
  row.SubsysID = r.u32le();
  return row;
}

TUSBDeviceRow ReadUSBRow(rtl::ByteReader& r) {
  TUSBDeviceRow row;
  ReadRowHead(r, row);
  row.VendorID = r.u16le();
  row.ProductID = r.u16le();
  return row;
}

// A short string of the file: length byte and 18 characters of code-page text.
// A length past the 18 characters the field holds is cut to them.
TNamePattern ReadPattern(rtl::ByteReader& r) {
  TNamePattern p;
  p.Source = r.u8();
  const size_t length = std::min<size_t>(r.u8(), kNamePatternChars);
  const auto chars = r.bytes(kNamePatternChars);
  if (chars.size() == kNamePatternChars)
    p.Text = rtl::CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(chars.data()), length), 1252);
  return p;
}

TNameDeviceRow ReadNameRow(rtl::ByteReader& r) {
  TNameDeviceRow row;
  ReadRowHead(r, row);
  row.Pattern1 = ReadPattern(r);
  row.Pattern2 = ReadPattern(r);
  return row;
}

// Rows of `rowSize` bytes from `begin` up to `end`; a partial last row is left out.
template <typename Row, typename ReadRow>
std::vector<Row> ReadRows(std::span<const uint8_t> file, size_t begin, size_t end, size_t rowSize, ReadRow read) {
  rtl::ByteReader r(file.subspan(begin, end - begin));
  std::vector<Row> rows;
  rows.reserve(r.size() / rowSize);
  while (r.remaining() >= rowSize) rows.push_back(read(r));
  return rows;
}

std::optional<TDeviceTables> Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

// The first of the two places where the file opens.
bool OpenFile(rtl::TFileStream& file) {
  if (auto program = rtl::ProgramFolder(); program && file.Open(*program + kFileName, rtl::TFileStream::fmOpenRead))
    return true;
  auto common = rtl::CommonProgramFilesFolder();
  return common && file.Open(*common + kSharedFolder + kFileName, rtl::TFileStream::fmOpenRead);
}

}  // namespace

std::optional<TDeviceTables> ParseDeviceTable(std::span<const uint8_t> file, std::string* error) {
  rtl::ByteReader header(file);
  const std::string magic = header.str(4);
  const uint16_t version = header.u16le();
  const size_t pciOffset = header.u16le();
  const size_t usbOffset = header.u16le();
  const size_t nameOffset = header.u16le();
  const size_t endOffset = header.u16le();
  header.skip(2);
  if (header.failed()) return Refuse(error, "header too short");
  if (magic != "BDAD") return Refuse(error, "not a device table");
  if (version < kBDADevicesMinVersion) return Refuse(error, "version too old");
  if (!(pciOffset <= usbOffset && usbOffset <= nameOffset && nameOffset <= endOffset))
    return Refuse(error, "table offsets out of order");
  if (endOffset > file.size()) return Refuse(error, "tables run past the end of the file");

  TDeviceTables tables;
  tables.PCI = ReadRows<TPCIDeviceRow>(file, pciOffset, usbOffset, kPCIRowSize, ReadPCIRow);
  tables.USB = ReadRows<TUSBDeviceRow>(file, usbOffset, nameOffset, kUSBRowSize, ReadUSBRow);
  tables.Names = ReadRows<TNameDeviceRow>(file, nameOffset, endOffset, kNameRowSize, ReadNameRow);
  return tables;
}

bool LoadDeviceTable(TDeviceTables& tables) {
  rtl::TFileStream file;
  if (!OpenFile(file)) return false;
  std::string bytes(kMaxUsefulSize, '\0');
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  std::string error;
  auto loaded = ParseDeviceTable(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &error);
  if (!loaded) {
    core::GetLog().LogText(-1, kLogSource, rtl::Format("%s: %s, built-in tables kept", file.FileName().c_str(), error.c_str()));
    return false;
  }
  tables = std::move(*loaded);
  return true;
}

}  // namespace hardware
