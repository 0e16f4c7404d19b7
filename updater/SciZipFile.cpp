#include "updater/SciZipFile.h"

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace updater {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint8_t kDescriptorSignature[4] = {0x50, 0x4B, 0x07, 0x08};
constexpr size_t kDescriptorSize = 16;  // signature, CRC-32, compressed size, uncompressed size

// Deflate cannot expand beyond about 1032:1, so a declared size above that
// bound is a lie about the data and must not size an allocation.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr size_t kFirstOutputChunk = 64 * 1024;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Fields from the version needed to the extra field length, then name and extra field.
template <typename Record>
void ReadCommonFields(rtl::ByteReader& r, Record& e) {
  e.VersionNeeded = r.u16le();
  e.Flags = r.u16le();
  e.CompressionMethod = r.u16le();
  e.LastModTime = r.u16le();
  e.LastModDate = r.u16le();
  e.Crc32 = r.u32le();
  e.CompressedSize = r.u32le();
  e.UncompressedSize = r.u32le();
  e.FileNameLength = r.u16le();
  e.ExtraFieldLength = r.u16le();
}

// True when a complete descriptor at `at` plausibly ends the entry that starts
// at `begin`: it gives the scanned length as compressed size, or the next record
// (or the end of the data) follows it.
bool PlausibleDescriptor(const uint8_t* begin, const uint8_t* at, const uint8_t* end) {
  if (size_t(end - at) < kDescriptorSize) return false;
  if (Le32(at + 8) == size_t(at - begin)) return true;
  const uint8_t* next = at + kDescriptorSize;
  if (next == end) return true;
  if (end - next < 4) return false;
  uint32_t sig = Le32(next);
  return sig == kLocalSignature || sig == kCentralSignature || sig == kEndSignature;
}

// Data of an entry whose sizes follow it in a data descriptor. The data ends
// at a descriptor signature; the first plausible one is taken, so that the
// same four bytes inside the data do not cut the entry short, else the first
// one (after which no further local entry can follow, which keeps the scan
// linear). False when no complete descriptor follows (the archive ends inside
// the entry).
bool ReadDescriptorEntry(rtl::ByteReader& r, TLocalFile& f) {
  const uint8_t* begin = r.current();
  const uint8_t* end = begin + r.remaining();
  const uint8_t* first = nullptr;
  const uint8_t* chosen = nullptr;
  for (const uint8_t* at = begin;; ++at) {
    at = std::search(at, end, std::begin(kDescriptorSignature), std::end(kDescriptorSignature));
    if (at == end) break;
    if (!first) first = at;
    if (PlausibleDescriptor(begin, at, end)) {
      chosen = at;
      break;
    }
  }
  if (!chosen) chosen = first;
  if (!chosen || size_t(end - chosen) < kDescriptorSize) return false;
  f.CompressedData.assign(reinterpret_cast<const char*>(begin), size_t(chosen - begin));
  r.skip(size_t(chosen - begin) + 4);
  f.Crc32 = r.u32le();
  f.CompressedSize = r.u32le();
  f.UncompressedSize = r.u32le();
  return true;
}

// One local entry after its signature. False when the archive ends inside its
// header or descriptor (the entry is then dropped); truncated is set when its
// data is cut short (the entry is kept, and fails when unpacked).
bool ReadLocalEntry(rtl::ByteReader& r, TLocalFile& f, bool& truncated) {
  ReadCommonFields(r, f);
  f.FileName = r.str(f.FileNameLength);
  f.ExtraField = r.str(f.ExtraFieldLength);
  if (!r.ok()) return false;
  if (f.Flags & ZipFlagDataDescriptor) return ReadDescriptorEntry(r, f);
  size_t n = std::min<size_t>(f.CompressedSize, r.remaining());
  f.CompressedData = r.str(n);
  truncated = n < f.CompressedSize;
  return true;
}

bool ReadCentralRecord(rtl::ByteReader& r, TFileHeader& h) {
  h.VersionMadeBy = r.u16le();
  ReadCommonFields(r, h);
  h.FileCommentLength = r.u16le();
  h.DiskNumberStart = r.u16le();
  h.InternalAttributes = r.u16le();
  h.ExternalAttributes = r.u32le();
  h.LocalHeaderOffset = r.u32le();
  h.FileName = r.str(h.FileNameLength);
  h.ExtraField = r.str(h.ExtraFieldLength);
  h.FileComment = r.str(h.FileCommentLength);
  return r.ok();
}

bool ReadEndRecord(rtl::ByteReader& r, TEndOfCentralDirectory& e) {
  e.NumberOfThisDisk = r.u16le();
  e.DiskWithCentralDirectory = r.u16le();
  e.EntriesOnThisDisk = r.u16le();
  e.TotalEntries = r.u16le();
  e.CentralDirectorySize = r.u32le();
  e.CentralDirectoryOffset = r.u32le();
  e.CommentLength = r.u16le();
  if (!r.ok()) return false;
  // A comment cut short keeps what is there.
  e.Comment = r.str(std::min<size_t>(e.CommentLength, r.remaining()));
  return true;
}

class InflateStream {
public:
  InflateStream() {
    if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) throw EZDecompressionError("zlib: inflate init failed");
  }
  ~InflateStream() { inflateEnd(&zs_); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  z_stream& operator*() { return zs_; }

private:
  z_stream zs_{};
};

// Raw deflate data to exactly `size` bytes; the output grows with what inflate
// really produces instead of trusting the declared size up front.
std::string Inflate(const TLocalFile& f) {
  const std::string& in = f.CompressedData;
  const size_t size = f.UncompressedSize;
  if (uint64_t(size) > uint64_t(in.size()) * kMaxDeflateRatio + kMaxDeflateRatio)
    throw EZipFileError("Declared size of " + Quoted(f.FileName) + " exceeds what its data can hold.");

  InflateStream stream;
  z_stream& zs = *stream;
  std::string out(std::min(size, std::max(kFirstOutputChunk, in.size() * 4)), '\0');
  size_t consumed = 0, produced = 0;
  while (produced < size) {
    if (produced == out.size()) out.resize(std::min(size, out.size() * 2));
    size_t inChunk = std::min<size_t>(in.size() - consumed, UINT_MAX);
    size_t outChunk = std::min<size_t>(out.size() - produced, UINT_MAX);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + consumed));
    zs.avail_in = uInt(inChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = uInt(outChunk);
    int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inChunk - zs.avail_in;
    size_t made = outChunk - zs.avail_out;
    produced += made;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && made == 0) break;  // input used up
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw EZDecompressionError(std::string("zlib: ") + (zs.msg ? zs.msg : zError(rc)));
  }
  if (produced < size) throw EZipFileError("Data of " + Quoted(f.FileName) + " ends early.");
  return out;
}

std::string Unstore(const TLocalFile& f) {
  if (f.CompressedData.size() < f.UncompressedSize)
    throw EZipFileError("Data of " + Quoted(f.FileName) + " ends early.");
  return f.CompressedData.substr(0, f.UncompressedSize);
}

}  // namespace

EZipFileCRCError::EZipFileCRCError(const std::string& name)
    : EZipFileError("CRC Error in " + Quoted(name) + ".") {}

void TZipFile::LoadFromBytes(std::string_view data) {
  local_.clear();
  central_.clear();
  end_ = {};
  Parse(data);
  central_.resize(local_.size());
}

void TZipFile::LoadFromStream(rtl::TFileStream& stream) {
  std::string data;
  int64_t rest = stream.Size() - stream.Position();
  if (rest > 0) {
    data.resize(size_t(rest));
    data.resize(stream.Read(data.data(), data.size()));
  }
  LoadFromBytes(data);
}

void TZipFile::Parse(std::string_view data) {
  rtl::ByteReader r(reinterpret_cast<const uint8_t*>(data.data()), data.size());

  // Local headers are looked for in steps of four bytes from the start.
  uint32_t sig = 0;
  do {
    sig = r.u32le();
    if (!r.ok() || r.atEnd()) return;
  } while (sig != kLocalSignature);

  while (sig == kLocalSignature) {
    TLocalFile f;
    f.Signature = sig;
    bool truncated = false;
    if (!ReadLocalEntry(r, f, truncated)) return;
    local_.push_back(std::move(f));
    if (truncated) return;
    sig = r.u32le();
    if (!r.ok()) return;
  }

  central_.resize(local_.size());
  size_t slot = 0;
  while (sig == kCentralSignature) {
    TFileHeader h;
    h.Signature = sig;
    if (!ReadCentralRecord(r, h)) return;
    if (slot < central_.size()) central_[slot] = std::move(h);
    ++slot;
    sig = r.u32le();
    if (!r.ok()) return;
  }

  if (sig == kEndSignature) {
    TEndOfCentralDirectory e;
    e.Signature = sig;
    if (ReadEndRecord(r, e)) end_ = std::move(e);
  }
}

const TLocalFile& TZipFile::Entry(int i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("Index out of range.");
  return local_[size_t(i)];
}

const std::string& TZipFile::Name(int i) const { return Entry(i).FileName; }

std::string TZipFile::NameUtf8(int i) const {
  const TLocalFile& f = Entry(i);
  return f.Flags & ZipFlagUtf8Name ? f.FileName : rtl::CodePageToUtf8(f.FileName, 437);
}

std::string TZipFile::Uncompressed(int i) const {
  const TLocalFile& f = Entry(i);
  std::string out;
  if (f.UncompressedSize != 0) {
    switch (f.CompressionMethod) {
      case ZipMethodStored: out = Unstore(f); break;
      case ZipMethodDeflated: out = Inflate(f); break;
      default:
        throw EZipFileError("Unsupported compression method " + std::to_string(f.CompressionMethod) +
                            " in " + Quoted(f.FileName) + ".");
    }
  }
  if (ZipCRC32(out) != f.Crc32) throw EZipFileCRCError(f.FileName);
  return out;
}

uint32_t ZipCRC32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    size_t n = std::min<size_t>(bytes.size(), UINT_MAX);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), uInt(n));
    bytes.remove_prefix(n);
  }
  return uint32_t(crc);
}

}  // namespace updater
