#pragma once
#include <string>

#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// 0xF1: Premiere's parental rating with its control times.
class TPremiereParentalInformationDescriptor : public TBaseDescriptor {
public:
  uint8_t Rating = 0;
  std::string ControlTime1;  // "hh:mm:ss"
  std::string ControlTime2;
  std::string ParentalText;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
