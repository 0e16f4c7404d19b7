#pragma once
#include <string>

#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// 0xF0: how to order a Premiere pay-per-view event.
class TPremiereContentOrderDescriptor : public TBaseDescriptor {
public:
  std::string OrderNumber;
  std::string OrderPrice;
  std::string OrderPhone;
  std::string OrderSms;
  std::string OrderUrl;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
