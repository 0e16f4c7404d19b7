#pragma once
// One timer as recordings.ini keeps it: seven fields joined by ';' (title,
// channel id, "dd.mm.yyyy", "hh:nn:ss" start and end, enabled and
// after-recording flags as "True"/"False") under keys "0", "1", ... of
// section "VCR".
#include <string>
#include <string_view>

#include "platform/rtl/DateText.h"
#include "platform/rtl/DateTime.h"

namespace streamengine {

constexpr const char* kTimerFileName = "recordings.ini";
constexpr const char* kTimerSection = "VCR";

struct TTimerFields {
  std::string Title;
  std::string Channel;
  rtl::TDateTime Date = 0;   // whole days
  rtl::TDateTime Start = 0;  // time of day, whole minutes
  rtl::TDateTime End = 0;
  bool Enabled = true;
  bool Shutdown = false;
};

std::string FormatTimerFields(const TTimerFields& fields);
// False, with the reason in error, when the value is to be skipped. Dates and
// times not in the file's own form are read in the given (system) format.
bool ParseTimerFields(std::string_view value, TTimerFields& fields, std::string& error,
                      const rtl::TDateFormat& format);

}  // namespace streamengine
