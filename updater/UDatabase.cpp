/*
 * Converts the installed-update records between their Windows-1252 form on disk and UTF-8 entries
 * in memory. LoadDatabase reads the whole file and passes it to ParseDatabase, whose result, the
 * length of the sound start, decides whether the file counts as whole or is set aside.
 * SaveDatabase goes the other way: DatabaseBytes builds the full contents and ReplaceFileContents
 * swaps them in. SaveDatabase does not know how the load ended, so the caller has to remember an
 * Unreadable result and not save then.
 */
#include "updater/UDatabase.h"

#include "core/ULog.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "updater/UFileSwap.h"

namespace updater {

namespace {
constexpr int kCodePage = 1252;
constexpr int32_t kLogLevel = 90;  // osderror.log

void Log(const std::string& text) { core::GetLog().LogText(kLogLevel, "Update", text); }

// No install writes control characters, and bytes that Windows-1252 leaves
// undefined would not survive the way back to the file: either means the
// bytes are not a record.
bool SoundText(std::string_view bytes) {
  // The bytes are taken as unsigned: as signed char, an accented letter such as 0xE9 would be
  // negative, fall below 0x20 and be rejected.
  for (unsigned char c : bytes)
    if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
  return true;
}

bool ReadString(rtl::ByteReader& r, std::string_view& out) {
  const size_t n = r.u16le();
  const auto bytes = r.bytes(n);
  if (!r.ok()) return false;
  out = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return SoundText(out);
}

void WriteString(rtl::ByteWriter& w, const std::string& utf8) {
  std::string bytes = rtl::Utf8ToCodePage(utf8, kCodePage);
  // The count field holds 16 bits. Without the cut, 65536 bytes would be written with a count of
  // 0, and the text would be read back as further records.
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  w.u16le(uint16_t(bytes.size()));
  w.bytes(bytes);
}
}  // namespace

size_t ParseDatabase(std::string_view bytes, std::vector<TDatabaseEntry>& entries) {
  rtl::ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  size_t sound = 0;
  while (r.remaining() > 0) {
    std::string_view published, url;
    // Every install records the address it downloaded from: never empty.
    if (!ReadString(r, published) || !ReadString(r, url) || url.empty()) break;
    entries.push_back({rtl::CodePageToUtf8(published, kCodePage), rtl::CodePageToUtf8(url, kCodePage)});
    // Moved on only once both strings are accepted, so it stays on a record boundary: strings of 4
    // and 6 bytes make 2+4+2+6 = 14.
    sound = bytes.size() - r.remaining();
  }
  return sound;
}

TDatabaseLoad LoadDatabase(const std::string& fileName, std::vector<TDatabaseEntry>& entries) {
  std::string data;
  switch (rtl::ReadFileChecked(fileName, data)) {
    case rtl::ReadResult::Absent: return TDatabaseLoad::Absent;
    case rtl::ReadResult::Failed:
      Log(fileName + ": cannot be read (" + rtl::ErrorText(errno) + "); it is kept and not written");
      return TDatabaseLoad::Unreadable;
    case rtl::ReadResult::Ok: break;
  }
  const size_t sound = ParseDatabase(data, entries);
  // An empty file gives 0 == 0 and is loaded with no records.
  if (sound == data.size()) return TDatabaseLoad::Loaded;
  const std::string found = fileName + ": damaged at byte " + std::to_string(sound) + " of " +
                            std::to_string(data.size()) + " (" + std::to_string(entries.size()) +
                            " records before it)";
  const std::string aside = rtl::SetFileAside(fileName);
  if (aside.empty()) {
    Log(found + "; it cannot be moved aside (" + rtl::ErrorText(errno) + "), so it is kept and not written");
    return TDatabaseLoad::Unreadable;
  }
  Log(found + "; kept as " + aside);
  return TDatabaseLoad::Damaged;
}

std::string DatabaseBytes(const std::vector<TDatabaseEntry>& entries) {
  rtl::ByteWriter w;
  for (const TDatabaseEntry& e : entries) {
    WriteString(w, e.Published);
    WriteString(w, e.URL);
  }
  return std::string(reinterpret_cast<const char*>(w.data().data()), w.size());
}

bool SaveDatabase(const std::string& fileName, const std::vector<TDatabaseEntry>& entries, rtl::IFileSystem& fs) {
  std::string error;
  if (ReplaceFileContents(fs, fileName, DatabaseBytes(entries), error)) return true;
  Log("update.db not saved: " + error);
  return false;
}

}  // namespace updater
