/*
 * Wraps the concrete guide and portal parsers in the interfaces the tuner works with, so the tuner
 * code need not know their classes. Packets, PID and service settings go straight through the
 * adapters to the parser inside. Finished guide events take the other way, from the parser through
 * ToStore into the shared EPG buffer, without passing the tuner.
 */
#include "hardware/tuner/UGuideParserFactory.h"

#include "dvbdata/epg/UATSCEPGParser.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "dvbdata/epg/UEPGParser.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "dvbdata/epg/UPremiereParser.h"

namespace hardware {
namespace {

// The DVB guide parser's integer for the store.
constexpr int32_t EpgSpare = 1;

void ToStore(const dvb::TEPGClass& ev, int runningStatus, int spare, bool keepTime) {
  dvb::EPGBuffer().AddEvent(ev, runningStatus, spare, keepTime);
}

class TGuideParser final : public IGuideParser {
public:
  // Takes over the parser, which lives exactly as long as the adapter whose ProcessPacket is
  // registered as a PID callback.
  explicit TGuideParser(std::unique_ptr<dvb::TBaseEPGParser> parser) : parser_(std::move(parser)) {}
  void SetService(const core::TTuningRec& tuning) override { parser_->SetService(tuning); }
  void SetPid(uint16_t pid) override { parser_->SetPid(pid); }
  uint16_t Pid() const override { return parser_->Pid(); }
  void Stop() override { parser_->Stop(); }
  bool ProcessPacket(const uint8_t* packet) override { return parser_->ProcessPacket(packet); }

private:
  std::unique_ptr<dvb::TBaseEPGParser> parser_;
};

class TPortalParser final : public IPortalParser {
public:
  // The window is set before the first packet can arrive.
  explicit TPortalParser(win::HWND owner) { parser_.SetOwnerWindow(owner); }
  void SetService(const core::TTuningRec& tuning) override { parser_.SetService(tuning); }
  // Read on the window's thread while the capture thread feeds the parser.
  uint16_t PmtPid() const override { return parser_.CurrentPmtPid(); }
  bool ProcessPacket(const uint8_t* packet) override { return parser_.ProcessPacket(packet); }

private:
  dvb::TPMTParser parser_;
};

}  // namespace

std::unique_ptr<IGuideParser> TGuideParserFactory::CreateEPGParser(uint16_t pid) {
  return std::make_unique<TGuideParser>(std::make_unique<dvb::TEPGParser>(pid, EpgSpare, ToStore));
}

std::unique_ptr<IGuideParser> TGuideParserFactory::CreateATSCEPGParser(win::HWND owner) {
  return std::make_unique<TGuideParser>(std::make_unique<dvb::TATSCEPGParser>(owner, ToStore));
}

// No PID is passed here: the caller sets it with SetPid once the portal has named one, and again
// when it moves.
std::unique_ptr<IGuideParser> TGuideParserFactory::CreatePremiereParser() {
  return std::make_unique<TGuideParser>(std::make_unique<dvb::TPremiereParser>(ToStore));
}

std::unique_ptr<IPortalParser> TGuideParserFactory::CreatePortalParser(win::HWND owner) {
  return std::make_unique<TPortalParser>(owner);
}

IGuideParserFactory& DefaultParserFactory() {
  // Built on the first call and kept until the program ends, so the pointer each tuner stores by
  // default stays valid for the tuner's life.
  static TGuideParserFactory factory;
  return factory;
}

}  // namespace hardware
