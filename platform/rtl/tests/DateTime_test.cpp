/*
 * Anchors the serial date format: days count from 30 December 1899, the fraction is the time of
 * day, and Sunday is weekday 1. Further tests cover refused input, milliseconds and conversion to
 * Unix and local time.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(DateTime, EncodeDecodeTable) {
  struct Case { int y, m, d; double serial; int dow; };
  const Case cases[] = {
      {1899, 12, 30, 0.0, 7}, {1900, 1, 1, 2.0, 2}, {1970, 1, 1, 25569.0, 5},
      {1993, 10, 13, 34255.0, 4}, {2000, 2, 29, 36585.0, 3}, {2026, 12, 17, 46373.0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    // Three quarters of a day is 18:00; the time part must not push the date on.
    auto p = DecodeDate(c.serial + 0.75);
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
    EXPECT_EQ(DayOfWeek(c.serial), c.dow);
  }
}

TEST(DateTime, InvalidDatesAreRefused) {
  TDateTime t = 5;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, t));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, t));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_EQ(t, 5);
}

TEST(DateTime, TimeRoundsToMillisecond) {
  auto t = EncodeDateTime(2024, 3, 1, 23, 59, 59, 999);
  auto tp = DecodeTime(t);
  EXPECT_EQ(tp.hour, 23);
  EXPECT_EQ(tp.minute, 59);
  EXPECT_EQ(tp.second, 59);
  EXPECT_EQ(tp.msec, 999);
  EXPECT_EQ(DecodeDate(t).day, 1);
}

TEST(DateTime, UnixRoundTrip) {
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
}

TEST(DateTime, LocalUtcRoundTrip) {
  // Berlin is two hours ahead of UTC in July and one in January, so both sides of daylight saving
  // are seen; tzset makes the C library take up the changed TZ.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto utc = EncodeDateTime(2024, 7, 1, 12, 0, 0);
  auto local = UtcToLocal(utc);
  EXPECT_NEAR((local - utc) * 24.0, 2.0, 1e-9);
  EXPECT_NEAR(LocalToUtc(local), utc, 1e-9);
  auto winter = EncodeDateTime(2024, 1, 1, 12, 0, 0);
  EXPECT_NEAR((UtcToLocal(winter) - winter) * 24.0, 1.0, 1e-9);
  unsetenv("TZ");
  tzset();
}
