/*
 * Loads, edits and rewrites INI documents while keeping the lines that hold no key. Bytes from
 * disk pass through SetFileBytes, which detects the encoding and splits lines, and then Parse,
 * which fills lead_ and sections_; Compose walks the same lists back into text or file bytes.
 * Edits touch only those lists, so nothing reaches the disk until UpdateFile runs. The
 * PrivateProfile functions build a temporary document for each call and share no state between
 * calls.
 */
#include "platform/rtl/IniFile.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace rtl {

TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::string bytes;
  switch (ReadFileChecked(fileName_, bytes)) {
    case ReadResult::Ok: SetFileBytes(bytes); break;
    case ReadResult::Absent: break;
    // The flag keeps UpdateFile from replacing a file whose content was never seen with this empty
    // document. An absent file sets no flag, so UpdateFile may create it.
    case ReadResult::Failed: readFailed_ = true; break;
  }
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  for (const auto& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const TMemIniFile*>(this)->FindSection(name));
}

const TMemIniFile::Line* TMemIniFile::FindKey(std::string_view section, std::string_view ident) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  // Kept lines such as comments have an empty key and are skipped even when ident is empty. Of
  // repeated keys the first one wins, here and in WriteString.
  for (const auto& l : s->lines)
    if (!l.key.empty() && SameText(l.key, ident)) return &l;
  return nullptr;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  const Line* l = FindKey(section, ident);
  return l ? l->value : std::string(def);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back({std::string(section), {}});
    // Taken after the push_back, which may move the whole vector.
    s = &sections_.back();
  }
  for (auto& l : s->lines)
    if (!l.key.empty() && SameText(l.key, ident)) {
      // Compose prefers the saved bytes, so they must go when the value changes or the old value
      // would be written again. Writing an equal value keeps them.
      if (l.value != value) l.legacy.clear();
      l.value = std::string(value);
      return;
    }
  s->lines.push_back({std::string(ident), std::string(value), {}});
}

int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) const {
  const Line* l = FindKey(section, ident);
  return l ? StrToIntDef(l->value, def) : def;
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TMemIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) const {
  double v;
  const Line* l = FindKey(section, ident);
  return l && TryStrToFloat(l->value, v) ? v : def;
}

void TMemIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> r;
  for (const auto& s : sections_) r.push_back(s.name);
  return r;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> r;
  if (const Section* s = FindSection(section))
    for (const auto& l : s->lines)
      if (!l.key.empty()) r.push_back(l.key);
  return r;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> r;
  if (const Section* s = FindSection(section))
    for (const auto& l : s->lines)
      if (!l.key.empty()) r.push_back(l.key + "=" + l.value);
  return r;
}

bool TMemIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return FindKey(section, ident) != nullptr;
}

void TMemIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); });
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  // Removes each repeat of the key, since a leftover second one would become visible to FindKey. A
  // missing section is not an error.
  if (Section* s = FindSection(section))
    std::erase_if(s->lines, [&](const Line& l) { return !l.key.empty() && SameText(l.key, ident); });
}

namespace {

bool IsUtf16(TMemIniFile::TEncoding e) {
  return e == TMemIniFile::TEncoding::Utf16LE || e == TMemIniFile::TEncoding::Utf16BE;
}

std::vector<std::string> SplitLines(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  return std::vector<std::string>(lines.begin(), lines.end());
}

// Lines of UTF-16 bytes (without the mark); a line with an unpaired surrogate
// keeps its own bytes.
std::vector<std::string> SplitUtf16(std::string_view bytes, bool bigEndian, std::vector<std::string>& own) {
  std::vector<std::string> lines;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    const uint8_t a = uint8_t(bytes[2 * i]), b = uint8_t(bytes[2 * i + 1]);
    return char16_t(bigEndian ? a << 8 | b : b << 8 | a);
  };
  size_t i = 0;
  while (i < units) {
    // CR, LF and CR LF each end one line: for the units a, CR, LF, e stops at 1 and the two checks
    // at the end move it to 3.
    size_t e = i;
    while (e < units && unit(e) != u'\r' && unit(e) != u'\n') ++e;
    std::u16string line;
    bool valid = true;
    for (size_t k = i; k < e; ++k) {
      const char16_t c = unit(k);
      line += c;
      // A high surrogate needs a low one right after it in the same line; ++k then steps over that
      // second half. D83D DE00 is valid, D83D alone is not.
      if (c >= 0xD800 && c < 0xDC00) {
        if (k + 1 < e && unit(k + 1) >= 0xDC00 && unit(k + 1) < 0xE000) line += unit(++k);
        else valid = false;
      } else if (c >= 0xDC00 && c < 0xE000) {
        valid = false;
      }
    }
    lines.push_back(Utf16ToUtf8(line));
    // One entry per line, so own and lines share their indexes. Positions count 16-bit units,
    // hence the factor 2; the line end is left out.
    own.push_back(valid ? std::string() : std::string(bytes.substr(2 * i, 2 * (e - i))));
    if (e < units && unit(e) == u'\r') ++e;
    if (e < units && unit(e) == u'\n') ++e;
    i = e;
  }
  return lines;
}

}  // namespace

void TMemIniFile::SetText(std::string_view text) {
  std::vector<RawLine> lines;
  for (auto& l : SplitLines(text)) lines.push_back({std::move(l), {}});
  Parse(lines);
}

void TMemIniFile::SetFileBytes(std::string_view bytes) {
  std::vector<RawLine> lines;
  tail_.clear();
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    const bool big = bytes[0] == '\xFE';
    encoding_ = big ? TEncoding::Utf16BE : TEncoding::Utf16LE;
    bytes.remove_prefix(2);
    if (bytes.size() % 2) tail_ = std::string(bytes.substr(bytes.size() - 1));
    std::vector<std::string> own;
    std::vector<std::string> text = SplitUtf16(bytes, big, own);
    for (size_t i = 0; i < text.size(); ++i) lines.push_back({std::move(text[i]), std::move(own[i])});
  } else {
    encoding_ = TEncoding::Utf8;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      encoding_ = TEncoding::Utf8Bom;
      bytes.remove_prefix(3);
    }
    for (auto& raw : SplitLines(bytes)) {
      // Decided line by line, so a single bad line does not change how the others are read. Its
      // own bytes are trimmed here because Compose writes them back verbatim.
      if (IsValidUtf8(raw)) lines.push_back({std::move(raw), {}});
      else lines.push_back({TextFileToUtf8(raw), Trim(raw)});
    }
  }
  Parse(lines);
}

void TMemIniFile::Parse(const std::vector<RawLine>& lines) {
  sections_.clear();
  lead_.clear();
  // Points into sections_, so it is set again after each push_back there. While it is null, no
  // header has been seen and lines go to lead_.
  Section* current = nullptr;
  for (size_t n = 0; n < lines.size(); ++n) {
    const RawLine& raw = lines[n];
    // A byte-order mark starts a text, but one that a join of files left at
    // the start of a later line is as invisible: neither is part of the line.
    std::string s = Trim(raw.text);
    while (s.substr(0, 3) == "\xEF\xBB\xBF") s = Trim(std::string_view(s).substr(3));
    // Blank lines are dropped. Compose writes one after each section, so repeated loading and
    // saving does not pile them up.
    if (s.empty()) continue;
    if (s.front() == '[' && s.back() == ']' && s.size() >= 2) {
      // A repeated section name continues the first one, so every key stays visible.
      const std::string name = Trim(std::string_view(s).substr(1, s.size() - 2));
      current = FindSection(name);
      if (!current) {
        sections_.push_back({name, {}, raw.own});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) {
      lead_.push_back({std::string(), s, raw.own});
      continue;
    }
    // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c". Without '=' the key
    // stays empty and the line is kept whole, so eq + 1 is used only when eq was found.
    const size_t eq = s.find('=');
    const std::string key = eq == std::string::npos ? std::string() : Trim(std::string_view(s).substr(0, eq));
    if (s.front() == ';' || key.empty())
      current->lines.push_back({std::string(), s, raw.own});  // comments and odd lines are kept as they are
    else
      current->lines.push_back({key, Trim(std::string_view(s).substr(eq + 1)), raw.own});
  }
}

// With fileBytes the result has the encoding that was read, its mark, the saved line bytes and
// tail_. Without it the same lines come out as UTF-8 with none of these.
std::string TMemIniFile::Compose(bool fileBytes) const {
  const TEncoding enc = fileBytes ? encoding_ : TEncoding::Utf8;
  std::string out;
  auto text = [&](std::string_view utf8) {
    if (!IsUtf16(enc)) {
      out += utf8;
      return;
    }
    for (char16_t c : Utf8ToUtf16(utf8)) {
      const char a = char(c & 0xFF), b = char(c >> 8);
      out += enc == TEncoding::Utf16LE ? std::string{a, b} : std::string{b, a};
    }
  };
  if (enc == TEncoding::Utf8Bom) out += "\xEF\xBB\xBF";
  if (enc == TEncoding::Utf16LE) out += "\xFF\xFE";
  if (enc == TEncoding::Utf16BE) out += "\xFE\xFF";
  for (const auto& l : lead_) {
    // Saved bytes are already in the file's encoding, so they bypass text(), which would encode
    // them a second time.
    if (fileBytes && !l.legacy.empty()) out += l.legacy;
    else text(l.value);
    text("\r\n");
  }
  for (const auto& s : sections_) {
    if (fileBytes && !s.legacy.empty()) out += s.legacy;
    else text("[" + s.name + "]");
    text("\r\n");
    for (const auto& l : s.lines) {
      if (fileBytes && !l.legacy.empty())
        out += l.legacy;
      else
        text(l.key.empty() ? l.value : l.key + "=" + l.value);
      text("\r\n");
    }
    text("\r\n");
  }
  // Must come last: an odd byte any earlier would shift the UTF-16 units after it.
  if (fileBytes) out += tail_;
  return out;
}

std::string TMemIniFile::GetText() const { return Compose(false); }

bool TMemIniFile::UpdateFile() const {
  return !fileName_.empty() && !readFailed_ && AtomicWriteFile(fileName_, Compose(true));
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& fileName, size_t bufferSize) {
  std::string v;
  TMemIniFile ini(fileName);
  if (ini.ValueExists(section, key)) {
    v = ini.ReadString(section, key, "");
    // The size check keeps a lone quote character from counting as both ends of a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
  } else {
    v = TrimRight(def);
  }
  // Checked first because bufferSize - 1 would wrap around for 0. With bufferSize 4, "abcdef"
  // becomes "abc".
  if (bufferSize == 0) return {};
  if (v.size() > bufferSize - 1) v.resize(bufferSize - 1);
  return v;
}

int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t def, const std::string& fileName) {
  TMemIniFile ini(fileName);
  if (!ini.ValueExists(section, key)) return def;
  const std::string v = ini.ReadString(section, key, "");
  size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  // At most ten digits are taken, which fits int64_t; the final cast keeps the low 32 bits, so
  // "4294967295" gives -1. "12abc" gives 12, and with no digit n stays 0.
  size_t j = i;
  while (j < v.size() && j - i < 10 && v[j] >= '0' && v[j] <= '9') ++j;
  int64_t n = 0;
  if (j > i) TryStrToInt64(std::string_view(v).substr(0, j), n);
  return int32_t(n);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
  // The whole file is loaded first so that its other keys survive the rewrite. After a failed load
  // UpdateFile refuses and the result is false.
  TMemIniFile ini(fileName);
  ini.WriteString(section, key, value);
  return ini.UpdateFile();
}

}  // namespace rtl
