#pragma once
// Dates and times typed in the system's short formats, read the way the
// runtime's StrToDate and StrToTime read them: numbers in the format's order
// between its separators.
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace rtl {

struct TDateFormat {
  char Order[3] = {'d', 'm', 'y'};  // positions of day, month and year
  char DateSeparator = '.';
  char TimeSeparator = ':';
};

// From the LC_TIME locale of the environment (LC_ALL, LC_TIME, LANG); the C
// locale gives month/day/year with '/'.
TDateFormat SystemDateFormat();
// Built from a strftime date pattern such as "%d.%m.%Y"; def when it names no order.
TDateFormat DateFormatFromPattern(std::string_view pattern, const TDateFormat& def = {});

// Two or three numbers; without a year the current one, a year below 100 in
// this century. False for anything else or an impossible date.
bool TryStrToDate(std::string_view text, TDateTime& out, const TDateFormat& format);
// "h:n" or "h:n:s" with the format's separator, optionally followed by "am" or "pm".
bool TryStrToTime(std::string_view text, TDateTime& out, const TDateFormat& format);

}  // namespace rtl
