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
    s = &sections_.back();
  }
  for (auto& l : s->lines)
    if (!l.key.empty() && SameText(l.key, ident)) {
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
  if (Section* s = FindSection(section))
    std::erase_if(s->lines, [&](const Line& l) { return !l.key.empty() && SameText(l.key, ident); });
}

void TMemIniFile::SetText(std::string_view text) { Parse(text, false); }

void TMemIniFile::SetFileBytes(std::string_view bytes) { Parse(bytes, true); }

void TMemIniFile::Parse(std::string_view text, bool fileBytes) {
  sections_.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TStringList lines;
  lines.SetText(text);
  Section* current = nullptr;
  for (const auto& raw : lines) {
    const bool legacy = fileBytes && !IsValidUtf8(raw);
    const std::string s = Trim(legacy ? TextFileToUtf8(raw) : raw);
    if (s.empty()) continue;
    if (s.front() == '[' && s.back() == ']' && s.size() >= 2) {
      // A repeated section name continues the first one, so every key stays visible.
      const std::string name = Trim(std::string_view(s).substr(1, s.size() - 2));
      current = FindSection(name);
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;  // text before the first section has no key to belong to
    const size_t eq = s.find('=');
    const std::string key = eq == std::string::npos ? std::string() : Trim(std::string_view(s).substr(0, eq));
    std::string own = legacy ? Trim(raw) : std::string();
    if (s.front() == ';' || key.empty())
      current->lines.push_back({std::string(), s, std::move(own)});  // comments and odd lines are kept as they are
    else
      current->lines.push_back({key, Trim(std::string_view(s).substr(eq + 1)), std::move(own)});
  }
}

std::string TMemIniFile::Compose(bool fileBytes) const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const auto& l : s.lines) {
      if (fileBytes && !l.legacy.empty())
        out += l.legacy;
      else
        out += l.key.empty() ? l.value : l.key + "=" + l.value;
      out += "\r\n";
    }
    out += "\r\n";
  }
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
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
  } else {
    v = TrimRight(def);
  }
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
  size_t j = i;
  while (j < v.size() && j - i < 10 && v[j] >= '0' && v[j] <= '9') ++j;
  int64_t n = 0;
  if (j > i) TryStrToInt64(std::string_view(v).substr(0, j), n);
  return int32_t(n);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
  TMemIniFile ini(fileName);
  ini.WriteString(section, key, value);
  return ini.UpdateFile();
}

}  // namespace rtl
