#pragma once
// Follows one service through PAT and PMT: the PMT's PIDs, audio tracks,
// subtitles and flags land in TPMTInfo, the owner window hears of each new PMT
// (WM_DVBNOTIFY), CAM modules build their CA PMT from the kept section, and the
// main window writes the result back into a channel.
//
// Threads: no lock inside. The feeding thread calls ProcessPacket; the owner's
// thread calls the rest. DVBN_PMT_PID and DVBN_PMT_READY carry this parser as
// LParam: it stays the owner's (valid while the owner keeps the parser), and
// Info() and KeptPmt() may be read on the owner's thread once the message
// arrived, until the owner feeds or resets the parser again. Whoever needs the
// values longer keeps a copy of Info().
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/UTuner.h"
#include "dvbdata/pmt/CaPmtBuilder.h"
#include "dvbdata/pmt/PmtChannelUpdate.h"
#include "dvbdata/pmt/PmtInfo.h"
#include "dvbdata/pmt/PmtSection.h"
#include "dvbdata/stream/SectionAssembler.h"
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
  uint16_t ApplyToChannel(core::TBaseChannel*& channel) { return ApplyPmtToChannel(info_, channel); }
  // The channel scan's own fields, kept across PMT versions.
  void SetScanFields(const TPmtScanFields& fields);
  void SetOwnerWindow(win::HWND window) { ownerWindow_ = window; }
  // The next PMT is read even in the version last accepted.
  void ForgetPmtVersion() { pmtVersion_ = -1; }

  const TPMTInfo& Info() const { return info_; }
  // Info().PmtPid for any thread: set before DVBN_PMT_PID is posted, so the
  // owner may read it while the feeding thread goes on.
  uint16_t CurrentPmtPid() const { return currentPmtPid_.load(std::memory_order_acquire); }
  int32_t PatVersion() const { return patVersion_; }
  int32_t PmtVersion() const { return pmtVersion_; }
  bool Parsed() const { return parsed_; }
  // The last accepted PMT section, CRC included; empty when none is kept.
  std::span<const uint8_t> KeptPmt() const { return std::span(kept_).first(keptLength_); }
  const TSectionAssembler& PmtAssembly() const { return pmtAssembly_; }

private:
  bool WantsTable(uint16_t pid, uint8_t tableId) override;
  void OnSection(uint16_t pid, std::span<const uint8_t> section) override;
  void ParsePat(std::span<const uint8_t> section);
  bool ParsePmt(std::span<const uint8_t> section);
  void Notify(win::WPARAM code, win::LPARAM param) const;

  void ClearState();
  void PublishPmtPid() { currentPmtPid_.store(info_.PmtPid, std::memory_order_release); }

  TPMTInfo info_;
  std::atomic<uint16_t> currentPmtPid_{0};
  win::HWND ownerWindow_{};
  int32_t patVersion_ = -1;
  int32_t pmtVersion_ = -1;
  bool parsed_ = false;
  core::TTunerType tunerType_ = core::ttCable;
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
