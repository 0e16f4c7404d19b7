#pragma once
#include <vector>

#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

struct TContentItem {
  uint8_t Content = 0;  // 0xC0 and above stored as 0xBF
  uint8_t Level1 = 0;
  uint8_t Level2 = 0;
  uint8_t User1 = 0;
  uint8_t User2 = 0;
};

// 0x54: genre nibbles of an event.
class TContentDescriptor : public TBaseDescriptor {
public:
  std::vector<TContentItem> Items;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
