#pragma once
// Follows one service through PAT and PMT: the PMT's PIDs, audio tracks,
// subtitles and flags land in TPMTInfo, the owner window hears of each new PMT
// (WM_DVBNOTIFY), CAM modules build their CA PMT from the kept section, and the
// main window writes the result back into a channel. No lock inside: the
// feeding thread calls ProcessPacket, the UI thread reads after the message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/UTuner.h"
#include "dvbdata/CaPmtBuilder.h"
#include "dvbdata/PmtChannelUpdate.h"
#include "dvbdata/PmtInfo.h"
#include "dvbdata/PmtSection.h"
#include "dvbdata/SectionAssembler.h"
#include "platform/win/Messages.h"

namespace core {
class TBaseChannel;
}

namespace dvb {

class TPMTParser : private ISectionSink {
public:
  static constexpr size_t MaxSectionSize = 1024;
  // PAT and PMT sections up to 1024 bytes; only the table followed starts one.
  static constexpr TSectionRules Rules{
      .Capacity = MaxSectionSize, .MaxSection = MaxSectionSize, .StartOnWantedTable = true};

  TPMTParser() { Reset(); }

  void Reset();
  // Starts following the service of the record; a PMTPID of 0 is learnt from the PAT.
  void SetService(const core::TTuningRec& rec);
  // One 188-byte packet; true when it completed a PMT section that was accepted.
  bool ProcessPacket(const uint8_t* packet);
  // ApplyPmtToChannel with what this parser learnt.
  uint16_t ApplyToChannel(core::TBaseChannel*& channel) { return ApplyPmtToChannel(Info, channel); }
  // The last accepted PMT section, CRC included; empty when none is kept.
  std::span<const uint8_t> KeptPmt() const { return std::span(kept_).first(keptLength_); }
  const TSectionAssembler& PmtAssembly() const { return pmtAssembly_; }

  TPMTInfo Info;
  win::HWND OwnerWindow{};
  int32_t PatVersion = -1;
  int32_t PmtVersion = -1;
  bool Parsed = false;
  core::TTunerType TunerType = core::ttCable;

private:
  bool WantsTable(uint16_t pid, uint8_t tableId) override;
  void OnSection(uint16_t pid, std::span<const uint8_t> section) override;
  void ParsePat(std::span<const uint8_t> section);
  bool ParsePmt(std::span<const uint8_t> section);
  void ReadStream(const TPmtStreamEntry& stream, size_t& carousel);
  void AddAudioTrack(uint16_t pid, uint8_t type);
  void Notify(win::WPARAM code, win::LPARAM param) const;

  TSectionAssembler patAssembly_{0, Rules};
  TSectionAssembler pmtAssembly_{2, Rules};
  bool accepted_ = false;  // a PMT was accepted during the current packet
  std::array<uint8_t, MaxSectionSize> kept_{};
  size_t keptLength_ = 0;
};

// BuildCaPmt for the parser's kept section; 0 when nothing is kept.
inline size_t BuildCaPmt(const TPMTParser& parser, std::span<uint8_t> out, bool ignoreEsCa) {
  return BuildCaPmt(parser.KeptPmt(), out, ignoreEsCa);
}

}  // namespace dvb
