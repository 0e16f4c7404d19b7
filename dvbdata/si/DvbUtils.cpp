/*
 * Turns broadcast BCD, MJD and GPS time values into numbers, records and TDateTime days. Pointer
 * forms decode the raw bytes and go on through the record forms; a date or time out of range ends
 * as 0, which is also what midnight gives.
 */
#include "dvbdata/si/DvbUtils.h"

#include <cmath>

namespace dvb {

uint32_t BcdToInt(uint32_t bcd) {
  if (bcd < 0x100) return (bcd >> 4) * 10 + (bcd & 0xF);  // one byte: every field of a time
  uint32_t result = 0;
  for (int shift = 28; shift >= 0; shift -= 4) result = result * 10 + ((bcd >> shift) & 0xF);
  return result;
}

TDvbTime BcdTimeToRec(const uint8_t* p) {
  return TDvbTime{uint16_t(BcdToInt(p[0])), uint16_t(BcdToInt(p[1])), uint16_t(BcdToInt(p[2]))};
}

rtl::TDateTime BcdTimeToDateTime(const uint8_t* p) {
  TDvbTime t = BcdTimeToRec(p);
  // Nibbles above 9 are not refused earlier: 0xFF decodes to 165 and is caught here.
  if (t.Hour >= 24 || t.Minute >= 60 || t.Second >= 60) return 0;
  return TimeRecToDateTime(t);
}

rtl::TDateTime TimeRecToDateTime(const TDvbTime& t) {
  return (t.Hour * 3600.0 + t.Minute * 60.0 + t.Second) / rtl::SecsPerDay;
}

TDvbDate MjdToDateRec(uint16_t mjd) {
  const double m = mjd;
  const double y1 = std::trunc((m - 15078.2) / 365.25);
  const double m1 = std::trunc((m - 14956.1 - std::trunc(y1 * 365.25)) / 30.6001);
  const int day = int(m - 14956 - std::trunc(y1 * 365.25) - std::trunc(m1 * 30.6001));
  // Months 14 and 15 are January and February of the next year: 51544 gives y1 = 99, m1 = 14 and
  // day 1, so 2000-01-01.
  const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
  return TDvbDate{day, int(m1) - 1 - 12 * k, int(y1) + k + 1900};
}

TDvbDate MjdToDateRec(const uint8_t* p) { return MjdToDateRec(ReadBE16(p)); }

rtl::TDateTime DateRecToDateTime(const TDvbDate& d) {
  rtl::TDateTime t = 0;
  return rtl::TryEncodeDate(d.Year, d.Month, d.Day, t) ? t : 0;
}

rtl::TDateTime GpsSecondsToDateTime(int32_t seconds) {
  constexpr rtl::TDateTime GpsEpoch = 29226.0;  // 1980-01-06 00:00
  return seconds / rtl::SecsPerDay + GpsEpoch;
}

}  // namespace dvb
