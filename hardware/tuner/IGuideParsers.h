#pragma once
// The parsers a tuner runs on its capture thread after each tune: a guide
// parser (DVB, ATSC or the Premiere content parser) and the portal's PMT
// parser. The tuner creates them through a factory so that it does not depend
// on how they are built; they report to the tuner's hidden window.
#include <cstdint>
#include <memory>

#include "core/UTuner.h"
#include "platform/win/Messages.h"

namespace hardware {

class IGuideParser {
public:
  virtual ~IGuideParser() = default;
  // Stops, takes the service and starts.
  virtual void SetService(const core::TTuningRec& tuning) = 0;
  virtual void SetPid(uint16_t pid) = 0;
  virtual uint16_t Pid() const = 0;
  // Stops and forgets partial sections; the parser is not freed.
  virtual void Stop() = 0;
  // One 188-byte packet; runs on the capture thread.
  virtual bool ProcessPacket(const uint8_t* packet) = 0;
};

class IPortalParser {
public:
  virtual ~IPortalParser() = default;
  // A PMTPID of 0 is learnt from the PAT; the parser then posts DVBN_PMT_PID.
  virtual void SetService(const core::TTuningRec& tuning) = 0;
  // The PMT PID learnt from the PAT, 0 while unknown.
  virtual uint16_t PmtPid() const = 0;
  virtual bool ProcessPacket(const uint8_t* packet) = 0;
};

// Parsers whose events go to the process's EPG store. Any may return nullptr
// (no parser of that kind); the tuner then runs without it.
class IGuideParserFactory {
public:
  virtual ~IGuideParserFactory() = default;
  virtual std::unique_ptr<IGuideParser> CreateEPGParser(uint16_t pid) = 0;
  // Posts AddEpgPidMessage/RemoveEpgPidMessage to owner for the PIDs it wants.
  virtual std::unique_ptr<IGuideParser> CreateATSCEPGParser(win::HWND owner) = 0;
  virtual std::unique_ptr<IGuideParser> CreatePremiereParser() = 0;
  // Posts WM_DVBNOTIFY DVBN_PMT_PID and DVBN_PORTAL_PID to owner.
  virtual std::unique_ptr<IPortalParser> CreatePortalParser(win::HWND owner) = 0;
};

}  // namespace hardware
