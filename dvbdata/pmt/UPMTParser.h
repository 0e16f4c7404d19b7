#pragma once
// Follows one service through PAT and PMT: the PMT's PIDs, audio tracks,
// subtitles and flags land in TPMTInfo, the owner window hears of each new PMT
// (WM_DVBNOTIFY), CAM modules build their CA PMT from the kept section, and the
// main window writes the result back into a channel.
//
// Threads: the feeding thread calls ProcessPacket; the owner's thread calls
// the setters. DVBN_PMT_PID and DVBN_PMT_READY carry this parser as LParam (valid
// while the owner keeps it). Snapshot(), Info(), KeptPmt() and Parsed() read an
// immutable state the parser publishes before it posts, so any thread may read
// them while the next PMT version is being parsed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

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

// What the parser learnt, as one published whole.
struct TPmtSnapshot {
  TPMTInfo Info;
  std::vector<uint8_t> Section;  // the last accepted PMT section, CRC included; empty when none
};

// The kept section of one snapshot; holds the snapshot, so it stays valid.
class TKeptPmt {
public:
  explicit TKeptPmt(std::shared_ptr<const TPmtSnapshot> snapshot) : snapshot_(std::move(snapshot)) {}
  const uint8_t* data() const { return snapshot_->Section.data(); }
  size_t size() const { return snapshot_->Section.size(); }
  bool empty() const { return snapshot_->Section.empty(); }
  auto begin() const { return snapshot_->Section.begin(); }
  auto end() const { return snapshot_->Section.end(); }
  operator std::span<const uint8_t>() const { return snapshot_->Section; }

private:
  std::shared_ptr<const TPmtSnapshot> snapshot_;
};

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
  uint16_t ApplyToChannel(core::TBaseChannel*& channel) { return ApplyPmtToChannel(Snapshot()->Info, channel); }
  // The channel scan's own fields, kept across PMT versions.
  void SetScanFields(const TPmtScanFields& fields);
  void SetOwnerWindow(win::HWND window) { ownerWindow_ = window; }
  // The next PMT is read even in the version last accepted.
  void ForgetPmtVersion() { pmtVersion_ = -1; }

  // The state last published; never null.
  std::shared_ptr<const TPmtSnapshot> Snapshot() const;
  TPMTInfo Info() const { return Snapshot()->Info; }
  // Info().PmtPid for any thread: set before DVBN_PMT_PID is posted, so the
  // owner may read it while the feeding thread goes on.
  uint16_t CurrentPmtPid() const { return currentPmtPid_.load(std::memory_order_acquire); }
  bool Parsed() const { return !Snapshot()->Section.empty(); }
  // The last accepted PMT section, CRC included; empty when none is kept.
  TKeptPmt KeptPmt() const { return TKeptPmt(Snapshot()); }
  // The feeding thread's own.
  int32_t PatVersion() const { return patVersion_; }
  int32_t PmtVersion() const { return pmtVersion_; }
  const TSectionAssembler& PmtAssembly() const { return pmtAssembly_; }

private:
  bool WantsTable(uint16_t pid, uint8_t tableId) override;
  void OnSection(uint16_t pid, std::span<const uint8_t> section) override;
  void ParsePat(std::span<const uint8_t> section);
  bool ParsePmt(std::span<const uint8_t> section);
  void Notify(win::WPARAM code, win::LPARAM param) const;

  void ClearState();
  void PublishPmtPid() { currentPmtPid_.store(info_.PmtPid, std::memory_order_release); }
  // Makes info_ and kept_ what the readers see.
  void Publish();

  // The feeding thread's working state; readers see only the published copy.
  TPMTInfo info_;
  std::vector<uint8_t> kept_;
  mutable std::mutex publishLock_;
  std::shared_ptr<const TPmtSnapshot> published_;
  std::atomic<uint16_t> currentPmtPid_{0};
  win::HWND ownerWindow_{};
  int32_t patVersion_ = -1;
  int32_t pmtVersion_ = -1;
  core::TTunerType tunerType_ = core::ttCable;
  TSectionAssembler patAssembly_{0, Rules};
  TSectionAssembler pmtAssembly_{2, Rules};
  bool accepted_ = false;  // a PMT was accepted during the current packet
};

// BuildCaPmt for the parser's kept section; 0 when nothing is kept.
inline size_t BuildCaPmt(const TPMTParser& parser, std::span<uint8_t> out, bool ignoreEsCa) {
  return BuildCaPmt(parser.Snapshot()->Section, out, ignoreEsCa);
}

}  // namespace dvb
