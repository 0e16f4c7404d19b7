/*
 * Follows one service from the PAT to its PMT and turns each new PMT version into the state
 * readers see. Packets go by PID to one of two section assemblers, which call back into OnSection
 * while the packet is still being pushed. The PAT must come first: patVersion_ stays -1 until a
 * PAT confirms the PMT PID, and no PMT is accepted before that. Changes gather in info_ and kept_
 * and reach readers through Publish.
 */
#include "dvbdata/pmt/UPMTParser.h"

#include <algorithm>
#include <string>

#include "core/UDvbMessages.h"
#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/pmt/PmtSection.h"
#include "dvbdata/pmt/PmtStreams.h"
#include "platform/rtl/Swallowed.h"

namespace dvb {
namespace {

constexpr size_t PatMinSize = 12;  // header, CRC
}  // namespace

void TPMTParser::Reset() {
  ClearState();
  PublishPmtPid();
  Publish();
}

void TPMTParser::Publish() {
  // The copy is made before the lock is taken, so readers wait only for a pointer swap.
  auto next = std::make_shared<const TPmtSnapshot>(TPmtSnapshot{info_, kept_});
  std::lock_guard g(publishLock_);
  published_.swap(next);  // the old one goes after the lock, with `next`
}

std::shared_ptr<const TPmtSnapshot> TPMTParser::Snapshot() const {
  std::lock_guard g(publishLock_);
  return published_;
}

void TPMTParser::ClearState() {
  info_ = TPMTInfo{};
  pmtAssembly_.Reset();
  kept_.clear();  // no CA PMT from a service no longer followed
  patVersion_ = -1;
  pmtVersion_ = -1;
}

void TPMTParser::SetService(const core::TTuningRec& rec) {
  Reset();
  info_.PmtPid = rec.PMTPID;
  PublishPmtPid();
  info_.ServiceId = rec.SID;
  info_.TransportStreamId = rec.StreamID;
  tunerType_ = rec.TunerType;
  Publish();
}

void TPMTParser::SetScanFields(const TPmtScanFields& f) {
  info_.NetworkId = f.NetworkId;
  info_.ServiceName = f.ServiceName;
  info_.ProviderName = f.ProviderName;
  info_.ScanState = f.ScanState;
  info_.Flags = f.Flag ? uint8_t(info_.Flags | PmtFlagScan) : uint8_t(info_.Flags & ~PmtFlagScan);
  Publish();
}

void TPMTParser::Notify(win::WPARAM code, win::LPARAM param) const {
  if (ownerWindow_) win::PostMessage(ownerWindow_, core::WM_DVBNOTIFY, code, param);
}

bool TPMTParser::ProcessPacket(const uint8_t* p) {
  if (p == nullptr) return false;
  const TTsHeader h = TTsHeader::Read(p);
  if (h.Damaged || !h.HasPayload) return false;
  // PID 0 is tested first, so a PmtPid of 0, meaning not yet known, selects no PMT assembler.
  TSectionAssembler* assembly = h.Pid == 0 ? &patAssembly_ : h.Pid == info_.PmtPid ? &pmtAssembly_ : nullptr;
  if (assembly == nullptr) return false;
  // Push may reach OnSection, which sets this when a PMT is accepted; a PAT leaves it false.
  accepted_ = false;
  assembly->Push(h, p, *this);
  return accepted_;
}

bool TPMTParser::WantsTable(uint16_t pid, uint8_t tableId) { return tableId == (pid == 0 ? 0 : 2); }

void TPMTParser::OnSection(uint16_t pid, std::span<const uint8_t> section) {
  try {
    if (pid == 0)
      ParsePat(section);
    else if (ParsePmt(section))
      accepted_ = true;
  } catch (...) {
    // A failing step counts as not accepted; the capture thread goes on.
    rtl::ReportSwallowed("UPMTParser", "reading a PAT or PMT");
  }
}

void TPMTParser::ParsePat(std::span<const uint8_t> s) {
  if (s.size() < PatMinSize || !(s[5] & 1)) return;
  // Five bits, 0 to 31, so the initial -1 never matches; 0xC3 gives version 1 with the current bit
  // set.
  const int32_t version = (s[5] >> 1) & 0x1F;
  if (version == patVersion_) return;
  // Four-byte entries lie between the 8-byte header and the 4-byte CRC: in a 16-byte section only
  // at = 8 fits, since 12 <= 12. The PatMinSize check keeps the subtraction from wrapping.
  for (size_t at = 8; at + 4 <= s.size() - 4; at += 4) {
    if (ReadBE16(&s[at]) != info_.ServiceId) continue;
    info_.TransportStreamId = ReadBE16(&s[3]);
    // Noted only once the service is found, so a PAT without it is searched again each time it
    // comes.
    patVersion_ = version;
    const uint16_t pmtPid = ReadBE16(&s[at + 2]) & 0x1FFF;
    if (!UsablePid(pmtPid) || pmtPid == info_.PmtPid) {
      Publish();
    } else {
      // A new PMT PID: forget the old results and read the next PAT again.
      const uint16_t serviceId = info_.ServiceId, streamId = info_.TransportStreamId;
      // This also puts patVersion_ back to -1, so the same PAT version passes the check above next
      // time, now matches PmtPid and lets ParsePmt go ahead.
      ClearState();  // the PID published stays the old one until the new one is set
      info_.ServiceId = serviceId;
      info_.TransportStreamId = streamId;
      info_.PmtPid = pmtPid;
      PublishPmtPid();
      Publish();
      Notify(core::DVBN_PMT_PID, win::LPARAM(this));
    }
    return;
  }
}

bool TPMTParser::ParsePmt(std::span<const uint8_t> section) {
  if (patVersion_ == -1) {
    pmtVersion_ = -1;
    return false;
  }
  const std::optional<TPmtSection> s = TPmtSection::Read(section);
  if (!s || !s->Current || s->ProgramNumber != info_.ServiceId) return false;
  if (s->Version == pmtVersion_) return false;

  pmtVersion_ = s->Version;
  kept_.assign(section.begin(), section.begin() + std::ptrdiff_t(std::min(section.size(), MaxSectionSize)));

  // Everything below comes from this version alone; only the channel scan's
  // fields and flag stay.
  const TPMTInfo kept = info_;
  info_ = TPMTInfo{};
  info_.ServiceId = kept.ServiceId;
  info_.PmtPid = kept.PmtPid;
  info_.TransportStreamId = kept.TransportStreamId;
  info_.NetworkId = kept.NetworkId;
  info_.ServiceName = kept.ServiceName;
  info_.ProviderName = kept.ProviderName;
  info_.ScanState = kept.ScanState;
  info_.Flags = kept.Flags & PmtFlagScan;
  info_.PcrPid = s->PcrPid;

  TPmtSection read = *s;
  // Without a usable PMT PID the streams are dropped, but the program descriptors and the PCR PID
  // are still taken.
  if (!UsablePid(info_.PmtPid)) read.Streams.clear();
  ReadPmtStreams(read, info_,
                 {.TunerType = tunerType_,
                  .OnPortalPid = [this](uint16_t pid) { Notify(core::DVBN_PORTAL_PID, win::LPARAM(pid)); }});

  Publish();
  Notify(core::DVBN_PMT_READY, win::LPARAM(this));
  return true;
}

}  // namespace dvb
