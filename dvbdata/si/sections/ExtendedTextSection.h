#pragma once
#include "dvbdata/text/MultipleString.h"
#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// ATSC extended text (table id 0xCC): the long text of a channel or event.
class TExtendedTextSection : public TBaseSection {
public:
  uint16_t EventId = 0;  // 14 bits of the ETM id
  uint8_t ProtocolVersion = 0;
  uint16_t SourceId = 0;
  TMultipleString Text;

  void Parse(const uint8_t* data, size_t size) override;
};

}  // namespace dvb
