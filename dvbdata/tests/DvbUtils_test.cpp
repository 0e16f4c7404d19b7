/*
 * Checks the helpers that read binary fields: big-endian words, bit fields, BCD numbers and times,
 * and dates counted in days or seconds. Results that are dates or times are fractions of days, so
 * the tests scale by 86400 to compare seconds. Invalid input yields 0 rather than an error.
 */
#include "dvbdata/si/DvbUtils.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dvb;

TEST(DvbUtils, BigEndianReads) {
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(ReadBE16(b), 0x1234);
  EXPECT_EQ(ReadBE32(b), 0x12345678u);
}

TEST(DvbUtils, BitFieldsIncludingFullWidth) {
  const uint8_t b[] = {0xB5, 0x3C, 0xF0, 0x0F};  // 1011 0101 0011 1100 ...
  struct Case { unsigned offset, width; uint32_t bits8, bits16, bits32; };
  // Offsets count from the highest bit of the first byte: offset 1, width 3 takes 011 from 1011
  // 0101, which is 3.
  const Case cases[] = {
      {0, 1, 1, 1, 1},
      {1, 3, 0x3, 0x3, 0x3},
      {4, 4, 0x5, 0x5, 0x5},
      {0, 8, 0xB5, 0xB5, 0xB5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetBits8(b, c.offset, c.width), c.bits8) << c.offset << "," << c.width;
    EXPECT_EQ(GetBits16(b, c.offset, c.width), c.bits16) << c.offset << "," << c.width;
    EXPECT_EQ(GetBits32(b, c.offset, c.width), c.bits32) << c.offset << "," << c.width;
  }
  EXPECT_EQ(GetBits16(b, 4, 12), 0x53C);
  EXPECT_EQ(GetBits16(b, 0, 16), 0xB53C);
  // Dropping the top three bits of 0xB53C leaves 0x153C.
  EXPECT_EQ(GetBits32(b, 3, 13), 0x153Cu);
  EXPECT_EQ(GetBits32(b, 0, 32), 0xB53CF00Fu);  // width 32 is the whole word, not a shift by 32
  EXPECT_EQ(GetBits32(b, 28, 4), 0xFu);
}

TEST(DvbUtils, Bcd) {
  EXPECT_EQ(BcdToInt(0x12345678), 12345678u);
  EXPECT_EQ(BcdToInt(0x59), 59u);
  const uint8_t t[] = {0x23, 0x59, 0x58};
  TDvbTime r = BcdTimeToRec(t);
  EXPECT_EQ(r.Hour, 23);
  EXPECT_EQ(r.Minute, 59);
  EXPECT_EQ(r.Second, 58);
}

TEST(DvbUtils, BcdTimeToDateTime) {
  struct Case { uint8_t b[3]; double seconds; };
  // An invalid time gives the same 0 as midnight, so the result alone cannot tell them apart.
  const Case cases[] = {
      {{0x00, 0x00, 0x00}, 0},
      {{0x23, 0x59, 0x59}, 86399},
      {{0x12, 0x30, 0x15}, 12 * 3600 + 30 * 60 + 15},
      {{0x25, 0x00, 0x00}, 0},  // hours out of range
      {{0x10, 0x60, 0x00}, 0},
      {{0x10, 0x00, 0x60}, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(BcdTimeToDateTime(c.b) * 86400.0, c.seconds, 1e-6);
  EXPECT_NEAR(TimeRecToDateTime(TDvbTime{1, 2, 3}) * 86400.0, 3723.0, 1e-6);
}

TEST(DvbUtils, MjdToDate) {
  struct Case { uint16_t mjd; int year, month, day; };
  // The days sit where calendar arithmetic slips: a leap day, both sides of a year's end, and 1
  // March 1900, where the usual MJD formula starts to hold.
  const Case cases[] = {
      {0xC079, 1993, 10, 13},  // the worked example of the MJD annex
      {51544, 2000, 1, 1},
      {51603, 2000, 2, 29},
      {60675, 2024, 12, 31},
      {60676, 2025, 1, 1},
      {15079, 1900, 3, 1},
  };
  for (const Case& c : cases) {
    const uint8_t b[] = {uint8_t(c.mjd >> 8), uint8_t(c.mjd)};
    TDvbDate d = MjdToDateRec(b);
    EXPECT_EQ(d.Year, c.year) << c.mjd;
    EXPECT_EQ(d.Month, c.month) << c.mjd;
    EXPECT_EQ(d.Day, c.day) << c.mjd;
    EXPECT_DOUBLE_EQ(DateRecToDateTime(d), rtl::EncodeDate(c.year, c.month, c.day));
  }
  // The fields are ordered day, month, year, so this is 31 February.
  EXPECT_EQ(DateRecToDateTime(TDvbDate{31, 2, 2020}), 0.0);
  EXPECT_EQ(DateRecToDateTime(TDvbDate{0, 0, 0}), 0.0);
}

TEST(DvbUtils, GpsSecondsAndRunningStatus) {
  EXPECT_DOUBLE_EQ(GpsSecondsToDateTime(0), rtl::EncodeDate(1980, 1, 6));
  // 90000 seconds are one day and one hour past the GPS epoch, hence the 1/24.
  EXPECT_DOUBLE_EQ(GpsSecondsToDateTime(86400 + 3600), rtl::EncodeDate(1980, 1, 7) + 1.0 / 24);
  EXPECT_DOUBLE_EQ(GpsSecondsToDateTime(-86400), rtl::EncodeDate(1980, 1, 5));
  EXPECT_EQ(ClampRunningStatus(4), 4);
  EXPECT_EQ(ClampRunningStatus(5), 5);
  // Values above 5 are cut to 5.
  EXPECT_EQ(ClampRunningStatus(7), 5);
}
