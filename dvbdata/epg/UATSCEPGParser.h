#pragma once
// The ATSC guide: the master guide table (PID 0x1FFB) lists the PIDs of the
// event information and extended text tables; the parser asks the tuner's
// window for one of them at a time (AddEpgPidMessage, RemoveEpgPidMessage),
// takes its first table and moves on, and starts a new round with the next
// MGT once both lists are done.
//
// Events are keyed like the channels the scan makes of a VCT: service id =
// the channel's program_number, network id = its source_id, stream id = the
// tuned transport stream. The parser reads the VCT on 0x1FFB for that map,
// and only walks the guide PIDs once it knows it.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "dvbdata/epg/UEPGParser.h"
#include "platform/win/Messages.h"

namespace dvb {

class TATSCEventInformationSection;
class TExtendedTextSection;
class TMasterGuideSection;
class TVirtualChannelSection;

constexpr win::UINT AddEpgPidMessage = 0x010C;
constexpr win::UINT RemoveEpgPidMessage = 0x010D;
constexpr uint16_t AtscBasePid = 0x1FFB;

class TATSCEPGParser : public TBaseEPGParser {
public:
  static constexpr uint64_t PidTimeoutMs = 2000;

  TATSCEPGParser(win::HWND ownerWindow, TEPGEventCallback onEvent, TEPGBuffer& store = EPGBuffer());

  // The guide key of a source id of the tuned stream, when the VCT named it.
  std::optional<core::TServiceKey> SourceKey(uint16_t sourceId) const;

protected:
  void Start() override;
  void Reset() override;

private:
  void OnSection(TSITable& table) override;
  void OnMasterGuide(const TMasterGuideSection& mgt);
  void OnVirtualChannels(const TVirtualChannelSection& vct);
  void OnEvents(const TATSCEventInformationSection& eit);
  void OnExtendedText(const TExtendedTextSection& ett);
  // One step of a walk over a PID list (EIT: 0xCB, ETT: 0xCC).
  void Walk(std::vector<uint16_t>& pids, bool& done, uint64_t& startTick, uint8_t tableId);
  void Post(win::UINT message, uint16_t pid);
  void Clear();

  bool EitDone = false;
  bool EttDone = false;
  std::vector<uint16_t> EitPids;
  std::vector<uint16_t> EttPids;
  uint16_t LastEttEventId = 0;
  win::HWND OwnerWindow;
  uint64_t EttStartTick = 0;  // 0 = not started
  uint64_t EitStartTick = 0;
  std::map<uint16_t, uint16_t> Programs;  // source_id -> program_number, from the VCT
};

}  // namespace dvb
