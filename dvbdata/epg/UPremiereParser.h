#pragma once
// Premiere's own guide: each content information section describes one
// programme and, in its transmission descriptors, every service, day and start
// time it is shown at; each of those showings becomes one event.
#include <cstdint>

#include "dvbdata/epg/UEPGParser.h"

namespace dvb {

class TPremiereContentInformationSection;

// The packed DOS date (high 16 bits) and time (low 16 bits, two-second steps)
// of t; 0 outside the years 1980..2107.
int32_t DateTimeToDosDateTime(rtl::TDateTime t);

class TPremiereParser : public TBaseEPGParser {
public:
  explicit TPremiereParser(TEPGEventCallback onEvent, TEPGBuffer& store = EPGBuffer());

protected:
  void Start() override;
  void Reset() override;

private:
  void OnSection(TSITable& table) override;
  // Fills Cracker's texts from the section's descriptors; false without a title.
  bool BuildTexts(const TPremiereContentInformationSection& section);
};

}  // namespace dvb
