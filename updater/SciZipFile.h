#pragma once
// Reader of ZIP archives that lie whole in memory. Local entries are walked
// from the start of the data; the central directory and the end record are
// read and kept as they are, but entries never come from them. Bytes are held
// in std::string, as the rtl file helpers take them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rtl { class TFileStream; }

namespace updater {

// Local file header, then its name, extra field and packed data.
struct TLocalFile {
  uint32_t Signature = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t CompressionMethod = 0;
  uint16_t LastModTime = 0;
  uint16_t LastModDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
  std::string FileName;  // as stored: 8-bit, "/" separated
  std::string ExtraField;
  std::string CompressedData;
};

// Central directory record.
struct TFileHeader {
  uint32_t Signature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t CompressionMethod = 0;
  uint16_t LastModTime = 0;
  uint16_t LastModDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;
  std::string FileName;
  std::string ExtraField;
  std::string FileComment;
};

struct TEndOfCentralDirectory {
  uint32_t Signature = 0;
  uint16_t NumberOfThisDisk = 0;
  uint16_t DiskWithCentralDirectory = 0;
  uint16_t EntriesOnThisDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t CentralDirectorySize = 0;
  uint32_t CentralDirectoryOffset = 0;
  uint16_t CommentLength = 0;
  std::string Comment;
};

// An entry that cannot be unpacked: unsupported method, implausible size, data cut short.
class EZipFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "CRC Error in "<stored name>"."
class EZipFileCRCError : public EZipFileError {
public:
  explicit EZipFileCRCError(const std::string& name);
};

// A deflate stream zlib refuses.
class EZDecompressionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

constexpr uint16_t ZipFlagDataDescriptor = 0x0008;
constexpr uint16_t ZipFlagUtf8Name = 0x0800;
constexpr uint16_t ZipMethodStored = 0;
constexpr uint16_t ZipMethodDeflated = 8;

class TZipFile {
public:
  // Parses the archive held in data. Never throws: a malformed archive simply
  // yields fewer entries. Anything loaded before is dropped.
  void LoadFromBytes(std::string_view data);
  // The same for the rest of a stream, from its current position.
  void LoadFromStream(rtl::TFileStream& stream);

  int Count() const { return int(local_.size()); }
  // Stored name of entry i; std::out_of_range "Index out of range." outside 0..Count-1.
  const std::string& Name(int i) const;
  // The stored name as UTF-8: names without the UTF-8 flag are code page 437.
  std::string NameUtf8(int i) const;
  // Unpacked bytes of entry i, checked against its CRC-32.
  std::string Uncompressed(int i) const;

  const std::vector<TLocalFile>& LocalFiles() const { return local_; }
  // As long as LocalFiles(); records beyond that are read past but not kept.
  const std::vector<TFileHeader>& CentralDirectory() const { return central_; }
  const TEndOfCentralDirectory& EndOfCentralDirectory() const { return end_; }

private:
  void Parse(std::string_view data);
  const TLocalFile& Entry(int i) const;

  std::vector<TLocalFile> local_;
  std::vector<TFileHeader> central_;
  TEndOfCentralDirectory end_;
};

// The CRC-32 of ZIP and zlib; 0 for no bytes.
uint32_t ZipCRC32(std::string_view bytes);

}  // namespace updater
