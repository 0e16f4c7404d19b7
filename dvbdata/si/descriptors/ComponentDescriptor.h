#pragma once
#include <string>

#include "dvbdata/text/DvbText.h"
#include "dvbdata/si/descriptors/BaseDescriptor.h"

namespace dvb {

// 0x50: one component (video, audio, subtitles) of an event or service.
class TComponentDescriptor : public TBaseDescriptor {
public:
  uint8_t StreamContent = 0;
  uint8_t ComponentType = 0;
  uint8_t ComponentTag = 0;
  std::string Language;
  std::string Text;
  TCharacterTable TextTable = 0;

protected:
  void ParseBody(rtl::ByteReader& body) override;
};

}  // namespace dvb
