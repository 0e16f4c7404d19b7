#pragma once
// The date-time resource: date_time to the CAM when it asks, and again every
// response interval it asked for, from the date-time thread. The routine
// dt_on_message is declared in HostResources.h.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/DateTime.h"

enum : uint32_t {
  DT_TAG_DATE_TIME_ENQ = 0x9F8440,
  DT_TAG_DATE_TIME = 0x9F8441,
};

constexpr size_t DT_SESSIONS = 64;
constexpr uint32_t DT_TICK_MS = 100;

// Modified Julian Date of a day (EN 300 468 Annex C).
uint16_t dt_mjd(int year, int month, int day);
// 9F 84 41 07, the MJD (high first), hour, minute and second as BCD, and a
// local offset of 00 00.
std::array<uint8_t, 11> dt_date_time_apdu(rtl::TDateTime utc);

uint8_t dt_get_interval();  // of the CAM's last date_time_enq, in seconds
// One step of the date-time thread: ms more for every session with an
// interval; those whose interval has passed get a date_time.
void dt_tick(uint32_t ms);
void dt_task();  // the date-time thread: dt_tick every 100 ms until dt_exit
