/*
 * Reads typed dates and times by splitting the text into small numbers and assigning them by
 * position. The field order and date separator come from a strftime pattern, normally the
 * locale's, and a pattern that cannot be used falls back to a default format. Range and calendar
 * checks are left to TryEncodeDate and TryEncodeTime, so the parsers here deal with shape, missing
 * parts and am/pm.
 */
#include "platform/rtl/DateText.h"

#include <langinfo.h>
#include <locale.h>

#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"

namespace rtl {

namespace {

// The decimal numbers of text between separators; false on any other character
// or an empty part.
bool SplitNumbers(std::string_view text, char separator, std::vector<int>& out) {
  out.clear();
  int value = 0, digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Four digits are the limit, which leaves room for a full year and keeps value far from
      // overflow.
      if (++digits > 4) return false;
      value = value * 10 + (c - '0');
    } else if (c == separator) {
      if (digits == 0) return false;
      out.push_back(value);
      value = digits = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  out.push_back(value);
  return true;
}

}  // namespace

TDateFormat DateFormatFromPattern(std::string_view pattern, const TDateFormat& def) {
  TDateFormat f = def;
  int n = 0;
  char order[3] = {};
  char separator = 0;
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    const char c = pattern[++i];
    const char field = c == 'd' || c == 'e' ? 'd' : c == 'm' ? 'm' : c == 'y' || c == 'Y' ? 'y' : 0;
    if (!field || n == 3) return def;
    order[n++] = field;
    // The character after the first field becomes the separator: "%d.%m.%Y" gives order d, m, y
    // and '.'. A pattern whose first two fields touch leaves it 0 and is refused below.
    if (n == 1 && i + 1 < pattern.size() && pattern[i + 1] != '%') separator = pattern[i + 1];
  }
  if (n != 3 || !separator) return def;
  for (int i = 0; i < 3; ++i) f.Order[i] = order[i];
  f.DateSeparator = separator;
  return f;
}

TDateFormat SystemDateFormat() {
  TDateFormat us;
  us.Order[0] = 'm';
  us.Order[1] = 'd';
  us.DateSeparator = '/';
  locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", locale_t(0));
  if (!loc) return us;
  // The pattern text belongs to loc, so it is parsed before the locale is freed.
  const TDateFormat f = DateFormatFromPattern(nl_langinfo_l(D_FMT, loc), us);
  freelocale(loc);
  return f;
}

bool TryStrToDate(std::string_view text, TDateTime& out, const TDateFormat& format) {
  std::vector<int> n;
  if (!SplitNumbers(Trim(text), format.DateSeparator, n) || n.size() < 2 || n.size() > 3) return false;
  int day = 0, month = 0;
  int year = DecodeDate(Clock().Now()).year;
  for (size_t i = 0, k = 0; i < 3 && k < n.size(); ++i) {
    const char field = format.Order[i];
    // k stays put here, so with order y, m, d the text "3-5" still gives month 3 and day 5.
    if (field == 'y' && n.size() == 2) continue;  // no year given
    (field == 'd' ? day : field == 'm' ? month : year) = n[k++];
  }
  // In 2025, 7 becomes 2007 and 99 becomes 2099.
  if (n.size() == 3 && year < 100) year += DecodeDate(Clock().Now()).year / 100 * 100;
  return TryEncodeDate(year, month, day, out);
}

bool TryStrToTime(std::string_view text, TDateTime& out, const TDateFormat& format) {
  std::string s = LowerCase(Trim(text));
  int shift = -1;  // 0 am, 12 pm
  if (s.size() > 2 && (s.ends_with("am") || s.ends_with("pm"))) {
    shift = s.ends_with("pm") ? 12 : 0;
    s = Trim(std::string_view(s).substr(0, s.size() - 2));
  }
  std::vector<int> n;
  if (!SplitNumbers(s, format.TimeSeparator, n) || n.size() < 2 || n.size() > 3) return false;
  int hour = n[0];
  if (shift >= 0) {
    if (hour < 1 || hour > 12) return false;
    // 12 am becomes hour 0, 12 pm stays 12 and 1 pm becomes 13.
    hour = hour % 12 + shift;
  }
  return TryEncodeTime(hour, n[1], n.size() == 3 ? n[2] : 0, 0, out);
}

}  // namespace rtl
