#pragma once
// Small pure helpers every SI decoder uses: big-endian reads, bit fields, BCD
// and MJD dates and times, GPS seconds. No state; safe on any thread.
// The pointer forms read exactly the bytes they name; callers check bounds.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/DateTime.h"

namespace dvb {

struct TDvbDate {
  int32_t Day = 0;
  int32_t Month = 0;
  int32_t Year = 0;
};

struct TDvbTime {
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
};

inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Bits counted from the most significant bit. Shift counts are taken mod 32 so
// that a width of 32 yields the whole word (and nothing is an undefined shift).
inline uint32_t GetBits32(const uint8_t* p, unsigned offset, unsigned width) {
  return (ReadBE32(p) >> ((32u - offset - width) & 31u)) & (0xFFFFFFFFu >> ((32u - width) & 31u));
}
inline uint16_t GetBits16(const uint8_t* p, unsigned offset, unsigned width) {
  uint32_t v = ReadBE16(p);
  return uint16_t((v >> ((16u - offset - width) & 31u)) & (0xFFFFu >> ((16u - width) & 31u)));
}
inline uint8_t GetBits8(const uint8_t* p, unsigned offset, unsigned width) {
  uint32_t v = p[0];
  return uint8_t((v >> ((8u - offset - width) & 31u)) & (0xFFu >> ((8u - width) & 31u)));
}

// Eight BCD digits, low nibble = units.
uint32_t BcdToInt(uint32_t bcd);
// Three BCD bytes hh mm ss: time of day, or 0 when a field is out of range.
rtl::TDateTime BcdTimeToDateTime(const uint8_t* p);
TDvbTime BcdTimeToRec(const uint8_t* p);
rtl::TDateTime TimeRecToDateTime(const TDvbTime& t);
// A 16-bit big-endian Modified Julian Date (EN 300 468 Annex C).
TDvbDate MjdToDateRec(const uint8_t* p);
TDvbDate MjdToDateRec(uint16_t mjd);
// The date at midnight, or 0 when it is no valid date.
rtl::TDateTime DateRecToDateTime(const TDvbDate& d);
// Seconds since 1980-01-06 00:00 (ATSC system time); no leap-second correction.
rtl::TDateTime GpsSecondsToDateTime(int32_t seconds);
inline uint8_t ClampRunningStatus(uint8_t status) { return status > 5 ? 5 : status; }

// Offset of a 188-byte TS packet's payload, or 0 when it has none or its
// adaptation field is longer than maxAdaptation (the callers' limits differ).
inline size_t TsPayloadOffset(const uint8_t* packet, uint8_t maxAdaptation) {
  switch (packet[3] >> 4 & 3) {
    case 1: return 4;
    case 3: return packet[4] > maxAdaptation ? 0 : 5 + size_t(packet[4]);
    default: return 0;
  }
}

}  // namespace dvb
