#pragma once
// Small string, path and formatting helpers in the manner the Parts use them,
// plus comma text and a minimal TStringList. Case-insensitive compares fold
// ASCII letters only. Paths use '/'.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace rtl {

// --- comparison and case
int CompareText(std::string_view a, std::string_view b);  // <0, 0, >0 ignoring ASCII case
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);  // case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);

// --- trimming (characters <= ' ' like the Delphi runtime)
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// --- numbers. Leading blanks, a sign, decimal or hex ("$1F", "0x1F") are
// accepted; anything else, including overflow, fails.
bool TryStrToInt(std::string_view s, int32_t& out);
bool TryStrToInt64(std::string_view s, int64_t& out);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);  // upper case, at least `digits` digits
int HexDigitValue(char c);                     // 0..15, or -1 for a character that is no hex digit
// Parses a float with '.' as decimal separator (C locale, no thousands
// separator, no trailing garbage except blanks).
bool TryStrToFloat(std::string_view s, double& out);
std::string FloatToStr(double v);  // shortest of up to 15 significant digits, '.' separator

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- paths ('/' separated)
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // up to and including the last '/'
std::string ExtractFileName(std::string_view path);  // after the last '/'
std::string ExtractFileExt(std::string_view path);   // from the last '.' of the name, or empty
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Joins with exactly one '/' between (an empty part is skipped).
std::string JoinPath(std::string_view a, std::string_view b);
// A relative name as the Parts write it ("Transponders\\*.ini") as a native
// relative path ("Transponders/*.ini").
std::string NativeRelativePath(std::string_view windowsName);

// --- dates. Patterns: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz
// am/pm, "quoted" and 'quoted' literals; 'm' after h/hh means minutes. Other
// characters are copied. Month and day names are English.
std::string FormatDateTime(std::string_view pattern, TDateTime t);

// --- comma text (the string-list rules: items separated by ',' or blanks, an
// item holding a blank, ',' or '"' is written in double quotes with inner
// quotes doubled).
std::string ToCommaText(const std::vector<std::string>& items);
std::vector<std::string> ParseCommaText(std::string_view text);

// A minimal string list. Name/value items are "name=value"; IndexOf and name
// lookups ignore ASCII case. A sorted list keeps its order on Add and ignores
// an item it already holds.
class TStringList {
public:
  TStringList() = default;
  explicit TStringList(std::vector<std::string> items) : items_(std::move(items)) {}

  int Count() const { return int(items_.size()); }
  const std::string& operator[](int i) const { return items_.at(size_t(i)); }
  std::string& operator[](int i) { return items_.at(size_t(i)); }
  const std::vector<std::string>& Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  int Add(std::string s);  // index of the item
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { items_.clear(); }
  int IndexOf(std::string_view s) const;

  std::string Names(int i) const;           // text before the first '=', or empty
  std::string ValueFromIndex(int i) const;  // text after the first '='
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);  // empty value removes the item

  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  void Sort();

  std::string CommaText() const { return ToCommaText(items_); }
  void SetCommaText(std::string_view text);
  std::string Text() const;  // items each followed by CR LF
  void SetText(std::string_view text);  // splits at CR LF, LF or CR

  // Load reads the file as UTF-8 (a byte-order mark is dropped; text that is
  // not UTF-8 is taken as Windows-1252); Save writes UTF-8 with CR LF.
  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path) const;

private:
  int Find(std::string_view s, bool& found) const;  // sorted lists
  std::vector<std::string> items_;
  bool sorted_ = false;
};

}  // namespace rtl
