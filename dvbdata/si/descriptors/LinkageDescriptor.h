#pragma once
#include <vector>

#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// 0x4A: a link to another service, with the mobile hand-over fields of type 8.
class TLinkageDescriptor : public TBaseDescriptor {
public:
  uint16_t TransportStreamId = 0;
  uint16_t OriginalNetworkId = 0;
  uint16_t ServiceId = 0;
  uint8_t LinkageType = 0;
  uint8_t HandOverType = 0;
  uint8_t OriginType = 0;
  uint16_t NetworkId = 0;
  uint16_t InitialServiceId = 0;
  std::vector<uint8_t> PrivateData;
  int PrivateDataLength = 0;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
