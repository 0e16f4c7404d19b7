#pragma once
#include <vector>

#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// One broadcast day of a Premiere event and all its start times that day.
struct TPremiereContentTransmitionItem {
  int32_t Day = 0;
  int32_t Month = 0;
  int32_t Year = 0;
  std::vector<TDvbTime> StartTimes;
  int32_t Count = 0;
};

// 0xF2: where and when a Premiere event is shown.
class TPremiereContentTransmissionDescriptor : public TBaseDescriptor {
public:
  uint16_t TransportStreamId = 0;
  uint16_t OriginalNetworkId = 0;
  uint16_t ServiceId = 0;
  std::vector<TPremiereContentTransmitionItem> Items;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
