#pragma once
// TDateTime: days since 1899-12-30 as a double, the fraction being the time of day.
#include <cstdint>
#include <ctime>

namespace rtl {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01

struct DateParts { int year = 1899, month = 12, day = 30; };
struct TimeParts { int hour = 0, minute = 0, second = 0, msec = 0; };

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// False (and no change) for an invalid date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  // 0 when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
DateParts DecodeDate(TDateTime t);
TimeParts DecodeTime(TDateTime t);  // rounded to the millisecond
int DayOfWeek(TDateTime t);         // 1 = Sunday .. 7 = Saturday

TDateTime UnixToDateTime(int64_t secs);
int64_t DateTimeToUnix(TDateTime t);  // whole seconds, floor

// Local time of the machine's zone.
TDateTime UtcToLocal(TDateTime utc);
TDateTime LocalToUtc(TDateTime local);
// Minutes to add to local time to get UTC (Windows' Bias sign: UTC+1 gives -60), now.
int TimeZoneBiasMinutes();

}  // namespace rtl
