#pragma once
#include <string>
#include <vector>

#include "dvbdata/text/DvbText.h"
#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

struct TExtendedEventDescriptorItem {
  std::string Description;
  std::string ItemText;
};

// 0x4E: one part of an event's long description, with item pairs.
class TExtendedEventDescriptor : public TBaseDescriptor {
public:
  uint8_t DescriptorNumber = 0;
  uint8_t LastDescriptorNumber = 0;
  std::string Language;
  std::vector<TExtendedEventDescriptorItem> Items;
  std::string Text;
  TCharacterTable CharacterTable = 0;  // shared by all texts: the last one decoded

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
