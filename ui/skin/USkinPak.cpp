/*
 * Reads the members of a skin pack, from a file or from memory, through one small stream
 * interface. ReadMember is the core: it walks the headers from the start, inflates the first
 * member whose name matches and returns its bytes, and the typed reads convert what it delivers.
 * ReadDirectory walks the same headers but gathers them without touching the data. All reads share
 * the stream's position, so each of these two walks seeks first and relies on nothing an earlier
 * read left behind.
 */
#include "ui/skin/USkinPak.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "ui/res/UiResources.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/CodePage.h"

namespace ui {

using com::E_FAIL;
using com::S_OK;

class TSkinFile::TStream {
public:
  virtual ~TStream() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual void SeekTo(int64_t position) = 0;  // may lie past the end
  virtual int64_t Position() const = 0;
  virtual int64_t Size() const = 0;
};

namespace {

constexpr int32_t kSkinLogLevel = 90;
constexpr std::string_view kSkinLogSource = "SkinFile";

class SkinFileStream final : public TSkinFile::TStream {
public:
  explicit SkinFileStream(rtl::TFileStream file) : file_(std::move(file)) {}
  size_t Read(void* buffer, size_t count) override { return file_.Read(buffer, count); }
  void SeekTo(int64_t position) override { file_.Seek(position, rtl::TFileStream::soBeginning); }
  int64_t Position() const override { return file_.Position(); }
  int64_t Size() const override { return file_.Size(); }

private:
  rtl::TFileStream file_;
};

class SkinMemoryStream final : public TSkinFile::TStream {
public:
  explicit SkinMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override { return bytes_.Read(buffer, count); }
  void SeekTo(int64_t position) override { bytes_.Seek(position, rtl::TMemoryStream::soBeginning); }
  int64_t Position() const override { return bytes_.Position(); }
  int64_t Size() const override { return bytes_.Size(); }

private:
  rtl::TMemoryStream bytes_;
};

// Reads up to one header at the stream's position; the count read (35 when whole).
size_t ReadSkinEntry(TSkinFile::TStream& s, TSkinFileEntry& entry) {
  // Zeroed so that a short read still parses to defined values. Callers must check the returned
  // count before they trust the entry.
  std::array<uint8_t, TSkinFileEntry::kSize> raw{};
  const size_t n = s.Read(raw.data(), raw.size());
  entry = TSkinFileEntry::Parse(raw);
  return n;
}

// Folds only A to Z, so the result does not depend on the locale and bytes above 127 must match
// exactly.
std::string SkinLowerName(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

enum class SkinInflate { Ok, TooLarge };

// The whole zlib stream in data, into out (at most cap bytes).
SkinInflate InflateSkinMember(std::span<const uint8_t> data, size_t cap, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EZDecompressionError("zlib cannot start inflating");
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  // Starts at four times the packed size, at least 4096: 1000 packed bytes give 4096, 10000 give
  // 40000. The limit is cap + 1, not cap, so that output of exactly cap bytes can be told from
  // output that is too long.
  std::vector<uint8_t> buf(std::min(cap + 1, std::max<size_t>(4096, data.size() * 4)));
  int rc = Z_OK;
  for (;;) {
    // Set again on each turn because resize may move the buffer; total_out is how much zlib has
    // written so far.
    z.next_out = buf.data() + z.total_out;
    z.avail_out = uInt(buf.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with no output room left only asks for a larger buffer. With room left it means
    // the input has run out, and the loop ends.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) break;
    if (z.avail_out == 0) {
      // A full buffer larger than cap holds cap + 1 bytes, which already proves the member too
      // large.
      if (buf.size() > cap) {
        inflateEnd(&z);
        return SkinInflate::TooLarge;
      }
      buf.resize(std::min(cap + 1, buf.size() * 2));
    } else if (z.avail_in == 0) {
      rc = Z_BUF_ERROR;  // input used up before the stream's end
      break;
    }
  }
  const size_t produced = z.total_out;
  inflateEnd(&z);
  // The stream may end exactly on the extra byte, which leaves the loop before the size test
  // inside it is reached.
  if (rc == Z_STREAM_END && produced > cap) return SkinInflate::TooLarge;
  if (rc != Z_STREAM_END)
    throw EZDecompressionError(rc == Z_BUF_ERROR ? "zlib stream cut short" : "zlib data error");
  // out is assigned only here, so a member that fails or is too large leaves the caller's vector
  // unchanged.
  buf.resize(produced);
  out = std::move(buf);
  return SkinInflate::Ok;
}

}  // namespace

std::string TSkinFileEntry::FileName() const {
  return std::string(Name.data(), std::min<size_t>(NameLength, kNameSize));
}

TSkinFileEntry TSkinFileEntry::Parse(std::span<const uint8_t, kSize> data) {
  TSkinFileEntry e;
  e.NameLength = data[0];
  std::memcpy(e.Name.data(), data.data() + 1, kNameSize);
  const uint8_t* p = data.data() + 1 + kNameSize;
  // Built byte by byte, so it works on any host byte order and alignment. Bytes 10 27 00 00 (hex)
  // give 10000; a last byte of 80 or more gives a negative size, which the readers reject.
  e.PackedSize = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  return e;
}

TSkinFile::TSkinFile(std::unique_ptr<TStream> stream, std::string name, core::TBaseLogger* log)
    : stream_(std::move(stream)), name_(std::move(name)), log_(log) {}

TSkinFile::TSkinFile(const std::string& fileName, rtl::TFileStream::Mode mode, core::TBaseLogger* log)
    : name_(fileName), log_(log) {
  rtl::TFileStream file;
  if (!file.Open(fileName, mode)) throw EFOpenError("Cannot open file \"" + fileName + "\"");
  // A new pack becomes a valid one without members. The position left by the write does not
  // matter, as the reads seek first.
  if (file.Size() == 0) file.Write(kSkinPackMagic, sizeof kSkinPackMagic);
  stream_ = std::make_unique<SkinFileStream>(std::move(file));
}

TSkinFile::~TSkinFile() = default;

std::unique_ptr<TSkinFile> TSkinFile::CreateFromResource(std::string_view name, std::string_view type,
                                                         core::TBaseLogger* log) {
  const auto bytes = FindUiResource(name, type);
  std::unique_ptr<TStream> stream;
  // An unknown resource leaves the stream null; the object is still created, and its reads return
  // E_FAIL.
  if (!bytes.empty()) stream = std::make_unique<SkinMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return std::unique_ptr<TSkinFile>(
      new TSkinFile(std::move(stream), "resource " + std::string(type) + "/" + std::string(name), log));
}

std::unique_ptr<TSkinFile> TSkinFile::CreateFromBytes(std::vector<uint8_t> bytes, std::string name,
                                                      core::TBaseLogger* log) {
  return std::unique_ptr<TSkinFile>(
      new TSkinFile(std::make_unique<SkinMemoryStream>(std::move(bytes)), std::move(name), log));
}

void TSkinFile::Log(std::string_view member, std::string_view text, std::string_view result) const {
  const std::string line =
      name_ + ": member \"" + std::string(member) + "\": " + std::string(text) + ", " + std::string(result);
  if (log_)
    log_->LogText(kSkinLogLevel, kSkinLogSource, line);
  else
    core::GetLog().LogText(kSkinLogLevel, kSkinLogSource, line);
}

HRESULT TSkinFile::ReadMember(std::string_view name, std::vector<uint8_t>& out) {
  if (!stream_) return E_FAIL;
  TStream& s = *stream_;
  const std::string wanted = SkinLowerName(name);
  const int64_t size = s.Size();
  // The first header follows the four magic bytes, which ReadDirectory compares and this walk just
  // steps over.
  s.SeekTo(4);
  for (;;) {
    const int64_t at = s.Position();
    TSkinFileEntry e;
    const size_t n = ReadSkinEntry(s, e);
    if (n < TSkinFileEntry::kSize) {
      // Nothing at all is the pack's normal end; anything else is damage.
      if (n > 0 || at > size)
        Log(name, at > size ? "a member's data runs past the end of the pack" : "truncated entry header");
      return E_FAIL;
    }
    // A negative size would send the walk backwards: -35 would lead to the same header again and
    // the loop would never end.
    if (e.PackedSize < 0) {
      Log(name, "entry \"" + e.FileName() + "\" at offset " + std::to_string(at) + " has negative size " +
                    std::to_string(e.PackedSize));
      return E_FAIL;
    }
    if (SkinLowerName(e.FileName()) != wanted) {
      // The skip is not checked here. If it lands past the end, the next turn reads no header,
      // finds at greater than size and logs the damage.
      s.SeekTo(s.Position() + e.PackedSize);
      continue;
    }
    // Tested before the buffer is allocated, so a huge size in a small pack costs no memory. The
    // subtraction is done in 64 bits and cannot overflow.
    if (e.PackedSize > size - s.Position()) {
      Log(name, "data of " + std::to_string(e.PackedSize) + " bytes runs past the end of the pack");
      return E_FAIL;
    }
    std::vector<uint8_t> packed(size_t(e.PackedSize));
    if (s.Read(packed.data(), packed.size()) < packed.size()) {
      Log(name, "data cut short");
      return E_FAIL;
    }
    try {
      if (InflateSkinMember(packed, kMaxMemberSize, out) == SkinInflate::TooLarge) {
        Log(name, "inflates beyond " + std::to_string(kMaxMemberSize) + " bytes");
        return E_FAIL;
      }
    } catch (const EZDecompressionError& err) {
      // Logged here because only this level knows the member's name, then passed on: callers of
      // the typed reads must expect this exception besides E_FAIL.
      Log(name, err.what(), "EZDecompressionError raised");
      throw;
    }
    return S_OK;
  }
}

HRESULT TSkinFile::ReadDirectory(TFileArray& out) {
  if (!stream_) return E_FAIL;
  TStream& s = *stream_;
  s.SeekTo(0);
  char magic[4] = {};
  if (s.Read(magic, 4) != 4 || std::memcmp(magic, kSkinPackMagic, 4) != 0) return E_FAIL;
  // Cleared only after the magic matched, so a wrong magic leaves the caller's array as it was,
  // while later failures leave the entries read so far.
  out.clear();
  const int64_t size = s.Size();
  size_t last = 0;
  // The body runs at least once, so a pack of just the magic yields one empty entry and E_FAIL.
  do {
    out.emplace_back();
    last = ReadSkinEntry(s, out.back());
    if (out.back().PackedSize < 0) {
      Log("", "entry \"" + out.back().FileName() + "\" has negative size " + std::to_string(out.back().PackedSize));
      return E_FAIL;
    }
    s.SeekTo(s.Position() + out.back().PackedSize);
  } while (s.Position() < size);  // a skip may land past the end
  // Only the last header's length counts. Data that runs past the end still gives S_OK here and is
  // reported when ReadMember reaches it.
  return last == TSkinFileEntry::kSize ? S_OK : E_FAIL;
}

HRESULT TSkinFile::ReadStrings(std::string_view name, rtl::TStringList& list) {
  std::vector<uint8_t> bytes;
  const HRESULT hr = ReadMember(name, bytes);
  if (hr == S_OK)
    list.SetText(rtl::TextFileToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return hr;
}

HRESULT TSkinFile::ReadStream(std::string_view name, rtl::TMemoryStream& stream) {
  std::vector<uint8_t> bytes;
  const HRESULT hr = ReadMember(name, bytes);
  if (hr == S_OK) stream = rtl::TMemoryStream(std::move(bytes));
  return hr;
}

HRESULT TSkinFile::ReadIni(std::string_view name, rtl::TMemIniFile& ini) {
  std::vector<uint8_t> bytes;
  const HRESULT hr = ReadMember(name, bytes);
  if (hr == S_OK) ini.SetFileBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return hr;
}

HRESULT TSkinFile::ReadBitmap(std::string_view name, gdi::Bitmap& bitmap) {
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadMember(name, bytes);
  if (hr != S_OK) return hr;
  // Decoded into a local first, so the caller's bitmap keeps its picture when decoding fails.
  gdi::Bitmap decoded;
  std::string error;
  if (!gdi::DecodeBmp(bytes, decoded, &error)) {
    Log(name, "not a bitmap (" + error + ")");
    return E_FAIL;
  }
  bitmap = std::move(decoded);
  return S_OK;
}

}  // namespace ui
