/*
 * Decodes a service's identity and then its broadcast days, each a date with a list of start
 * times.
 */
#include "dvbdata/si/descriptors/PremiereContentTransmissionDescriptor.h"

namespace dvb {

void TPremiereContentTransmissionDescriptor::ParseBody(rtl::ByteReader& r) {
  TransportStreamId = r.u16be();
  OriginalNetworkId = r.u16be();
  ServiceId = r.u16be();
  while (r.remaining() >= 3) {
    TDvbDate date = MjdToDateRec(r.u16be());
    TPremiereContentTransmitionItem item{date.Day, date.Month, date.Year, {}, 0};
    // The length counts bytes, three per start time: 7 gives two times and the odd byte is
    // dropped.
    rtl::ByteReader times = r.sub(r.u8());
    while (times.remaining() >= 3) item.StartTimes.push_back(BcdTimeToRec(times.bytes(3).data()));
    item.Count = int32_t(item.StartTimes.size());
    Items.push_back(std::move(item));
  }
}

}  // namespace dvb
