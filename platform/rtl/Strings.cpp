/*
 * Provides ASCII-only text comparison, number parsing and printing, path handling, date formatting
 * and comma text, together with the string list built on them. Case folding changes only A-Z and
 * a-z, so UTF-8 bytes pass through untouched. The TryStrTo parsers report failure by their result
 * and write the output argument only on success. The list holds a plain vector; once its sorted
 * flag is set, Add, Insert and IndexOf go through the binary search in Find, which needs the items
 * in CompareText order. Bulk loading, from comma text or from lines, feeds each item through Add,
 * so a sorted list stays sorted.
 */
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"

namespace rtl {

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
// The unsigned cast matters: where char is signed, UTF-8 bytes above 127 would be negative and
// count as blanks.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned, so non-ASCII text sorts after ASCII. Folding to lower case also
    // fixes where punctuation falls: '_' (95) sorts before every letter.
    const unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    const unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal beginnings the shorter text comes first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && Blank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && Blank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

bool TryStrToInt64(std::string_view s, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  // The increment consumes either sign, while only '-' sets neg.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing left after the sign or prefix means there are no digits, so "", "-", "$" and "0x" all
  // fail here.
  if (i >= s.size()) return false;
  // Accumulate as unsigned; hex may use the full 64 bits (two's complement).
  const uint64_t limit = base == 16 ? UINT64_MAX : uint64_t(INT64_MAX) + (neg ? 1 : 0);
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    // Tests v * base + d > limit in a form that cannot overflow itself. For 9223372036854775808
    // the last step has v = 922337203685477580 and d = 8: without a sign (limit - 8) / 10 is one
    // less than v and the text fails, with '-' the limit is one higher and it passes.
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  // Negating as unsigned lets 2^63 become INT64_MIN without signed overflow. An unsigned hex text
  // with the top bit set turns negative, so sixteen F digits give -1.
  out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& out) {
  int64_t v;
  if (!TryStrToInt64(s, v)) return false;
  // Hex texts of eight digits wrap like the 32-bit runtime ("$FFFFFFFF" = -1).
  const bool hex = s.find_first_of("$xX") != std::string_view::npos;
  // Anything else falls through to the plain range check: "-$1" is already -1 and passes,
  // "$100000000" is too large for 32 bits and fails.
  if (hex && v >= 0 && v <= int64_t(UINT32_MAX)) {
    out = int32_t(uint32_t(v));
    return true;
  }
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string IntToHex(uint64_t v, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  // The body runs at least once, so zero gives "0" and not an empty text. The digit count only
  // pads: 0x1F with 4 gives "001F", 0x12345 with 4 stays "12345".
  do {
    r.insert(r.begin(), hex[v & 15]);
    v >>= 4;
  } while (v);
  while (int(r.size()) < digits) r.insert(r.begin(), '0');
  return r;
}

bool TryStrToFloat(std::string_view s, double& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;  // no hex floats, inf or nan
  // strtod follows LC_NUMERIC; the program never changes it from "C", but be
  // safe and reject a text strtod did not fully consume.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The character filter still lets through texts such as "1-2", where strtod stops after the "1";
  // the end pointer catches those. ERANGE rejects values like "1e999".
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string FloatToStr(double v) {
  char buf[64];
  // Fifteen digits hide binary rounding noise, so 0.1 + 0.2 prints as "0.3"; the price is that not
  // every double reads back exactly.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy, taken beforehand.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string r;
  if (n > 0) {
    // vsnprintf also writes a terminating zero; the extra byte makes room for it and is cut off
    // afterwards. A formatting error gives a negative n and thus an empty result.
    r.resize(size_t(n) + 1);
    std::vsnprintf(r.data(), r.size(), fmt, ap2);
    r.resize(size_t(n));
  }
  va_end(ap2);
  return r;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  // An empty path becomes "/". JoinPath returns early for an empty first part and so never gains
  // that leading slash.
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  // The size test keeps the root "/" whole.
  if (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

std::string ExtractFilePath(std::string_view path) {
  const size_t p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
  const size_t p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "conf.d/file" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::string old = ExtractFileExt(path);
  // Without an old extension nothing is cut and ext is appended. It must bring its own dot, as
  // none is added here.
  return std::string(path.substr(0, path.size() - old.size())) + std::string(ext);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  // Leading slashes of b are gone by now, so an absolute b also lands below a: "/x" and "//y" give
  // "/x/y".
  return IncludeTrailingPathDelimiter(a) + std::string(b);
}

std::string NativeRelativePath(std::string_view windowsName) {
  std::string r(windowsName);
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// Walks the pattern once. Each pass takes a quoted literal, an am/pm marker or a run of one letter
// in either case, and moves i past what it used.
std::string FormatDateTime(std::string_view f, TDateTime t) {
  static const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
  static const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const DateParts d = DecodeDate(t);
  const TimeParts tm = DecodeTime(t);
  std::string out;
  auto pad = [&](int v, int width) {
    std::string s = std::to_string(v);
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    out += s;
  };
  auto run = [&](size_t i) {
    size_t n = 1;
    while (i + n < f.size() && Lower(f[i + n]) == Lower(f[i])) ++n;
    return n;
  };
  // Tells minutes from months. Separators leave it set, a date letter or the minutes themselves
  // clear it: in "hh:mm dd.mm" the first mm is minutes, the second the month.
  bool afterHour = false;
  for (size_t i = 0; i < f.size();) {
    const char c = Lower(f[i]);
    if (f[i] == '"' || f[i] == '\'') {
      const size_t close = f.find(f[i], i + 1);
      // A quote that is never closed takes the rest of the pattern as literal text.
      const size_t stop = close == std::string_view::npos ? f.size() : close;
      out.append(f.substr(i + 1, stop - i - 1));
      i = stop == f.size() ? stop : stop + 1;
      continue;
    }
    if (StartsText("am/pm", f.substr(i))) {
      // The case of the marker's first letter decides the case of the output.
      const bool upper = f[i] == 'A';
      out += tm.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    size_t n = run(i);
    switch (c) {
      case 'y':
        if (n <= 2) pad(d.year % 100, 2); else pad(d.year, 4);
        break;
      case 'm':
        if (afterHour && n <= 2) {
          pad(tm.minute, int(n));
        } else if (n <= 2) {
          pad(d.month, int(n));
        } else if (n == 3) {
          out += std::string(kMonths[d.month - 1]).substr(0, 3);
        } else {
          out += kMonths[d.month - 1];
          // Only four letters count as used; what remains of a longer run is read as a new run in
          // the next pass.
          n = 4;
        }
        break;
      case 'd':
        if (n <= 2) pad(d.day, int(n));
        else if (n == 3) out += std::string(kDays[DayOfWeek(t) - 1]).substr(0, 3);
        else { out += kDays[DayOfWeek(t) - 1]; n = 4; }
        break;
      case 'h': {
        int h = tm.hour;
        // The rest of the pattern is searched for a marker to choose the 12-hour clock. There 0
        // and 12 both show as 12, and 13 as 1.
        if (LowerCase(f.substr(i)).find("am/pm") != std::string::npos) h = h % 12 == 0 ? 12 : h % 12;
        n = std::min<size_t>(n, 2);
        pad(h, int(n));
        break;
      }
      case 'n': n = std::min<size_t>(n, 2); pad(tm.minute, int(n)); break;
      case 's': n = std::min<size_t>(n, 2); pad(tm.second, int(n)); break;
      case 'z':
        if (n >= 3) { pad(tm.msec, 3); n = 3; } else { pad(tm.msec, 1); n = 1; }
        break;
      default:
        out.append(f.substr(i, n));
        break;
    }
    if (c == 'h') afterHour = true;
    else if (c == 'm' || c == 'd' || c == 'y') afterHour = false;
    i += n;
  }
  return out;
}

std::string ToCommaText(const std::vector<std::string>& items) {
  // An empty text parses to no items at all, so a single empty item needs the quotes to survive
  // the round trip.
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t k = 0; k < items.size(); ++k) {
    const std::string& s = items[k];
    if (k) out += ',';
    const bool quote = std::any_of(s.begin(), s.end(), [](char c) { return Blank(c) || c == '"' || c == ','; });
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> ParseCommaText(std::string_view t) {
  std::vector<std::string> items;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < t.size() && Blank(t[i])) ++i;
  };
  skipBlanks();
  // Blanks are skipped before each pass, so an item is empty without quotes only at a comma, which
  // is then consumed; the loop therefore always advances. "a b,,c" gives "a", "b", "" and "c".
  while (i < t.size()) {
    std::string item;
    if (t[i] == '"') {
      ++i;
      // A doubled quote stands for one quote character, a single one ends the item. Without a
      // closing quote the item runs to the end of the text.
      while (i < t.size()) {
        if (t[i] == '"') {
          if (i + 1 < t.size() && t[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += t[i++];
      }
    } else {
      while (i < t.size() && !Blank(t[i]) && t[i] != ',') item += t[i++];
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (i < t.size() && t[i] == ',') {
      if (i + 1 == t.size()) items.emplace_back();  // a trailing comma ends in an empty item
      ++i;
      skipBlanks();
    }
  }
  return items;
}

// Needs the items in CompareText order. When nothing matches, the result is the place where s has
// to be inserted to keep that order.
int TStringList::Find(std::string_view s, bool& found) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), s,
                             [](const std::string& a, std::string_view b) { return CompareText(a, b) < 0; });
  found = it != items_.end() && CompareText(*it, s) == 0;
  return int(it - items_.begin());
}

int TStringList::Add(std::string s) {
  if (!sorted_) {
    items_.push_back(std::move(s));
    return Count() - 1;
  }
  bool found;
  const int at = Find(s, found);
  if (!found) items_.insert(items_.begin() + at, std::move(s));
  // For an item already held, ignoring case, this is the index of the existing one; its spelling
  // stays and the new text is dropped.
  return at;
}

void TStringList::Insert(int index, std::string s) {
  if (sorted_) {
    Add(std::move(s));
    return;
  }
  // An index out of range goes to the nearer end, so -1 inserts at the front.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  // An index out of range is ignored; SetValue relies on this when it passes -1 for a name that is
  // absent.
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    bool found;
    const int at = Find(s, found);
    return found ? at : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[size_t(i)], s)) return i;
  return -1;
}

std::string TStringList::Names(int i) const {
  const std::string& s = items_.at(size_t(i));
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int i) const {
  const std::string& s = items_.at(size_t(i));
  // The first '=' splits the item, so "a=b=c" has the value "b=c".
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[size_t(i)];
    const size_t eq = s.find('=');
    if (eq != std::string::npos && SameText(std::string_view(s).substr(0, eq), name)) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  // A missing name and an empty value both give an empty text; IndexOfName tells them apart.
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    Delete(i);
    return;
  }
  std::string item = std::string(name) + "=" + std::string(value);
  if (i < 0) Add(std::move(item));
  else items_[size_t(i)] = std::move(item);
}

void TStringList::SetSorted(bool on) {
  // The order must hold before the flag is set, because Find trusts it from then on. Duplicates
  // already in the list stay.
  if (on && !sorted_) Sort();
  sorted_ = on;
}

void TStringList::Sort() {
  // Stable, so items that differ only in case keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

void TStringList::SetCommaText(std::string_view text) {
  items_.clear();
  for (auto& s : ParseCommaText(text)) Add(std::move(s));
}

std::string TStringList::Text() const {
  std::string r;
  for (const auto& s : items_) r += s + "\r\n";
  return r;
}

void TStringList::SetText(std::string_view t) {
  items_.clear();
  size_t i = 0;
  while (i < t.size()) {
    size_t e = i;
    while (e < t.size() && t[e] != '\r' && t[e] != '\n') ++e;
    Add(std::string(t.substr(i, e - i)));
    // CR followed by LF is one break, while two breaks in a row give an empty item. A break at the
    // very end adds none, so the output of Text reads back without an extra item.
    if (e < t.size() && t[e] == '\r') ++e;
    if (e < t.size() && t[e] == '\n') ++e;
    i = e;
  }
}

bool TStringList::LoadFromFile(const std::string& path) {
  std::string bytes;
  // A failed read returns before the list is touched, so the old items remain.
  if (!ReadFileBytes(path, bytes)) return false;
  SetText(TextFileToUtf8(bytes));
  return true;
}

bool TStringList::SaveToFile(const std::string& path) const { return AtomicWriteFile(path, Text()); }

}  // namespace rtl
