/*
 * Decodes DVB event sections in two stages. Parse reads just the header fields, and the first
 * EventCount or GetEvent call builds the events from the stored copy. Their descriptors share the
 * section's arena.
 */
#include "dvbdata/si/sections/EventInformationSection.h"

#include <algorithm>

#include "dvbdata/si/DvbUtils.h"

namespace dvb {

void TDvbEvent::Parse(rtl::ByteReader& r, TDescriptorArena* arena) {
  EventId = r.u16be();
  auto start = r.bytes(5);
  auto duration = r.bytes(3);
  const uint16_t flagsAndLength = r.u16be();
  if (!r.ok()) return;
  // The first two bytes are the day and the next three the BCD time. MJD 51544 becomes day 36526,
  // 1 January 2000.
  Start = BcdTimeToDateTime(start.data() + 2) + ReadBE16(start.data()) - 15018;  // MJD 15018 = TDateTime 0
  Duration = BcdTimeToDateTime(duration.data());
  RunningStatus = ClampRunningStatus(uint8_t(flagsAndLength >> 13));
  // A set bit means scrambled, so the flag is inverted.
  FreeCA = (flagsAndLength & 0x1000) == 0;
  const size_t loopLength = flagsAndLength & 0x0FFF;
  Size = int32_t(loopLength + 12);
  ReadDescriptors(r, loopLength, arena);
}

void TEventInformationSection::Parse(const uint8_t* data, size_t size) {
  // Must precede ParseLongForm, which then rejects only short forms; CrcValid still records the
  // real result.
  CheckCrc = false;
  if (!ParseLongForm(data, size)) return;
  Actual = TableId == 0x4E || (TableId >= 0x50 && TableId <= 0x5F);
  rtl::ByteReader r(Data.data(), Data.size());
  r.seek(8);
  TransportStreamId = r.u16be();
  OriginalNetworkId = r.u16be();
  SegmentLastSectionNumber = r.u8();
  LastTableId = r.u8();
}

void TEventInformationSection::ParseEvents() {
  // Set before any return, so an empty section is not parsed again on every call.
  ItemsParsed = true;
  events_.reset();
  eventCount_ = 0;
  if (!CrcOk) return;
  const rtl::ByteReader loop = Payload(14);
  // Count first, the way the loop below steps, so the events take one allocation.
  size_t count = 0;
  for (size_t at = 0, left = loop.remaining(); left >= 12; ++count) {  // a tail too short for a header is dropped
    // The length sits at offset 10 of the 12-byte header. With 18 bytes left, a length of 50 is
    // cut to 6 and ends the count.
    const size_t length = ReadBE16(loop.current() + at + 10) & 0x0FFF;
    const size_t step = 12 + std::min(length, left - 12);
    at += step;
    left -= step;
  }
  if (count == 0) return;
  events_ = std::make_unique<TDvbEvent[]>(count);
  rtl::ByteReader r = loop;
  for (; eventCount_ < count && r.remaining() >= 12; ++eventCount_) events_[eventCount_].Parse(r, &arena_);
}

int TEventInformationSection::EventCount() {
  if (!ItemsParsed) ParseEvents();
  return int(eventCount_);
}

TDvbEvent* TEventInformationSection::GetEvent(int index) {
  if (!ItemsParsed) ParseEvents();
  return index >= 0 && size_t(index) < eventCount_ ? &events_[size_t(index)] : nullptr;
}

}  // namespace dvb
