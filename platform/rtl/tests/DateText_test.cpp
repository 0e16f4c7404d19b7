// Dates and times in the system's short formats.
#include "platform/rtl/DateText.h"

#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"

namespace rtl {
namespace {

// The order comes from the sequence of the day, month and year fields, whichever variant is used:
// %e counts as a day and %y as a year. Patterns that name no such field, here %x and the empty
// one, fall back to dmy with a dot.
TEST(DateText, FormatsComeFromStrftimePatterns) {
  struct Row {
    const char* pattern;
    const char* order;
    char separator;
  } rows[] = {{"%d.%m.%Y", "dmy", '.'}, {"%m/%d/%y", "mdy", '/'}, {"%Y-%m-%d", "ymd", '-'},
              {"%e/%m/%Y", "dmy", '/'}, {"%x", "dmy", '.'},       {"", "dmy", '.'}};
  for (const auto& row : rows) {
    const TDateFormat f = DateFormatFromPattern(row.pattern);
    EXPECT_EQ(std::string(f.Order, 3), row.order) << row.pattern;
    EXPECT_EQ(f.DateSeparator, row.separator) << row.pattern;
  }
}

TEST(DateText, ReadsNumbersInTheFormatsOrder) {
  // The clock is fixed in 2026 so that a date without a year, such as 5.3, has one expected
  // answer.
  VirtualClock clock(EncodeDate(2026, 6, 1), false);
  ScopedClock use(clock);
  const TDateFormat german = DateFormatFromPattern("%d.%m.%Y");
  const TDateFormat us = DateFormatFromPattern("%m/%d/%y");
  // Read month first, 5.3.2026 would be a valid 3 May, so its refusal in the US format is down to
  // the separator.
  struct Row {
    const char* text;
    const TDateFormat& format;
    TDateTime expected;  // 0: refused
  } rows[] = {
      {"5.3.2026", german, EncodeDate(2026, 3, 5)},  {" 05.03.26 ", german, EncodeDate(2026, 3, 5)},
      {"5.3.", german, 0},                            {"5.3", german, EncodeDate(2026, 3, 5)},
      {"3/5/2026", us, EncodeDate(2026, 3, 5)},      {"5.3.2026", us, 0},
      {"31.2.2026", german, 0},                       {"1.2.3.4", german, 0},
      {"a.b.c", german, 0},                           {"", german, 0},
      {"123456.1.2026", german, 0},
  };
  for (const auto& row : rows) {
    TDateTime d = 0;
    EXPECT_EQ(TryStrToDate(row.text, d, row.format), row.expected != 0) << row.text;
    if (row.expected != 0) EXPECT_EQ(d, row.expected) << row.text;
  }
}

TEST(DateText, ReadsTimesWithOrWithoutSecondsAndHalfDays) {
  const TDateFormat f;
  // With am or pm the hour must lie within 12: 12:00am is hour 0 and 12:30 PM stays 12, while
  // 13:00 pm is refused. Minutes are required, so a bare 8 is no time.
  struct Row {
    const char* text;
    int h, m, s;  // h < 0: refused
  } rows[] = {{"8:05", 8, 5, 0}, {"20:15:30", 20, 15, 30}, {"8:05 pm", 20, 5, 0}, {"12:00am", 0, 0, 0},
              {"12:30 PM", 12, 30, 0}, {"13:00 pm", -1, 0, 0}, {"24:00", -1, 0, 0}, {"8", -1, 0, 0},
              {"8:60", -1, 0, 0}, {"8-05", -1, 0, 0}};
  for (const auto& row : rows) {
    TDateTime t = 0;
    ASSERT_EQ(TryStrToTime(row.text, t, f), row.h >= 0) << row.text;
    if (row.h >= 0) EXPECT_NEAR(t, EncodeTime(row.h, row.m, row.s, 0), 1e-9) << row.text;
  }
}

}  // namespace
}  // namespace rtl
