#pragma once
#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// 0x5F: whose private descriptors follow.
class TPrivateDataSpecifierDescriptor : public TBaseDescriptor {
public:
  uint32_t Specifier = 0;

protected:
  void ParseBody(rtl::ByteReader& body) override { Specifier = body.u32be(); }
};

}  // namespace dvb
