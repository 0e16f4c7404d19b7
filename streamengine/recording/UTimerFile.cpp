#include "streamengine/recording/UTimerFile.h"

#include <algorithm>
#include <cmath>

#include "core/SysFuncs.h"
#include "platform/rtl/Strings.h"

namespace streamengine {

namespace {

// Digits at [at, at + n) as a number; -1 when any is no digit.
int Digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool ReadDate(std::string_view s, rtl::TDateTime& out, const rtl::TDateFormat& format) {
  if (s.size() == 10 && s[2] == '.' && s[5] == '.') {
    const int d = Digits(s, 0, 2), m = Digits(s, 3, 2), y = Digits(s, 6, 4);
    if (d >= 1 && d <= 31 && m >= 1 && m <= 12 && y >= 2001 && y <= 9999)
      return rtl::TryEncodeDate(y, m, d, out);  // 31.02. is no date: the line is skipped
  }
  return rtl::TryStrToDate(s, out, format);
}

bool ReadTime(std::string_view s, rtl::TDateTime& out, const rtl::TDateFormat& format) {
  if (s.size() == 8 && s[2] == ':' && s[5] == ':') {
    const int h = Digits(s, 0, 2), n = Digits(s, 3, 2), sec = Digits(s, 6, 2);
    if (h >= 0 && h <= 23 && n >= 0 && n <= 59 && sec >= 0 && sec <= 59)
      return rtl::TryEncodeTime(h, n, sec, 0, out);
  }
  return rtl::TryStrToTime(s, out, format);
}

// Empty: def. A word inside "true,false" must be a boolean word; anything
// else gives def.
bool ReadFlag(std::string_view text, bool def, bool& out) {
  const std::string s = rtl::LowerCase(text);
  out = def;
  if (s.empty() || std::string_view("true,false").find(s) == std::string_view::npos) return true;
  if (s == "true" || s == "false") {
    out = s == "true";
    return true;
  }
  return false;
}

const char* BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

std::string FormatTimerFields(const TTimerFields& f) {
  return rtl::Format("%s;%s;%s;%s;%s;%s;%s", f.Title.c_str(), f.Channel.c_str(),
                     rtl::FormatDateTime("dd.mm.yyyy", f.Date).c_str(), rtl::FormatDateTime("hh:nn:ss", f.Start).c_str(),
                     rtl::FormatDateTime("hh:nn:ss", f.End).c_str(), BoolText(f.Enabled), BoolText(f.Shutdown));
}

bool ParseTimerFields(std::string_view value, TTimerFields& f, std::string& error, const rtl::TDateFormat& format) {
  std::string rest(value);
  f.Title = core::CutToken(rest, ';');
  // The title never holds ';' but a channel name may: a line with more than
  // seven fields gives the extra separators to the channel, so the five
  // fields after it are still counted from the end.
  const size_t separators = static_cast<size_t>(std::count(rest.begin(), rest.end(), ';'));
  if (separators > 5) {
    size_t cut = std::string::npos;
    for (size_t i = 0; i < 5; ++i) cut = rest.rfind(';', cut == std::string::npos ? cut : cut - 1);
    f.Channel = rest.substr(0, cut);
    rest.erase(0, cut + 1);
  } else {
    f.Channel = core::CutToken(rest, ';');
  }
  const std::string date = core::CutToken(rest, ';');
  const std::string start = core::CutToken(rest, ';');
  const std::string end = core::CutToken(rest, ';');
  const std::string enabled = core::CutToken(rest, ';');
  const std::string shutdown = core::CutToken(rest, ';');
  rtl::TDateTime d = 0, s = 0, e = 0;
  if (!ReadDate(date, d, format)) {
    error = "unreadable date \"" + date + "\"";
    return false;
  }
  if (!ReadTime(start, s, format) || !ReadTime(end, e, format)) {
    error = "unreadable time \"" + start + "\" or \"" + end + "\"";
    return false;
  }
  if (!ReadFlag(enabled, true, f.Enabled) || !ReadFlag(shutdown, false, f.Shutdown)) {
    error = "unreadable flag \"" + enabled + "\" or \"" + shutdown + "\"";
    return false;
  }
  f.Date = std::floor(d);
  f.Start = core::TruncTimeToMinute(s);
  f.End = core::TruncTimeToMinute(e);
  return true;
}

}  // namespace streamengine
