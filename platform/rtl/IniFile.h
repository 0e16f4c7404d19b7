#pragma once
// INI documents. TMemIniFile holds a whole file in memory (section and key names
// compare without regard to ASCII case, file order is kept, a value is the
// text after the first '='); the PrivateProfile functions read or change the
// file on every call.
//
// Files are read as UTF-8 (a line that is not UTF-8 is taken as Windows-1252),
// or as UTF-16 (little or big endian) when they start with its byte-order
// mark, with LF or CR LF lines, and written with CR LF in the encoding they
// were read in (a UTF-8 mark is kept); a line whose bytes are not valid in
// that encoding is written back with its own bytes while nobody changes it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TMemIniFile {
public:
  enum class TEncoding : uint8_t { Utf8, Utf8Bom, Utf16LE, Utf16BE };

  TMemIniFile() = default;
  // Loads the file when it exists; a missing file gives an empty document.
  // A file that exists but cannot be read also gives an empty document, but
  // ReadFailed() says so and UpdateFile() then leaves the file alone.
  explicit TMemIniFile(std::string fileName);
  bool ReadFailed() const { return readFailed_; }
  TEncoding Encoding() const { return encoding_; }

  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  // Decimal or hex ("$1F", "0x1F"); a present value that is not a number gives def.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def) const;
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  // Read as an integer, non-zero is true; written as "1" or "0".
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // '.' as decimal separator; empty or unreadable gives def.
  double ReadFloat(std::string_view section, std::string_view ident, double def) const;
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;        // key names
  std::vector<std::string> ReadSectionValues(std::string_view section) const;  // "key=value"
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  void Clear() {
    sections_.clear();
    lead_.clear();
  }

  // The document as text / replaced by text.
  std::string GetText() const;
  void SetText(std::string_view text);
  // Replaced by the bytes of a file, decoded line by line.
  void SetFileBytes(std::string_view bytes);
  // Writes the document to FileName() by atomic replace. False on failure
  // (the old file is then left as it was) and when the file could not be read.
  bool UpdateFile() const;

private:
  struct Line {
    std::string key;    // empty for a kept line that is no key (comment)
    std::string value;  // or the whole kept line
    std::string legacy;  // the line's own bytes when it was not UTF-8 and is unchanged
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
    std::string legacy;  // the header line's own bytes, as for a Line
  };
  struct RawLine {
    std::string text;  // UTF-8
    std::string own;   // the line's bytes when text is not their exact decoding
  };
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  const Line* FindKey(std::string_view section, std::string_view ident) const;
  void Parse(const std::vector<RawLine>& lines);
  std::string Compose(bool fileBytes) const;

  std::string fileName_;
  // Lines before the first section: no key can be read from them, but they
  // are written back first, so a damaged section header loses no lines.
  std::vector<Line> lead_;
  std::vector<Section> sections_;
  bool readFailed_ = false;
  TEncoding encoding_ = TEncoding::Utf8;
  std::string tail_;  // an odd last byte of a UTF-16 file
};

// Private-profile style access (reads the file on each call). A value is
// trimmed, and one pair of surrounding double or single quotes is removed.
// The result is cut to bufferSize - 1 bytes, like a call into a fixed buffer.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& fileName, size_t bufferSize = 2048);
// The value's leading decimal digits (with sign); def when the key is missing,
// 0 when the value starts with no digit.
int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t def, const std::string& fileName);
// Sets a key (creating section and file as needed). False when the file
// cannot be written.
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName);

}  // namespace rtl
