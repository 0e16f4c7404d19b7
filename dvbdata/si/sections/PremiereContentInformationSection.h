#pragma once
#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// Premiere content information (table id 0xA0): one content item and its
// descriptors (order, parental and transmission data) in Items.
class TPremiereContentInformationSection : public TBaseSection {
public:
  uint32_t ContentId = 0;
  int32_t Duration = 0;  // seconds

  void Parse(const uint8_t* data, size_t size) override;
};

}  // namespace dvb
