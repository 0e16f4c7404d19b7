/*
 * Writes the broadcast tables of the demo multiplex field by field, most significant byte first,
 * and wraps each body as a section. The guide entries and their extended texts draw on the same
 * three-hour slot, so each text belongs to a listed event. The master table builds the others
 * again just to measure them, so it needs the same multiplex as the sections that are sent.
 * Nothing is cached between calls.
 */
#include "sim/broadcast/app/AtscTables.h"

#include <string>

#include "platform/rtl/ByteWriter.h"
#include "testing/TsBuilder.h"

namespace broadcast {

namespace {

using testing_support::BuildLongSection;

constexpr int64_t kSlot = 3 * 3600;

// The events of the EIT-0 slot: those of the demo day that start in it.
std::vector<Event> SlotEvents(const Service& s) {
  // Rounds down to a UTC multiple of three hours: 13:20 gives 12:00, and an event starting at
  // exactly 15:00 belongs to the next slot.
  const int64_t from = kDemoTime - kDemoTime % kSlot;
  std::vector<Event> out;
  for (const Event& e : DemoEvents(s))
    if (e.start >= from && e.start < from + kSlot) out.push_back(e);
  return out;
}

// A multiple string structure with one uncompressed string.
void MultipleString(rtl::ByteWriter& w, const std::string& text, const char* language = "eng") {
  w.u8(1);
  w.bytes(std::string_view(language, 3));
  w.u8(1);
  w.u8(0);  // no compression
  w.u8(0);  // mode: ISO 8859-1 (ASCII here)
  // The length field is one byte, so the text may have at most 255 bytes.
  w.u8(uint8_t(text.size()));
  w.bytes(text);
}

uint32_t Gps(int64_t utc) { return uint32_t(utc - kGpsEpoch + kGpsUtcOffset); }

// Source 0x0101 with event 5 gives 0x01010016; the event id must fit 14 bits or it would run into
// the source id.
uint32_t EtmId(const Service& s, uint16_t eventId) { return uint32_t(SourceId(s)) << 16 | uint32_t(eventId) << 2 | 2; }

Bytes Section(uint8_t tableId, uint16_t extension, Bytes body) {
  return BuildLongSection({.tableId = tableId, .extension = extension, .body = std::move(body)});
}

}  // namespace

std::vector<Bytes> AtscEit(const Service& service) {
  rtl::ByteWriter w;
  const auto events = SlotEvents(service);
  w.u8(0);  // protocol_version
  w.u8(uint8_t(events.size()));
  for (const Event& e : events) {
    w.u16be(uint16_t(0xC000 | e.id));
    w.u32be(Gps(e.start));
    // The duration is in seconds in the low 20 bits: 5400 gives 0xD01518.
    w.u24be(uint32_t(0xC00000 | 1 << 20 | e.duration));  // ETM in the ETT PID
    rtl::ByteWriter title;
    MultipleString(title, e.title == "Spielfilm: Die Brücke" ? "Feature: The Bridge" : "News at " + std::to_string(e.id));
    const Bytes t = title.take();
    w.u8(uint8_t(t.size()));
    w.bytes(t);
    w.u16be(0xF000);  // no descriptors
  }
  return {Section(0xCB, SourceId(service), w.take())};
}

std::vector<Bytes> AtscEtt(const Service& service) {
  std::vector<Bytes> out;
  for (const Event& e : SlotEvents(service)) {
    rtl::ByteWriter w;
    w.u8(0);
    w.u32be(EtmId(service, e.id));
    MultipleString(w, "Event " + std::to_string(e.id) + " on " + service.name + ".");
    // All services share one PID, so the low bytes of source and event tell the subtables apart:
    // source 0x0101, event 5 gives 0x0105.
    out.push_back(Section(0xCC, uint16_t(SourceId(service) << 8 | (e.id & 0xFF)), w.take()));  // one subtable per event
  }
  return out;
}

Bytes Tvct(const Multiplex& mux) {
  rtl::ByteWriter w;
  w.u8(0);
  w.u8(uint8_t(mux.services.size()));
  for (size_t i = 0; i < mux.services.size(); ++i) {
    const Service& s = mux.services[i];
    // The name field is fixed at seven units: longer names are cut, shorter ones filled with
    // zeros.
    for (size_t k = 0; k < 7; ++k) w.u16be(k < s.name.size() ? uint16_t(uint8_t(s.name[k])) : 0);  // UTF-16, ASCII names
    const uint32_t minor = uint32_t(i + 1);
    // Major 2 and minor 1 pack into ten bits each, giving 0xF00801.
    w.u24be(0xF00000 | uint32_t(kAtscMajor) << 10 | minor);
    w.u8(0x04);  // 8-VSB
    w.u32be(0);  // carrier frequency: no longer used
    w.u16be(mux.transportStreamId);
    w.u16be(s.id);  // program number
    w.u16be(uint16_t(0x0DC0 | (s.radio ? 0x03 : 0x02)));  // no ETM, not hidden; ATSC TV or audio
    w.u16be(SourceId(s));
    w.u16be(0xFC00);  // no descriptors
  }
  w.u16be(0xFC00);
  return Section(0xC8, mux.transportStreamId, w.take());
}

Bytes Mgt(const Multiplex& mux) {
  struct Entry {
    uint16_t type, pid;
    size_t bytes;
  };
  size_t eit = 0, ett = 0;
  for (const Service& s : mux.services) {
    for (const Bytes& b : AtscEit(s)) eit += b.size();
    for (const Bytes& b : AtscEtt(s)) ett += b.size();
  }
  const Entry entries[] = {{0x0000, kPsipBasePid, Tvct(mux).size()}, {0x0100, kAtscEitPid, eit}, {0x0200, kAtscEttPid, ett}};
  rtl::ByteWriter w;
  w.u8(0);
  w.u16be(uint16_t(std::size(entries)));
  for (const Entry& e : entries) {
    w.u16be(e.type);
    w.u16be(uint16_t(0xE000 | e.pid));
    w.u8(0xE0);  // version 0
    w.u32be(uint32_t(e.bytes));
    w.u16be(0xF000);
  }
  w.u16be(0xF000);
  return Section(0xC7, 0, w.take());
}

Bytes Stt(int64_t utc) {
  rtl::ByteWriter w;
  w.u8(0);
  w.u32be(Gps(utc));
  // Gps() has already added this offset; sending it lets a receiver subtract it to get UTC.
  w.u8(kGpsUtcOffset);
  w.u16be(0x0000);  // no daylight saving
  return Section(0xCD, 0, w.take());
}

}  // namespace broadcast
