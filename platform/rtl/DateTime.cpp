/*
 * Converts between calendar fields, Unix seconds and day counts held as doubles. Encoding goes
 * through integer days since 1970 and then shifts by UnixDateDelta. Decoding first rounds to whole
 * milliseconds in ToMsec, so date, time and weekday agree when a value rounds up to midnight. Zone
 * conversions ask the C library for the offset at a given moment, because it can change during the
 * year.
 */
#include "platform/rtl/DateTime.h"

#include <cmath>

namespace rtl {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return days[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
}

// Days from 1899-12-30 via the civil-from-days algorithm on a proleptic Gregorian calendar.
static int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the end. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, which
  // comes out as day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * k + 2) / 5 is the number of days before month k counted from March: 0, 31, 61 and so
  // on.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

static void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out leap days so that dividing by 365 gives the year. On the last day of
  // an era, 146096, the final term keeps the result at 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

bool TryEncodeDate(int y, int m, int d, TDateTime& out) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  out = double(DaysFromCivil(y, m, d)) + UnixDateDelta;
  return true;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& out) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  out = (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int y, int m, int d) { TDateTime t = 0; TryEncodeDate(y, m, d, t); return t; }
TDateTime EncodeTime(int h, int n, int s, int ms) { TDateTime t = 0; TryEncodeTime(h, n, s, ms, t); return t; }
TDateTime EncodeDateTime(int y, int mo, int d, int h, int n, int s, int ms) {
  return EncodeDate(y, mo, d) + EncodeTime(h, n, s, ms);
}

// Milliseconds since 1899-12-30, rounded; the day part of a negative TDateTime
// counts backwards while its fraction still counts forwards (the Delphi rule).
static int64_t ToMsec(TDateTime t) {
  // For -1.25 the day is -1 and the fraction 0.25 counts forwards, giving -64800000 ms, which is
  // 06:00 on 1899-12-29.
  double day = std::trunc(t);
  double frac = std::fabs(t - day);
  return int64_t(day) * 86400000LL + int64_t(std::llround(frac * MSecsPerDay));
}

DateParts DecodeDate(TDateTime t) {
  int64_t ms = ToMsec(t);
  // Division truncates towards zero, so negative values are rounded down by hand: -64800000 ms
  // belongs to day -1, not day 0.
  int64_t days = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
  DateParts p;
  CivilFromDays(days - int64_t(UnixDateDelta), p.year, p.month, p.day);
  return p;
}

TimeParts DecodeTime(TDateTime t) {
  int64_t ms = ToMsec(t) % 86400000LL;
  if (ms < 0) ms += 86400000LL;
  TimeParts p;
  p.msec = int(ms % 1000); ms /= 1000;
  p.second = int(ms % 60); ms /= 60;
  p.minute = int(ms % 60);
  p.hour = int(ms / 60);
  return p;
}

int DayOfWeek(TDateTime t) {
  int64_t ms = ToMsec(t);
  int64_t days = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
  int64_t r = (days + 6) % 7;  // 1899-12-30 was a Saturday (7)
  if (r < 0) r += 7;
  return int(r) + 1;
}

TDateTime UnixToDateTime(int64_t secs) { return double(secs) / SecsPerDay + UnixDateDelta; }
// Half a millisecond is added before the floor so that a whole second stored slightly too low does
// not drop to the one before.
int64_t DateTimeToUnix(TDateTime t) { return int64_t(std::floor((t - UnixDateDelta) * SecsPerDay + 0.0005)); }

static int64_t OffsetSecondsAt(time_t when) {
  struct tm lt {};
  localtime_r(&when, &lt);
  return lt.tm_gmtoff;
}

TDateTime UtcToLocal(TDateTime utc) {
  time_t when = time_t(DateTimeToUnix(utc));
  return utc + double(OffsetSecondsAt(when)) / SecsPerDay;
}

TDateTime LocalToUtc(TDateTime local) {
  // First guess with the offset at the local reading, then correct once near a change.
  time_t guess = time_t(DateTimeToUnix(local));
  int64_t off = OffsetSecondsAt(guess - OffsetSecondsAt(guess));
  return local - double(off) / SecsPerDay;
}

int TimeZoneBiasMinutes() { return int(-OffsetSecondsAt(time(nullptr)) / 60); }

}  // namespace rtl
