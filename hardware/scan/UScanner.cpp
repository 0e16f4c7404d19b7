/*
 * Finds the services of the tuned transponder in three phases that build on each other: the PAT
 * lists them, their PMTs give the streams, and the SDT, or the VCT on ATSC, gives the names. A
 * phase fills the filter list and blocks in Wait while packets reach ProcessPacket, are joined
 * into sections and go through OnSection to a parser, which reports when the phase is done. The
 * parsers fill one shared service array. The phases reset that state without a lock, relying on
 * Wait to clear the tuner's PID table before it returns.
 */
#include "hardware/scan/UScanner.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "dvbdata/pmt/PmtSection.h"
#include "dvbdata/pmt/PmtStreams.h"
#include "dvbdata/si/DvbCrc.h"
#include "dvbdata/text/DvbText.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Swallowed.h"
#include "platform/win/Messages.h"

namespace hardware {
namespace {

constexpr uint16_t PatPid = 0x0000;
constexpr uint16_t SdtPid = 0x0011;
constexpr uint16_t VctPid = 0x1FFB;
constexpr uint8_t PatTable = 0x00, PmtTable = 0x02, SdtTable = 0x42, VctTable = 0xC8;
constexpr size_t ScanNameLength = 63;
constexpr uint32_t PollInterval = 10;

// Sections as the scan gathers them: up to 1280 bytes, any table may start.
constexpr dvb::TSectionRules ScanRules{
    .Capacity = TScanner::SectionSize, .MaxSection = TScanner::SectionSize, .StartOnWantedTable = false};

// The header fields every long section shares.
struct TLongHeader {
  uint16_t Extension = 0;
  uint8_t SectionNumber = 0;
  uint8_t LastSectionNumber = 0;
};

// Reads up to byte 7 without a check, so callers must first make sure the section has at least 8
// bytes.
TLongHeader ReadLongHeader(std::span<const uint8_t> s) {
  return {uint16_t(s[3] << 8 | s[4]), s[6], s[7]};
}

// Sections 0..last all seen.
bool AllSections(const std::bitset<256>& seen, uint8_t last) {
  // The index is wider than last on purpose: with last = 255 a uint8_t counter would wrap to 0 and
  // the loop would never end.
  for (size_t i = 0; i <= last; ++i)
    if (!seen[i]) return false;
  return true;
}

std::string ScanText(std::span<const uint8_t> bytes) {
  return core::CutChars(dvb::DvbTextToStr(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                        ScanNameLength);
}

// The VCT's short_name: up to seven UTF-16 code units, padded with zeros.
std::string VctShortName(std::span<const uint8_t> bytes) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = char16_t(bytes[i] << 8 | bytes[i + 1]);
    if (c == 0) break;
    // Control characters (below 0x20 and 0x7F to 0x9F) are left out, but do not end the name as a
    // zero does.
    if (c >= 0x20 && (c < 0x7F || c > 0x9F)) wide.push_back(c);
  }
  return core::CutChars(rtl::Utf16ToUtf8(wide), ScanNameLength);
}

// The first non-empty name wins, so a later descriptor cannot replace a name already stored.
void StoreNames(dvb::TPMTInfo& s, std::span<const uint8_t> provider, std::span<const uint8_t> name) {
  if (s.ProviderName.empty()) s.ProviderName = ScanText(provider);
  if (s.ServiceName.empty()) s.ServiceName = ScanText(name);
}

// Service descriptor (0x48) and the first entry of a multilingual service
// name descriptor (0x5D), applied to a record.
void ApplySdtDescriptor(dvb::TPMTInfo& s, uint8_t tag, std::span<const uint8_t> body) {
  rtl::ByteReader r(body);
  if (tag == 0x48) {
    const uint8_t type = r.u8();
    const auto provider = r.bytes(r.u8());
    const auto name = r.bytes(r.u8());
    if (r.failed()) return;
    // The service type is only a stand-by for a service whose PMT has given no streams; once there
    // are PIDs, the flags from the PMT stand.
    if (s.VideoPid == 0 && s.AudioCount == 0) {
      if (type == 0x01 || type == 0x11 || type == 0x16 || type == 0x19 || type == 0xD3)
        s.Flags |= dvb::PmtFlagVideo | dvb::PmtFlagAudio;
      else if (type == 0x02 || type == 0x0A)
        s.Flags |= dvb::PmtFlagAudio;
    }
    StoreNames(s, provider, name);
  } else if (tag == 0x5D) {
    r.skip(3);  // ISO 639 language code
    const auto provider = r.bytes(r.u8());
    const auto name = r.bytes(r.u8());
    if (r.ok()) StoreNames(s, provider, name);
  }
}

}  // namespace

TScanner::TScanner(TDVBHardware* hardware, const TScanTimeouts& timeouts)
    : hardware_(hardware),
      timeouts_(timeouts),
      // The PAT takes one filter; a tuner with fewer than two could never place a PMT.
      capacity_(size_t(std::clamp(hardware ? hardware->MaxPids : MaxScanServices, 2, MaxScanServices))) {
  filters_.reserve(capacity_);
  if (hardware_) hardware_->StartDataWait(2000);
}

TScanner::~TScanner() = default;

bool TScanner::IsAtsc() const { return hardware_ && hardware_->TunerType == core::ttATSC; }

std::vector<uint16_t> TScanner::FilterPids() const {
  std::vector<uint16_t> pids;
  for (const TSectionFilter& f : filters_) pids.push_back(f.Assembly.Pid());
  return pids;
}

// A filter that finds no room is dropped silently, so callers that count on theirs check
// FiltersFull first.
void TScanner::AddFilter(uint16_t pid, uint8_t tableId) {
  if (FiltersFull()) return;
  filters_.push_back({tableId, dvb::TSectionAssembler(pid, ScanRules)});
}

void TScanner::AddSdtFilter() {
  if (IsAtsc())
    AddFilter(VctPid, VctTable);
  else
    AddFilter(SdtPid, SdtTable);
}

// Returns false only without hardware. A timeout also returns true, so callers judge success by
// what the parsers stored.
bool TScanner::Wait(uint32_t timeout) {
  if (!hardware_) return false;
  // Drops half-gathered sections, so that data from before the wait is not joined to new packets.
  for (TSectionFilter& f : filters_) f.Assembly.Reset();
  // Set before the PIDs are added, as ProcessPacket discards whatever arrives while the flag is
  // down.
  waiting_.store(true, std::memory_order_release);
  hardware_->BeginPidUpdate();
  // A PID the tuner refuses ends the adding, but the wait goes on with those already placed.
  // ScanPAT and ScanPMT add the PAT first, so it is the last to be lost.
  for (const TSectionFilter& f : filters_)
    if (com::FAILED(hardware_->AddPid(f.Assembly.Pid(), 0, PidMethod<&TScanner::ProcessPacket>(this)))) break;
  hardware_->EndPidUpdate();

  // Whatever ends the wait, no callback may run into the scanner afterwards:
  // clearing the tables takes the PID-table lock the dispatch holds.
  struct TClear {
    TDVBHardware* hardware;
    ~TClear() { hardware->ClearPids(); }
  } clear{hardware_};
  // Counts nominal sleep steps, not real time, and sleeps at least once: a timeout of 25 ends
  // after three steps, at 30.
  uint32_t elapsed = 0;
  do {
    rtl::Clock().Sleep(PollInterval);
    win::ProcessMessages();
    elapsed += PollInterval;
  } while (elapsed < timeout && waiting_.load(std::memory_order_acquire));
  waiting_.store(false, std::memory_order_release);
  return true;
}

// Called by the tuner's dispatch during a wait. Only the PID selects the filter; which table a
// section belongs to is decided in OnSection from its first byte.
void TScanner::ProcessPacket(const uint8_t* p) {
  if (p == nullptr || !waiting_.load(std::memory_order_acquire)) return;
  const dvb::TTsHeader h = dvb::TTsHeader::Read(p);
  if (h.Damaged || !h.HasPayload) return;
  const auto f = std::find_if(filters_.begin(), filters_.end(),
                              [&](const TSectionFilter& x) { return x.Assembly.Pid() == h.Pid; });
  if (f == filters_.end()) return;
  // Cleared per packet because one packet can finish several sections: once one of them completes
  // the phase, OnSection ignores the others.
  completed_ = false;
  f->Assembly.Push(h, p, *this);
  if (completed_) waiting_.store(false, std::memory_order_release);
}

// Any section may follow the one just completed; stuffing ends the packet's run.
bool TScanner::WantsTable(uint16_t, uint8_t tableId) { return tableId != 0xFF; }

// Logs one line per PID until ScanPAT resets the marks, since a bad signal would otherwise fill
// the log. The mask keeps the index within the 13-bit PID range.
void TScanner::NoteDamagedSection(uint16_t pid, uint8_t tableId) {
  if (damagedLogged_[pid & 0x1FFF]) return;
  damagedLogged_[pid & 0x1FFF] = true;
  core::TBaseLogger& log = hardware_ && hardware_->Log ? *hardware_->Log : core::GetLog();
  char text[96];
  std::snprintf(text, sizeof text, "section of table 0x%02X on PID %u dropped: CRC error", tableId, pid);
  log.LogText(50, "TScanner", text);
}

void TScanner::OnSection(uint16_t pid, std::span<const uint8_t> section) {
  if (completed_ || section.empty()) return;  // the phase already ended with this packet
  const uint8_t tableId = section[0];
  if (tableId != PatTable && tableId != PmtTable && tableId != SdtTable && tableId != VctTable) return;
  // One flipped bit would be a wrong PID, a garbled name or a service that does
  // not exist; the tables come round again within the wait.
  if (!dvb::CheckSectionCrc(section.data(), section.size())) {
    NoteDamagedSection(pid, tableId);
    return;
  }
  try {
    bool complete = false;
    switch (tableId) {
      case PatTable: complete = ParsePat(section); break;
      case PmtTable: complete = ParsePmt(pid, section); break;
      // While PMTs are gathered, SDT and VCT sections are stored but do not end the wait; that is
      // left to the count of PMTs. ScanSDT then finds sdtComplete_ set if the sections were all
      // seen.
      case SdtTable: complete = ParseSdt(section) && !pmtPhase_; break;
      case VctTable: complete = ParseVct(section) && !pmtPhase_; break;
      default: break;
    }
    completed_ = complete;
  } catch (...) {
    rtl::ReportSwallowed("UScanner", "reading a section");
  }
}

// Returns true when the wait should end: either the last gap in the section numbers was filled, or
// another transport stream showed up. Later phases keep the PAT filter for the second case; a
// repeated section of the same stream returns false.
bool TScanner::ParsePat(std::span<const uint8_t> s) {
  constexpr size_t HeaderAndCrc = 12;
  if (s.size() < HeaderAndCrc + 4) return false;
  const TLongHeader h = ReadLongHeader(s);
  if (tsid_ != NoTSID && tsid_ != h.Extension) {
    tsidChanged_ = true;  // the tuner still delivers another transponder
    return true;
  }
  tsid_ = h.Extension;
  if (patSections_[h.SectionNumber]) return false;

  // Entries run from byte 8 up to the 4 CRC bytes: a 24-byte section has them at 8, 12 and 16.
  for (size_t at = 8; at + 4 <= s.size() - 4; at += 4) {
    const uint16_t program = uint16_t(s[at] << 8 | s[at + 1]);
    const uint16_t pid = uint16_t((s[at + 2] & 0x1F) << 8 | s[at + 3]);
    // Program 0 points to the network PID and is no service; PIDs outside 16 to 8190 cannot carry
    // a PMT.
    if (pid <= 15 || pid >= 8191 || program == 0) continue;
    if (serviceCount_ >= MaxScanServices) break;
    dvb::TPMTInfo& service = services_[size_t(serviceCount_++)];
    service.ServiceId = program;
    service.PmtPid = pid;
    service.TransportStreamId = h.Extension;
  }
  patSections_[h.SectionNumber] = true;
  return AllSections(patSections_, h.LastSectionNumber);
}

bool TScanner::ParsePmt(uint16_t pid, std::span<const uint8_t> section) {
  const std::optional<dvb::TPmtSection> s = dvb::TPmtSection::Read(section);
  if (!s) return false;
  dvb::TPMTInfo* service = nullptr;
  for (int32_t i = 0; i < serviceCount_ && !service; ++i)
    if (services_[size_t(i)].ServiceId == s->ProgramNumber && services_[size_t(i)].PmtPid == pid)
      service = &services_[size_t(i)];
  // A repeated PMT must not count again, or the batch would end before its other services were
  // read.
  if (!service || (service->ScanState & ScanPmtParsed)) return false;

  service->PcrPid = s->PcrPid;
  dvb::TPmtSection streams = *s;
  // The PIDs the scan takes from a PMT: neither the PAT's nor the null PID.
  std::erase_if(streams.Streams, [](const dvb::TPmtStreamEntry& e) { return !dvb::UsablePid(e.Pid); });
  const auto tunerType = hardware_ ? hardware_->TunerType : core::ttCable;
  dvb::ReadPmtStreams(streams, *service, {.TunerType = tunerType, .FirstTeletext = true, .OnPortalPid = {}});
  service->ScanState |= ScanPmtParsed;
  // Counts services, not PIDs: three services on two PMT PIDs need three sections.
  return ++pmtReceived_ >= batchCount_;
}

bool TScanner::NoteSdtSection(std::span<const uint8_t> s) {
  const TLongHeader h = ReadLongHeader(s);
  sdtSections_[h.SectionNumber] = true;
  sdtComplete_ = AllSections(sdtSections_, h.LastSectionNumber);
  return sdtComplete_;
}

bool TScanner::ParseSdt(std::span<const uint8_t> s) {
  constexpr size_t Header = 11, Crc = 4;
  if (s.size() < Header + Crc) return false;
  const uint16_t network = uint16_t(s[8] << 8 | s[9]);
  rtl::ByteReader r(s.subspan(Header, s.size() - Header - Crc));
  bool matched = false;
  while (r.remaining() >= 5) {
    const uint16_t serviceId = r.u16be();
    r.skip(1);  // EIT flags
    const uint16_t loop = r.u16be();
    const bool freeCa = (loop & 0x1000) != 0;
    const std::span<const uint8_t> descriptors = [&] {
      const rtl::ByteReader d = r.sub(loop & 0x0FFF);
      return std::span<const uint8_t>(d.data(), d.size());
    }();

    // SDT-only services lie directly behind the PAT's: with 10 from the PAT and 2 extra, the next
    // free slot is 12.
    const int32_t known = serviceCount_ + extraServices_;
    dvb::TPMTInfo* service = nullptr;
    for (int32_t i = 0; i < known && !service; ++i)
      if (services_[size_t(i)].ServiceId == serviceId) service = &services_[size_t(i)];
    if (service) {
      // The descriptors have already been taken from the reader, so skipping a service described
      // earlier leaves it at the next entry.
      if (service->ScanState & ScanDescribed) continue;
      service->NetworkId = network;
      service->ScanState |= ScanDescribed;
      // The broadcaster says it is scrambled, whether or not its PMT names a CA system.
      if (freeCa) service->Flags |= dvb::PmtFlagCA;
      matched = true;
    } else {
      // With the array full the loop still goes on, as later entries may describe services already
      // known.
      if (known >= MaxScanServices) continue;
      service = &services_[size_t(known)];
      *service = dvb::TPMTInfo{};
      service->ServiceId = serviceId;
      service->NetworkId = network;
      service->Flags = dvb::PmtFlagScan | (freeCa ? dvb::PmtFlagCA : 0);
      service->ScanState = ScanDescribed;
      ++extraServices_;
    }
    dvb::ForEachDescriptor(descriptors, [&](uint8_t tag, std::span<const uint8_t> body) {
      ApplySdtDescriptor(*service, tag, body);
    });
  }
  // A match shows that this SDT belongs to the scanned transponder, so its network ID also goes to
  // PAT services that have none.
  if (matched)
    for (int32_t i = 0; i < serviceCount_; ++i)
      if (services_[size_t(i)].NetworkId == 0) services_[size_t(i)].NetworkId = network;
  return NoteSdtSection(s);
}

// Unlike ParseSdt, adds no services: entries whose program number the PAT did not list are passed
// over.
bool TScanner::ParseVct(std::span<const uint8_t> s) {
  constexpr size_t Header = 10, Crc = 4, Entry = 32, ShortName = 14;
  if (s.size() < Header + Crc) return false;
  rtl::ByteReader r(s.subspan(Header, s.size() - Header - Crc));
  // The count is the sender's claim: the entries end where the section does.
  for (uint8_t n = s[9]; n > 0 && r.remaining() >= Entry; --n) {
    const std::span<const uint8_t> e = r.bytes(Entry);
    r.skip(size_t((e[30] & 0x03) << 8 | e[31]));  // descriptors
    const uint16_t program = uint16_t(e[24] << 8 | e[25]);
    for (int32_t i = 0; i < serviceCount_; ++i) {
      dvb::TPMTInfo& service = services_[size_t(i)];
      if (service.ServiceId != program) continue;
      if (!(service.ScanState & ScanDescribed)) {
        service.NetworkId = uint16_t(e[28] << 8 | e[29]);  // source_id
        service.ServiceName = VctShortName(e.first(ShortName));
        service.ScanState |= ScanDescribed;
      }
      break;
    }
  }
  return NoteSdtSection(s);
}

bool TScanner::ScanPAT() {
  serviceCount_ = 0;
  extraServices_ = 0;
  patSections_.reset();
  damagedLogged_.reset();
  services_.fill(dvb::TPMTInfo{});
  ClearFilters();
  AddFilter(PatPid, PatTable);
  tsidChanged_ = false;
  tsid_ = NoTSID;
  // A PAT that is incomplete at the timeout is still accepted if it gave at least one service.
  return Wait(timeouts_.Pat) && !tsidChanged_ && serviceCount_ > 0;
}

// Works in batches when the tuner has too few filters. With 8 filters and 10 services on separate
// PIDs, the first batch takes the PAT and 7 PMTs, the second the PAT, 3 PMTs and the SDT.
bool TScanner::ScanPMT() {
  sdtComplete_ = false;
  sdtSections_.reset();
  pmtPhase_ = true;
  bool result = false;
  int32_t i = 0;
  while (i < serviceCount_ && !tsidChanged_) {
    batchCount_ = 0;
    ClearFilters();
    AddFilter(PatPid, PatTable);
    for (; i < serviceCount_ && !FiltersFull(); ++i) {
      dvb::TPMTInfo& service = services_[size_t(i)];
      if (service.ScanState & ScanInBatch) continue;
      AddFilter(service.PmtPid, PmtTable);
      service.ScanState |= ScanInBatch;
      ++batchCount_;
      // Services sharing the PMT PID share the filter.
      for (int32_t k = i + 1; k < serviceCount_; ++k) {
        dvb::TPMTInfo& other = services_[size_t(k)];
        if (other.PmtPid != service.PmtPid || (other.ScanState & ScanInBatch)) continue;
        other.ScanState |= ScanInBatch;
        ++batchCount_;
      }
    }
    if (!FiltersFull()) AddSdtFilter();
    pmtReceived_ = 0;
    Wait(timeouts_.Pmt);
    // Missing PMTs do not make the scan fail; only a changed transport stream, or no services at
    // all, does.
    result = !tsidChanged_;
  }
  return result;
}

bool TScanner::ScanSDT() {
  pmtPhase_ = false;
  ClearFilters();
  AddFilter(PatPid, PatTable);
  AddSdtFilter();
  // Skips the wait if the SDT was completed during the PMT phase. A timeout still counts as
  // success, leaving services without names.
  const bool result = serviceCount_ > 0 && !tsidChanged_ && (sdtComplete_ || Wait(timeouts_.Sdt));
  // The extra services join the count only after the wait, because ParseSdt uses the two counters
  // to find the free slot.
  serviceCount_ += extraServices_;
  extraServices_ = 0;
  for (int32_t i = 0; i < serviceCount_; ++i) {
    dvb::TPMTInfo& service = services_[size_t(i)];
    if (service.VideoPid == 0 && service.AudioCount == 0) service.Flags |= dvb::PmtFlagScan;
  }
  return result;
}

}  // namespace hardware
