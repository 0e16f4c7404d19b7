#pragma once
// The service information of a demo multiplex, section by section, written
// with the shared section builders (CRC included).
#include <cstdint>
#include <string>
#include <vector>

#include "sim/broadcast/app/Lineup.h"

namespace broadcast {

using Bytes = std::vector<uint8_t>;

// Table ids and PIDs the tables travel on.
constexpr uint16_t kPatPid = 0x0000, kCatPid = 0x0001, kNitPid = 0x0010, kSdtPid = 0x0011, kEitPid = 0x0012,
                   kTdtPid = 0x0014;

struct Event {
  uint16_t id;
  int64_t start;     // Unix seconds
  int duration;      // seconds
  std::string title, text, extended;  // UTF-8
};

// A day of events for a service, from midnight (UTC) of the demo day.
std::vector<Event> DemoEvents(const Service& service);
// The event running at `utc` (the demo day has no gaps).
size_t EventAt(const std::vector<Event>& events, int64_t utc);

// DVB text: plain ASCII as it is, anything else behind the marker of the
// ISO 8859 table `codePage` (28591 when zero).
Bytes DvbText(const std::string& utf8, int codePage = 0);

Bytes Pat(const Multiplex& mux);
// ATSC marks AC-3 with its own stream type and no DVB descriptor.
Bytes Pmt(const Service& service, bool atsc = false);
Bytes Cat();  // the EMM system of the scrambled service
Bytes Nit(const Multiplex& mux);  // the network of `mux` with every multiplex in it
Bytes Sdt(const Multiplex& mux, bool actual);
// EIT present/following: section 0 the event at `utc`, section 1 the next.
std::vector<Bytes> EitPresentFollowing(const Multiplex& mux, const Service& service, int64_t utc);
// EIT schedule (actual): three-hour segments, one section per event.
std::vector<Bytes> EitSchedule(const Multiplex& mux, const Service& service);
Bytes Tdt(int64_t utc);
Bytes Tot(int64_t utc);

}  // namespace broadcast
