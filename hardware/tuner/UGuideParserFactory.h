#pragma once
// The parsers a tuner runs by default: the DVB, ATSC and Premiere guide
// parsers delivering to the process's EPG store, and the PMT parser that looks
// for the Premiere portal.
#include "hardware/tuner/IGuideParsers.h"

namespace hardware {

class TGuideParserFactory : public IGuideParserFactory {
public:
  std::unique_ptr<IGuideParser> CreateEPGParser(uint16_t pid) override;
  std::unique_ptr<IGuideParser> CreateATSCEPGParser(win::HWND owner) override;
  std::unique_ptr<IGuideParser> CreatePremiereParser() override;
  std::unique_ptr<IPortalParser> CreatePortalParser(win::HWND owner) override;
};

// The factory every tuner starts with; stateless, so one serves all.
IGuideParserFactory& DefaultParserFactory();

}  // namespace hardware
