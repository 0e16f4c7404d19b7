#include "dvbdata/si/sections/EventInformationSection.h"

#include "dvbdata/si/DvbUtils.h"

namespace dvb {

void TDvbEvent::Parse(rtl::ByteReader& r) {
  EventId = r.u16be();
  auto start = r.bytes(5);
  auto duration = r.bytes(3);
  const uint16_t flagsAndLength = r.u16be();
  if (!r.ok()) return;
  Start = BcdTimeToDateTime(start.data() + 2) + ReadBE16(start.data()) - 15018;  // MJD 15018 = TDateTime 0
  Duration = BcdTimeToDateTime(duration.data());
  RunningStatus = ClampRunningStatus(uint8_t(flagsAndLength >> 13));
  FreeCA = (flagsAndLength & 0x1000) == 0;
  const size_t loopLength = flagsAndLength & 0x0FFF;
  Size = int32_t(loopLength + 12);
  ReadDescriptors(r, loopLength);
}

void TEventInformationSection::Parse(const uint8_t* data, size_t size) {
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
  ItemsParsed = true;
  events_.clear();
  if (!CrcOk) return;
  rtl::ByteReader r = Payload(14);
  while (r.remaining() >= 12) {  // a tail too short for an event header is dropped
    auto event = std::make_unique<TDvbEvent>();
    event->Parse(r);
    events_.push_back(std::move(event));
  }
}

int TEventInformationSection::EventCount() {
  if (!ItemsParsed) ParseEvents();
  return int(events_.size());
}

TDvbEvent* TEventInformationSection::GetEvent(int index) {
  if (!ItemsParsed) ParseEvents();
  return index >= 0 && index < int(events_.size()) ? events_[size_t(index)].get() : nullptr;
}

}  // namespace dvb
