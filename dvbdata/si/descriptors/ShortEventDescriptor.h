/*
 * Holds a decoded short event, with one character table per text.
 */
#pragma once
#include <string>

#include "dvbdata/text/DvbText.h"
#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// 0x4D: event name and short text.
class TShortEventDescriptor : public TBaseDescriptor {
public:
  std::string Language;
  std::string EventName;
  // Filled in while EventName is decoded, as TextTable is for Text.
  TCharacterTable EventNameTable = 0;
  std::string Text;
  TCharacterTable TextTable = 0;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
