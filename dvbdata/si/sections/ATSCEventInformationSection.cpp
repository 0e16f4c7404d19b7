/*
 * Turns an ATSC event section into event objects that own their titles and descriptors. The
 * section checks the header first, then lets each event advance one shared reader past its own
 * entry.
 */
#include "dvbdata/si/sections/ATSCEventInformationSection.h"

#include "dvbdata/si/DvbUtils.h"

namespace dvb {

void TATSCEvent::Clear() {
  Duration = 0;
  EtmLocation = 0;
  EventId = 0;
  Start = 0;
  Title.Clear();
  Size = 0;
  Items.clear();
}

void TATSCEvent::Parse(rtl::ByteReader& r) {
  // ReadDescriptors appends and an empty title assigns nothing, so old contents must go first.
  Clear();
  EventId = r.u16be() & 0x3FFF;
  Start = GpsSecondsToDateTime(int32_t(r.u32be()));
  const uint32_t etmAndLength = r.u24be();
  // Bits 20 and 21 are the location and the low 20 bits are seconds: 0x100E10 gives 1 and 3600.
  EtmLocation = (etmAndLength >> 20) & 0x03;
  Duration = (etmAndLength & 0xFFFFF) / rtl::SecsPerDay;
  const size_t titleLength = r.u8();
  rtl::ByteReader title = r.sub(titleLength);
  if (titleLength > 0) Title = TMultipleString(title);
  const size_t descriptorsLength = r.u16be() & 0x0FFF;
  Size = int32_t(titleLength + 10 + descriptorsLength + 2);
  ReadDescriptors(r, descriptorsLength);
}

void TATSCEventInformationSection::Parse(const uint8_t* data, size_t size) {
  if (!ParseLongForm(data, size)) return;
  rtl::ByteReader r = Payload(8);
  ProtocolVersion = r.u8();
  const int count = r.u8();
  // 12 bytes is the smallest entry, with an empty title and no descriptors.
  for (int i = 0; i < count && r.remaining() >= 12; ++i) {
    auto event = std::make_unique<TATSCEvent>();
    event->Parse(r);
    events_.push_back(std::move(event));
  }
}

TATSCEvent* TATSCEventInformationSection::GetEvent(int index) const {
  return index >= 0 && index < int(events_.size()) ? events_[size_t(index)].get() : nullptr;
}

}  // namespace dvb
