#include "updater/UDatabase.h"

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"

namespace updater {

namespace {
constexpr int kCodePage = 1252;

bool ReadString(rtl::ByteReader& r, std::string& out) {
  const size_t n = r.u16le();
  const auto bytes = r.bytes(n);
  if (!r.ok()) return false;
  out = rtl::CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kCodePage);
  return true;
}

void WriteString(rtl::ByteWriter& w, const std::string& utf8) {
  std::string bytes = rtl::Utf8ToCodePage(utf8, kCodePage);
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  w.u16le(uint16_t(bytes.size()));
  w.bytes(bytes);
}
}  // namespace

TDatabaseLoad LoadDatabase(const std::string& fileName, std::vector<TDatabaseEntry>& entries) {
  std::string data;
  switch (rtl::ReadFileChecked(fileName, data)) {
    case rtl::ReadResult::Absent: return TDatabaseLoad::Absent;
    case rtl::ReadResult::Failed: return TDatabaseLoad::Unreadable;
    case rtl::ReadResult::Ok: break;
  }
  ParseDatabase(data, entries);
  return TDatabaseLoad::Loaded;
}

void ParseDatabase(std::string_view bytes, std::vector<TDatabaseEntry>& entries) {
  rtl::ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  while (r.remaining() > 0) {
    TDatabaseEntry e;
    if (!ReadString(r, e.Published) || !ReadString(r, e.URL)) break;
    entries.push_back(std::move(e));
  }
}

bool SaveDatabase(const std::string& fileName, const std::vector<TDatabaseEntry>& entries) {
  rtl::ByteWriter w;
  for (const TDatabaseEntry& e : entries) {
    WriteString(w, e.Published);
    WriteString(w, e.URL);
  }
  return rtl::AtomicWriteFile(fileName, std::string_view(reinterpret_cast<const char*>(w.data().data()), w.size()));
}

}  // namespace updater
