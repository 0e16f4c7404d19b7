/*
 * Builds guide tables as raw section bytes from plain values, so that a test can state its input
 * in readable form. The descriptor builders return finished descriptors with tag and length, which
 * a caller strings together and passes in as the descriptors of an event or content entry. The
 * table builders lay out only the body and leave the section header and checksum to
 * BuildLongSection. Numbers go out high byte first through Put16 and Put32, DVB times as BCD.
 * Length fields are narrowed by casts, so callers must keep texts and descriptor lists within
 * their field's range.
 */
#pragma once
// Guide tables for the EPG parsers' tests: DVB EIT, ATSC MGT/VCT/EIT/ETT and
// Premiere content information sections, with the descriptors they carry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/PmtSections.h"
#include "testing/TsBuilder.h"

namespace guide_test {

using pmt_test::Bytes;
using pmt_test::Desc;
using pmt_test::Join;

inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v >> 16));
  Put16(b, uint16_t(v));
}
inline void PutText(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }
// Writes exactly three bytes: a shorter code is filled up with zeros, a longer one is cut.
inline void PutLang(Bytes& b, std::string_view language) {
  for (size_t i = 0; i < 3; ++i) b.push_back(i < language.size() ? uint8_t(language[i]) : 0);
}
// Packs two decimal digits into a byte, 45 becoming 0x45; v must lie between 0 and 99.
inline uint8_t Bcd(int v) { return uint8_t(v / 10 << 4 | v % 10); }

// ---- DVB ----------------------------------------------------------------------

inline Bytes ShortEvent(std::string_view language, std::string_view name, std::string_view text = {}) {
  Bytes body;
  PutLang(body, language);
  body.push_back(uint8_t(name.size()));
  PutText(body, name);
  body.push_back(uint8_t(text.size()));
  PutText(body, text);
  return Desc(0x4D, body);
}

inline Bytes ExtendedEvent(uint8_t number, uint8_t last, std::string_view language, std::string_view text,
                           const std::vector<std::pair<std::string, std::string>>& items = {}) {
  // The items are collected first because their total length is written in front of them.
  Bytes itemBytes;
  for (const auto& [d, t] : items) {
    itemBytes.push_back(uint8_t(d.size()));
    PutText(itemBytes, d);
    itemBytes.push_back(uint8_t(t.size()));
    PutText(itemBytes, t);
  }
  // Number and last number share one byte, so each must be below 16: part 1 of a last number 1
  // gives 0x11.
  Bytes body{uint8_t(number << 4 | last)};
  PutLang(body, language);
  body.push_back(uint8_t(itemBytes.size()));
  body.insert(body.end(), itemBytes.begin(), itemBytes.end());
  body.push_back(uint8_t(text.size()));
  PutText(body, text);
  return Desc(0x4E, body);
}

// priv follows the type byte as it is, so type-specific fields have to be in it already.
inline Bytes Linkage(uint16_t tsid, uint16_t onid, uint16_t sid, uint8_t type, std::string_view priv = {}) {
  Bytes body;
  Put16(body, tsid);
  Put16(body, onid);
  Put16(body, sid);
  body.push_back(type);
  PutText(body, priv);
  return Desc(0x4A, body);
}

// Start as MJD and h:m:s (UTC); duration in seconds (below a day).
struct Event {
  uint16_t id = 1;
  uint16_t mjd = 0;
  int hour = 0, minute = 0, second = 0;
  int duration = 3600;
  uint8_t running = 1;
  Bytes descriptors{};
};

// One section of the table. lastSection also serves as the last section of the segment, and
// tableId as the last table id, so the table is described as ending with this table id.
inline Bytes Eit(uint8_t tableId, uint16_t sid, uint8_t version, uint16_t tsid, uint16_t onid,
                 const std::vector<Event>& events, uint8_t sectionNumber = 0, uint8_t lastSection = 0) {
  Bytes body;
  Put16(body, tsid);
  Put16(body, onid);
  body.push_back(lastSection);
  body.push_back(tableId);
  for (const Event& e : events) {
    Put16(body, e.id);
    Put16(body, e.mjd);
    body.insert(body.end(), {Bcd(e.hour), Bcd(e.minute), Bcd(e.second)});
    // Each part is taken in its own unit: 5400 seconds give 0x01, 0x30, 0x00.
    body.insert(body.end(), {Bcd(e.duration / 3600), Bcd(e.duration / 60 % 60), Bcd(e.duration % 60)});
    // The running status takes the top three bits and the descriptor length the low twelve. The
    // bit between them stays 0, which marks the event as not scrambled.
    Put16(body, uint16_t(e.running << 13 | e.descriptors.size()));
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return testing_support::BuildLongSection({.tableId = tableId, .extension = sid, .version = version,
                                            .sectionNumber = sectionNumber, .lastSectionNumber = lastSection,
                                            .body = body});
}

// ---- ATSC ---------------------------------------------------------------------

// One string in one segment, uncompressed, mode 0.
inline Bytes MultipleString(std::string_view text, std::string_view language = "eng") {
  Bytes b{1};
  PutLang(b, language);
  // One segment, no compression, mode 0, and the number of text bytes.
  b.insert(b.end(), {1, 0, 0, uint8_t(text.size())});
  PutText(b, text);
  return b;
}

// Lists which PID carries which table type. The one version goes into the section header and into
// each entry, so entries can't differ in version.
inline Bytes Mgt(const std::vector<std::pair<uint16_t, uint16_t>>& typeAndPid, uint8_t version = 0) {
  Bytes body{0, uint8_t(typeAndPid.size() >> 8), uint8_t(typeAndPid.size())};
  for (auto [type, pid] : typeAndPid) {
    Put16(body, type);
    // The PID has 13 bits; the three reserved bits above it are set.
    Put16(body, uint16_t(0xE000 | pid));
    body.push_back(uint8_t(0xE0 | version));
    // A fixed table size, not derived from any real table.
    Put32(body, 100);
    Put16(body, 0xF000);
  }
  Put16(body, 0xF000);
  return testing_support::BuildLongSection({.tableId = 0xC7, .extension = 0, .version = version, .body = body});
}

struct VirtualChannel {
  std::string name;
  uint16_t major = 0, minor = 0;
  uint16_t program = 0;
  uint16_t source = 0;
};

inline Bytes Vct(uint16_t tsid, const std::vector<VirtualChannel>& channels, uint8_t tableId = 0xC8) {
  Bytes body{0, uint8_t(channels.size())};
  for (const VirtualChannel& c : channels) {
    // Seven 16-bit characters: a shorter name is padded with zeros, a longer one loses its end.
    for (size_t i = 0; i < 7; ++i) Put16(body, i < c.name.size() ? uint8_t(c.name[i]) : 0);
    // Four reserved bits, then ten each for major and minor number: channel 7.1 gives 0xF01C01.
    const uint32_t numbers = 0xF00000u | uint32_t(c.major) << 10 | c.minor;
    body.insert(body.end(), {uint8_t(numbers >> 16), uint8_t(numbers >> 8), uint8_t(numbers)});
    body.push_back(0x04);  // 8-VSB
    Put32(body, 0);
    Put16(body, tsid);
    Put16(body, c.program);
    Put16(body, 0x0DC2);  // ETM 0, not hidden, service type 2 (digital TV)
    Put16(body, c.source);
    // Six reserved bits and a descriptor length of 0; the same value after the loop closes the
    // table's own descriptor list.
    Put16(body, 0xFC00);
  }
  Put16(body, 0xFC00);
  return testing_support::BuildLongSection({.tableId = tableId, .extension = tsid, .body = body});
}

struct AtscEvent {
  uint16_t id = 1;
  uint32_t gpsStart = 0;
  uint32_t seconds = 1800;
  std::string title;
};

inline Bytes AtscEit(uint16_t source, const std::vector<AtscEvent>& events, uint8_t version = 0) {
  Bytes body{0, uint8_t(events.size())};
  for (const AtscEvent& e : events) {
    Put16(body, uint16_t(0xC000 | e.id));
    Put32(body, e.gpsStart);
    // Reserved bits, ETM location 0 and a 20-bit length: 1800 seconds give 0xC0, 0x07, 0x08.
    body.insert(body.end(), {uint8_t(0xC0 | e.seconds >> 16), uint8_t(e.seconds >> 8), uint8_t(e.seconds)});
    // An empty title is written as length 0 with no string structure at all.
    const Bytes title = e.title.empty() ? Bytes{} : MultipleString(e.title);
    body.push_back(uint8_t(title.size()));
    body.insert(body.end(), title.begin(), title.end());
    Put16(body, 0xF000);
  }
  return testing_support::BuildLongSection({.tableId = 0xCB, .extension = source, .version = version, .body = body});
}

inline Bytes Ett(uint16_t source, uint16_t eventId, std::string_view text) {
  Bytes body{0};
  // The message id joins the source, the event id shifted left by two, and 2 in the low bits for
  // an event's text: source 1 and event 3 give 0x0001000E.
  Put32(body, uint32_t(source) << 16 | uint32_t(eventId) << 2 | 2);
  const Bytes s = MultipleString(text);
  body.insert(body.end(), s.begin(), s.end());
  return testing_support::BuildLongSection({.tableId = 0xCC, .extension = 0, .body = body});
}

// ---- Premiere -----------------------------------------------------------------

struct Showing {
  uint16_t mjd = 0;
  std::vector<std::array<int, 3>> times;  // h, m, s
};

inline Bytes Transmission(uint16_t tsid, uint16_t onid, uint16_t sid, const std::vector<Showing>& days) {
  Bytes body;
  Put16(body, tsid);
  Put16(body, onid);
  Put16(body, sid);
  for (const Showing& d : days) {
    Put16(body, d.mjd);
    // Counts bytes, not times: two times give 6. The byte has room for 85 times a day.
    body.push_back(uint8_t(d.times.size() * 3));
    for (auto [h, m, s] : d.times) body.insert(body.end(), {Bcd(h), Bcd(m), Bcd(s)});
  }
  return Desc(0xF2, body);
}

// The descriptors are expected ready-made and end to end, for instance from ShortEvent and
// Transmission; their total must fit the 12-bit length below.
inline Bytes ContentInformation(uint32_t contentId, int durationSeconds, const Bytes& descriptors,
                                uint8_t version = 0) {
  Bytes body;
  Put32(body, contentId);
  body.insert(body.end(),
              {Bcd(durationSeconds / 3600), Bcd(durationSeconds / 60 % 60), Bcd(durationSeconds % 60)});
  Put16(body, uint16_t(0xF000 | descriptors.size()));
  body.insert(body.end(), descriptors.begin(), descriptors.end());
  return testing_support::BuildLongSection({.tableId = 0xA0, .extension = 0, .version = version, .body = body});
}

}  // namespace guide_test
