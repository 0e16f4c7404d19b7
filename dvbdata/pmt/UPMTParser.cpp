#include "dvbdata/pmt/UPMTParser.h"

#include <algorithm>
#include <string>

#include "core/UDvbMessages.h"
#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/pmt/PmtSection.h"
#include "platform/rtl/Swallowed.h"

namespace dvb {
namespace {

constexpr size_t PatMinSize = 12;  // header, CRC
constexpr size_t LanguageLength = 3;

std::string LanguageOf(std::span<const uint8_t> body) {
  return std::string(body.begin(), body.begin() + std::min(body.size(), LanguageLength));
}

std::string CleanLanguage(std::string_view text) { return CleanLanguageText(text).substr(0, LanguageLength); }

}  // namespace

void TPMTParser::Reset() {
  ClearState();
  PublishPmtPid();
}

void TPMTParser::ClearState() {
  info_ = TPMTInfo{};
  pmtAssembly_.Reset();
  keptLength_ = 0;  // no CA PMT from a service no longer followed
  patVersion_ = -1;
  pmtVersion_ = -1;
  parsed_ = false;
}

void TPMTParser::SetService(const core::TTuningRec& rec) {
  Reset();
  info_.PmtPid = rec.PMTPID;
  PublishPmtPid();
  info_.ServiceId = rec.SID;
  info_.TransportStreamId = rec.StreamID;
  tunerType_ = rec.TunerType;
}

void TPMTParser::SetScanFields(const TPmtScanFields& f) {
  info_.NetworkId = f.NetworkId;
  info_.ServiceName = f.ServiceName;
  info_.ProviderName = f.ProviderName;
  info_.ScanState = f.ScanState;
  info_.Flags = f.Flag ? uint8_t(info_.Flags | PmtFlagScan) : uint8_t(info_.Flags & ~PmtFlagScan);
}

void TPMTParser::Notify(win::WPARAM code, win::LPARAM param) const {
  if (ownerWindow_) win::PostMessage(ownerWindow_, core::WM_DVBNOTIFY, code, param);
}

bool TPMTParser::ProcessPacket(const uint8_t* p) {
  if (p == nullptr) return false;
  const TTsHeader h = TTsHeader::Read(p);
  if (h.Damaged || !h.HasPayload) return false;
  TSectionAssembler* assembly = h.Pid == 0 ? &patAssembly_ : h.Pid == info_.PmtPid ? &pmtAssembly_ : nullptr;
  if (assembly == nullptr) return false;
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
  const int32_t version = (s[5] >> 1) & 0x1F;
  if (version == patVersion_) return;
  for (size_t at = 8; at + 4 <= s.size() - 4; at += 4) {
    if (ReadBE16(&s[at]) != info_.ServiceId) continue;
    info_.TransportStreamId = ReadBE16(&s[3]);
    patVersion_ = version;
    const uint16_t pmtPid = ReadBE16(&s[at + 2]) & 0x1FFF;
    if (UsablePid(pmtPid) && pmtPid != info_.PmtPid) {
      // A new PMT PID: forget the old results and read the next PAT again.
      const uint16_t serviceId = info_.ServiceId, streamId = info_.TransportStreamId;
      ClearState();  // the PID published stays the old one until the new one is set
      info_.ServiceId = serviceId;
      info_.TransportStreamId = streamId;
      info_.PmtPid = pmtPid;
      PublishPmtPid();
      Notify(core::DVBN_PMT_PID, win::LPARAM(this));
    }
    return;
  }
}

void TPMTParser::AddAudioTrack(uint16_t pid, uint8_t type) {
  if (info_.AudioCount >= MaxAudioTracks) return;
  const auto i = size_t(info_.AudioCount);
  if (i > 0 && type != info_.AudioTypes[i - 1]) info_.Flags |= PmtFlagTypesDiffer;
  info_.AudioPids[i] = pid;
  info_.AudioTypes[i] = type;
  ++info_.AudioCount;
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
  keptLength_ = std::min(section.size(), kept_.size());
  std::copy_n(section.begin(), keptLength_, kept_.begin());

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

  ForEachDescriptor(s->ProgramInfo, [&](uint8_t tag, std::span<const uint8_t>) {
    if (tag == 0x09) info_.Flags |= PmtFlagCA;
  });
  size_t carousel = 0;
  if (UsablePid(info_.PmtPid))
    for (const TPmtStreamEntry& e : s->Streams) ReadStream(e, carousel);

  if (info_.AudioCount > 0) info_.Flags |= PmtFlagAudio;
  if (info_.VideoPid != 0) info_.Flags |= PmtFlagVideo;

  Notify(core::DVBN_PMT_READY, win::LPARAM(this));
  parsed_ = true;
  return true;
}

void TPMTParser::ReadStream(const TPmtStreamEntry& e, size_t& carousel) {
  const TStreamType* st = FindStreamType(e.Type);
  if (st == nullptr) return;
  const uint8_t type = e.Type;
  const uint16_t pid = e.Pid;
  const bool atsc = tunerType_ == core::ttATSC;

  switch (st->Kind) {
    case TStreamKind::Video:
      if (info_.VideoPid == 0) {
        info_.VideoPid = pid;
        info_.VideoType = st->Format;
      }
      break;
    case TStreamKind::Audio:
      if (type != StreamTypeAtscAc3 || atsc) AddAudioTrack(pid, st->Format);
      break;
    default: break;
  }

  std::string language;
  ForEachDescriptor(e.Descriptors, [&](uint8_t tag, std::span<const uint8_t> d) {
    switch (tag) {
      case 0x05:  // registration
        if (type == StreamTypeAtscAc3 && !atsc && d.size() >= 4) {
          const uint32_t format = ReadBE32(d.data());
          if (format == 0x41432D33 || format == 0x332D4341) AddAudioTrack(pid, AudioAC3);  // "AC-3", "3-CA"
        }
        break;
      case 0x09: info_.Flags |= PmtFlagCA; break;
      case 0x0A:
        if (d.size() >= 3) language = LanguageOf(d);
        break;
      case 0x13:
        if (st->Kind == TStreamKind::Carousel) {
          info_.CarouselPids[carousel] = pid;
          carousel = std::min(carousel + 1, size_t(MaxCarousels - 1));
        }
        break;
      case 0x46: case 0x56:
        if (st->Kind == TStreamKind::PrivatePes) {
          info_.TeletextPid = pid;
          if (language.empty() && d.size() >= 3) language = LanguageOf(d);
        }
        break;
      case 0x59:
        if (st->Kind == TStreamKind::PrivatePes && info_.SubtitleCount < MaxSubtitles) {
          const auto i = size_t(info_.SubtitleCount++);
          info_.SubtitlePids[i] = pid;
          if (d.size() >= 3) info_.SubtitleLanguages[i] = CleanLanguage(LanguageOf(d));
        }
        break;
      case 0x6A: case 0x7A:
        if (st->Kind == TStreamKind::PrivatePes) AddAudioTrack(pid, AudioAC3);
        break;
      case 0x6B:  // ancillary data: RDS via UECP
        if (st->Kind == TStreamKind::Audio && st->Format == AudioMpeg && info_.AudioCount > 0 && !d.empty() &&
            (d[0] & 0x40))
          info_.AudioRds[size_t(info_.AudioCount - 1)] = 1;
        break;
      case 0x6F:
        if (st->Kind == TStreamKind::PrivateSections) info_.AitPid = pid;
        break;
      case 0x90:
        if (st->Kind == TStreamKind::PrivateSections) Notify(core::DVBN_PORTAL_PID, win::LPARAM(pid));
        break;
      default: break;
    }
  });

  // The language goes to the last track when that has none yet (so a
  // teletext stream lends its language to a preceding track without one).
  if (CarriesAudioLanguage(*st) && !language.empty() && info_.AudioCount > 0) {
    const auto last = size_t(info_.AudioCount - 1);
    if (info_.AudioLanguages[last].empty()) {
      info_.AudioLanguages[last] = CleanLanguage(language);
      for (size_t i = 0; i < last; ++i)
        if (!info_.AudioLanguages[i].empty() && info_.AudioLanguages[i] != info_.AudioLanguages[last])
          info_.Flags |= PmtFlagLanguagesDiffer;
    }
  }
}

}  // namespace dvb
