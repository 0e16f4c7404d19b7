/*
 * Finds the PMT of one service through the PAT and turns it into the fields of Info. SetService
 * comes first; ProcessPacket then routes packets by PID to one of two assemblers, which call back
 * into OnSection while a packet is being pushed. ParsePat learns the PMT PID, and ParsePmt
 * rebuilds Info with the help of ReadStream. PatVersion and PmtVersion gate the work: repeats of a
 * known version are dropped, and no PMT is accepted until a PAT listing the service has been read.
 */
#include "dvbdata/UPMTParser.h"

#include <algorithm>
#include <string>

#include "core/UDvbMessages.h"
#include "dvbdata/DvbUtils.h"
#include "dvbdata/PmtSection.h"
#include "platform/rtl/Swallowed.h"

namespace dvb {
namespace {

// 8 bytes of header plus 4 of CRC, the size of a PAT that lists no programs.
constexpr size_t PatMinSize = 12;  // header, CRC
constexpr size_t LanguageLength = 3;

std::string LanguageOf(std::span<const uint8_t> body) {
  return std::string(body.begin(), body.begin() + std::min(body.size(), LanguageLength));
}

std::string CleanLanguage(std::string_view text) { return CleanLanguageText(text).substr(0, LanguageLength); }

}  // namespace

// Version -1 matches no 5-bit version, so the next PAT and PMT are both read. patAssembly_ is left
// alone, because ParsePat can call this from inside that assembler's Push.
void TPMTParser::Reset() {
  Info = TPMTInfo{};
  pmtAssembly_.Reset();
  keptLength_ = 0;  // no CA PMT from a service no longer followed
  PatVersion = -1;
  PmtVersion = -1;
  Parsed = false;
}

void TPMTParser::SetService(const core::TTuningRec& rec) {
  // Has to come first, as it wipes the Info fields filled in below.
  Reset();
  Info.PmtPid = rec.PMTPID;
  Info.ServiceId = rec.SID;
  Info.TransportStreamId = rec.StreamID;
  TunerType = rec.TunerType;
}

void TPMTParser::Notify(win::WPARAM code, win::LPARAM param) const {
  if (OwnerWindow) win::PostMessage(OwnerWindow, core::WM_DVBNOTIFY, code, param);
}

bool TPMTParser::ProcessPacket(const uint8_t* p) {
  if (p == nullptr) return false;
  const TTsHeader h = TTsHeader::Read(p);
  if (h.Damaged || !h.HasPayload) return false;
  // PID 0 is tested first, so a PmtPid still at 0 never sends PAT packets to the PMT assembler.
  TSectionAssembler* assembly = h.Pid == 0 ? &patAssembly_ : h.Pid == Info.PmtPid ? &pmtAssembly_ : nullptr;
  if (assembly == nullptr) return false;
  // OnSection sets this during Push, so it is cleared for each packet beforehand.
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
  if (version == PatVersion) return;
  // Entries of 4 bytes start at byte 8, and the last 4 bytes are the CRC. A 16-byte PAT holds one
  // entry: at = 8 passes (12 <= 12), at = 12 does not.
  for (size_t at = 8; at + 4 <= s.size() - 4; at += 4) {
    // If the service is not listed, PatVersion stays as it was and a repeat of this PAT is
    // searched again.
    if (ReadBE16(&s[at]) != Info.ServiceId) continue;
    Info.TransportStreamId = ReadBE16(&s[3]);
    PatVersion = version;
    const uint16_t pmtPid = ReadBE16(&s[at + 2]) & 0x1FFF;
    if (UsablePid(pmtPid) && pmtPid != Info.PmtPid) {
      // A new PMT PID: forget the old results and read the next PAT again.
      const uint16_t serviceId = Info.ServiceId, streamId = Info.TransportStreamId;
      // The ids are copied beforehand because Reset clears Info. It also puts PatVersion back to
      // -1, so PMTs are refused until a further PAT confirms the same PID.
      Reset();
      Info.ServiceId = serviceId;
      Info.TransportStreamId = streamId;
      Info.PmtPid = pmtPid;
      Notify(core::DVBN_PMT_PID, win::LPARAM(this));
    }
    return;
  }
}

void TPMTParser::AddAudioTrack(uint16_t pid, uint8_t type) {
  if (Info.AudioCount >= MaxAudioTracks) return;
  const auto i = size_t(Info.AudioCount);
  // Comparing neighbours is enough: if two tracks differ at all, some adjacent pair does too.
  // Tracks beyond MaxAudioTracks take no part.
  if (i > 0 && type != Info.AudioTypes[i - 1]) Info.Flags |= PmtFlagTypesDiffer;
  Info.AudioPids[i] = pid;
  Info.AudioTypes[i] = type;
  ++Info.AudioCount;
}

bool TPMTParser::ParsePmt(std::span<const uint8_t> section) {
  if (PatVersion == -1) {
    PmtVersion = -1;
    return false;
  }
  const std::optional<TPmtSection> s = TPmtSection::Read(section);
  if (!s || !s->Current || s->ProgramNumber != Info.ServiceId) return false;
  // A repeated version returns false, so ProcessPacket reports true once per new PMT, not once per
  // repetition.
  if (s->Version == PmtVersion) return false;

  PmtVersion = s->Version;
  keptLength_ = std::min(section.size(), kept_.size());
  std::copy_n(section.begin(), keptLength_, kept_.begin());

  // Everything below comes from this version alone; only the channel scan's
  // fields and flag stay.
  const TPMTInfo kept = Info;
  Info = TPMTInfo{};
  Info.ServiceId = kept.ServiceId;
  Info.PmtPid = kept.PmtPid;
  Info.TransportStreamId = kept.TransportStreamId;
  Info.NetworkId = kept.NetworkId;
  Info.ServiceName = kept.ServiceName;
  Info.ProviderName = kept.ProviderName;
  Info.ScanState = kept.ScanState;
  // The mask drops the CA, audio, video and difference flags of the previous version; they are set
  // afresh below.
  Info.Flags = kept.Flags & PmtFlagScan;
  Info.PcrPid = s->PcrPid;

  ForEachDescriptor(s->ProgramInfo, [&](uint8_t tag, std::span<const uint8_t>) {
    if (tag == 0x09) Info.Flags |= PmtFlagCA;
  });
  // Next free carousel slot, shared by the ReadStream calls of this PMT.
  size_t carousel = 0;
  if (UsablePid(Info.PmtPid))
    for (const TPmtStreamEntry& e : s->Streams) ReadStream(e, carousel);

  if (Info.AudioCount > 0) Info.Flags |= PmtFlagAudio;
  if (Info.VideoPid != 0) Info.Flags |= PmtFlagVideo;

  Notify(core::DVBN_PMT_READY, win::LPARAM(this));
  Parsed = true;
  return true;
}

void TPMTParser::ReadStream(const TPmtStreamEntry& e, size_t& carousel) {
  const TStreamType* st = FindStreamType(e.Type);
  if (st == nullptr) return;
  const uint8_t type = e.Type;
  const uint16_t pid = e.Pid;
  const bool atsc = TunerType == core::ttATSC;

  switch (st->Kind) {
    case TStreamKind::Video:
      // The first video stream wins; later ones are ignored.
      if (Info.VideoPid == 0) {
        Info.VideoPid = pid;
        Info.VideoType = st->Format;
      }
      break;
    case TStreamKind::Audio:
      // This stream type counts as AC-3 only on an ATSC tuner. Elsewhere the registration
      // descriptor below has to confirm it.
      if (type != StreamTypeAtscAc3 || atsc) AddAudioTrack(pid, st->Format);
      break;
    default: break;
  }

  // Collected here and assigned after the loop, since a later descriptor may be the one that adds
  // the audio track.
  std::string language;
  ForEachDescriptor(e.Descriptors, [&](uint8_t tag, std::span<const uint8_t> d) {
    switch (tag) {
      case 0x05:  // registration
        if (type == StreamTypeAtscAc3 && !atsc && d.size() >= 4) {
          const uint32_t format = ReadBE32(d.data());
          if (format == 0x41432D33 || format == 0x332D4341) AddAudioTrack(pid, AudioAC3);  // "AC-3", "3-CA"
        }
        break;
      case 0x09: Info.Flags |= PmtFlagCA; break;
      case 0x0A:
        if (d.size() >= 3) language = LanguageOf(d);
        break;
      case 0x13:
        if (st->Kind == TStreamKind::Carousel) {
          Info.CarouselPids[carousel] = pid;
          // The index stops at the last slot, so surplus carousels overwrite that one instead of
          // running past the array.
          carousel = std::min(carousel + 1, size_t(MaxCarousels - 1));
        }
        break;
      case 0x46: case 0x56:
        if (st->Kind == TStreamKind::PrivatePes) {
          Info.TeletextPid = pid;
          // A language from descriptor 0x0A takes precedence in either order: it is kept if
          // already read, and overwrites this one if it comes later.
          if (language.empty() && d.size() >= 3) language = LanguageOf(d);
        }
        break;
      case 0x59:
        if (st->Kind == TStreamKind::PrivatePes && Info.SubtitleCount < MaxSubtitles) {
          // The slot is taken even without a language, which then stays empty, so PIDs and
          // languages keep the same index.
          const auto i = size_t(Info.SubtitleCount++);
          Info.SubtitlePids[i] = pid;
          if (d.size() >= 3) Info.SubtitleLanguages[i] = CleanLanguage(LanguageOf(d));
        }
        break;
      // AC-3 and enhanced AC-3 descriptors; both are recorded as AudioAC3.
      case 0x6A: case 0x7A:
        if (st->Kind == TStreamKind::PrivatePes) AddAudioTrack(pid, AudioAC3);
        break;
      case 0x6B:  // ancillary data: RDS via UECP
        if (st->Kind == TStreamKind::Audio && st->Format == AudioMpeg && Info.AudioCount > 0 && !d.empty() &&
            (d[0] & 0x40))
          Info.AudioRds[size_t(Info.AudioCount - 1)] = 1;
        break;
      case 0x6F:
        if (st->Kind == TStreamKind::PrivateSections) Info.AitPid = pid;
        break;
      case 0x90:
        // Here the message carries the PID itself, not a pointer to the parser.
        if (st->Kind == TStreamKind::PrivateSections) Notify(core::DVBN_PORTAL_PID, win::LPARAM(pid));
        break;
      default: break;
    }
  });

  // The language goes to the last track when that has none yet (so a
  // teletext stream lends its language to a preceding track without one).
  if (CarriesAudioLanguage(*st) && !language.empty() && Info.AudioCount > 0) {
    const auto last = size_t(Info.AudioCount - 1);
    if (Info.AudioLanguages[last].empty()) {
      Info.AudioLanguages[last] = CleanLanguage(language);
      // Tracks without a language do not count as different: "deu", empty, "eng" sets the flag
      // because of the first and last, while "deu", empty, "deu" does not.
      for (size_t i = 0; i < last; ++i)
        if (!Info.AudioLanguages[i].empty() && Info.AudioLanguages[i] != Info.AudioLanguages[last])
          Info.Flags |= PmtFlagLanguagesDiffer;
    }
  }
}

}  // namespace dvb
