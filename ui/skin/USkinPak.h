#pragma once
// Skin packs: one file holding every file of a skin, each member a zlib
// stream behind a 35-byte header ("SPAK", then header, data, header, data ...
// to the end). Members are found by walking the headers from the start on
// every read; names compare without regard to ASCII case, the first wins.
//
// A pack is outside input (a user or a download may replace skin.skin or
// logos.pak): a bad header or member is logged with the pack's and the
// member's name and read as E_FAIL, and the pack stays usable for the rest.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/ULog.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/Bitmap.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/Strings.h"

namespace ui {

using com::HRESULT;

// The header in front of each member's data (35 bytes, little-endian, packed).
struct TSkinFileEntry {
  static constexpr size_t kSize = 35;
  static constexpr size_t kNameSize = 30;
  uint8_t NameLength = 0;                  // characters of Name that count, 0..30
  std::array<char, kNameSize> Name{};      // bytes after NameLength are undefined
  int32_t PackedSize = 0;                  // bytes of zlib data that follow

  // The name as far as it counts (NameLength clamped to the field).
  std::string FileName() const;
  // From the 35 bytes at data (the caller has them all).
  static TSkinFileEntry Parse(std::span<const uint8_t, kSize> data);
};
using TFileArray = std::vector<TSkinFileEntry>;

constexpr char kSkinPackMagic[4] = {'S', 'P', 'A', 'K'};

// Raised when a pack file cannot be opened.
class EFOpenError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// Raised when a member's data is no complete zlib stream.
class EZDecompressionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TSkinFile {
public:
  // A member never inflates beyond this; one that would is logged and read as
  // E_FAIL, so a crafted pack cannot exhaust memory (real members are far below).
  static constexpr size_t kMaxMemberSize = size_t(32) << 20;

  // Opens the pack file. An empty file gets the magic written (lands only when
  // mode allows writing). A file that cannot be opened raises EFOpenError.
  TSkinFile(const std::string& fileName, rtl::TFileStream::Mode mode, core::TBaseLogger* log = nullptr);
  ~TSkinFile();
  TSkinFile(const TSkinFile&) = delete;
  TSkinFile& operator=(const TSkinFile&) = delete;

  // The program's built-in resource of that name and type (ui/res); without
  // such a resource the pack has no stream and reads fail.
  static std::unique_ptr<TSkinFile> CreateFromResource(std::string_view name, std::string_view type,
                                                       core::TBaseLogger* log = nullptr);
  // A pack held in memory (tests, fuzzing); name is used in log lines.
  static std::unique_ptr<TSkinFile> CreateFromBytes(std::vector<uint8_t> bytes, std::string name,
                                                    core::TBaseLogger* log = nullptr);

  const std::string& Name() const { return name_; }
  bool HasStream() const { return stream_ != nullptr; }

  // Finds the member and inflates it. E_FAIL: no stream, no such member, a
  // header with a negative size, data cut short, or a member past the cap.
  // Data that does not inflate raises EZDecompressionError.
  HRESULT ReadMember(std::string_view name, std::vector<uint8_t>& out);
  // Every entry header after a good magic. E_FAIL for a wrong magic, no
  // stream, a negative size, or a last header shorter than 35 bytes (its
  // partial entry is kept in the array).
  HRESULT ReadDirectory(TFileArray& out);

  // The typed reads: the member's result; the target is untouched on E_FAIL.
  HRESULT ReadStrings(std::string_view name, rtl::TStringList& list);
  HRESULT ReadStream(std::string_view name, rtl::TMemoryStream& stream);  // rewound to 0
  HRESULT ReadIni(std::string_view name, rtl::TMemIniFile& ini);
  // A Windows bitmap file image; one that does not decode is logged, E_FAIL.
  HRESULT ReadBitmap(std::string_view name, gdi::Bitmap& bitmap);

  class TStream;  // file or memory, behind one small interface

private:
  TSkinFile(std::unique_ptr<TStream> stream, std::string name, core::TBaseLogger* log);
  void Log(std::string_view member, std::string_view text, std::string_view result = "E_FAIL") const;

  std::unique_ptr<TStream> stream_;
  std::string name_;
  core::TBaseLogger* log_;
};

}  // namespace ui
