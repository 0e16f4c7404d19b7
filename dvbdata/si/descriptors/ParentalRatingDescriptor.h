#pragma once
#include <string>
#include <vector>

#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

struct TParentalRatingItem {
  std::string CountryCode;  // up to 3 characters
  uint8_t Rating = 0;
};

// 0x55: minimum ages per country.
class TParentalRatingDescriptor : public TBaseDescriptor {
public:
  std::vector<TParentalRatingItem> Items;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
