#include "dvbdata/UPMTParser.h"

#include <algorithm>
#include <vector>

#include "core/UDvbMessages.h"
#include "core/uChannelDef.h"
#include "dvbdata/DvbUtils.h"

namespace dvb {
namespace {

constexpr size_t PatMinSize = 12;  // header, CRC
constexpr size_t PmtMinSize = 16;  // header, PCR PID, program_info_length, CRC
constexpr size_t LanguageLength = 3;

bool Usable(uint16_t pid) { return pid >= 1 && pid <= 8190; }

bool IsAudioStreamType(uint8_t type) {
  switch (type) {
    case 0x03: case 0x04: case 0x06: case 0x0F: case 0x11: case 0x81: return true;
    default: return false;
  }
}

// Stream types the parser looks at at all.
bool IsParsedStreamType(uint8_t type) {
  switch (type) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
    case 0x0B: case 0x0F: case 0x11: case 0x1B: case 0x81: return true;
    default: return false;
  }
}

// Stream types a CAM is told about.
bool IsCaPmtStreamType(uint8_t type) {
  switch (type) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x06:
    case 0x0F: case 0x11: case 0x1B: case 0x81: return true;
    default: return false;
  }
}

// Calls f(tag, body) for each descriptor lying wholly inside the area; a
// descriptor running past it ends the walk.
template <class F>
void ForEachDescriptor(std::span<const uint8_t> area, F f) {
  size_t pos = 0;
  while (pos + 2 <= area.size()) {
    const size_t length = area[pos + 1];
    if (pos + 2 + length > area.size()) break;
    f(area[pos], area.subspan(pos + 2, length));
    pos += 2 + length;
  }
}

// The program descriptors of a PMT section without its CRC, bounded by it.
std::span<const uint8_t> ProgramInfo(std::span<const uint8_t> body) {
  const size_t end = std::min(12 + size_t(ReadBE16(&body[10]) & 0x0FFF), body.size());
  return body.subspan(12, end - 12);
}

// Calls f(stream type, PID, descriptors) for each elementary stream entry whose
// header lies inside the section; its descriptors are cut at the section end.
template <class F>
void ForEachStream(std::span<const uint8_t> body, F f) {
  for (size_t pos = 12 + size_t(ReadBE16(&body[10]) & 0x0FFF); pos + 5 <= body.size();) {
    const uint8_t type = body[pos];
    const uint16_t pid = ReadBE16(&body[pos + 1]) & 0x1FFF;
    const size_t infoLength = ReadBE16(&body[pos + 3]) & 0x0FFF;
    const size_t infoEnd = std::min(pos + 5 + infoLength, body.size());
    const std::span<const uint8_t> descriptors = body.subspan(pos + 5, infoEnd - (pos + 5));
    pos += 5 + infoLength;
    f(type, pid, descriptors);
  }
}

std::vector<uint8_t> CopyCaDescriptors(std::span<const uint8_t> area) {
  std::vector<uint8_t> out;
  ForEachDescriptor(area, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x09) return;
    out.push_back(tag);
    out.push_back(uint8_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  });
  return out;
}

std::string LanguageOf(std::span<const uint8_t> body) {
  return std::string(body.begin(), body.begin() + std::min(body.size(), LanguageLength));
}

std::string CleanLanguage(std::string_view text) { return CleanLanguageText(text).substr(0, LanguageLength); }

// Writes the language into the record (3 bytes, zero-filled); false when it is empty or already there.
bool WriteLanguage(core::TTuningRec& t, const std::string& language) {
  if (language.empty()) return false;
  std::array<char, 3> bytes{};
  std::copy_n(language.begin(), std::min(language.size(), bytes.size()), bytes.begin());
  if (bytes == t.Language) return false;
  t.Language = bytes;
  return true;
}

bool WriteRds(core::TTuningRec& t, bool rds) {
  if (rds == ((t.Encrypted & core::EncRDS) != 0) || t.TelePID != 0) return false;
  t.Encrypted = rds ? uint8_t(t.Encrypted | core::EncRDS) : uint8_t(t.Encrypted & ~core::EncRDS);
  return true;
}

// Bounded output of BuildCaPmt: writing past the capacity marks it overflowed.
class CapacityWriter {
public:
  explicit CapacityWriter(std::span<uint8_t> out) : out_(out) {}
  void u8(uint8_t v) {
    if (size_ < out_.size()) out_[size_] = v; else overflow_ = true;
    ++size_;
  }
  void u16be(uint16_t v) { u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
  void bytes(std::span<const uint8_t> b) { for (uint8_t v : b) u8(v); }
  // The CA part of a program or stream entry: length with the four reserved
  // bits, then ok_descrambling and the descriptors, or just F0 00.
  void caPart(const std::vector<uint8_t>& descriptors) {
    if (descriptors.empty()) {
      u16be(0xF000);
      return;
    }
    u16be(uint16_t(0xF000 | (descriptors.size() + 1)));
    u8(1);
    bytes(descriptors);
  }
  size_t result() const { return overflow_ ? 0 : size_; }

private:
  std::span<uint8_t> out_;
  size_t size_ = 0;
  bool overflow_ = false;
};

}  // namespace

int32_t GetSectionSize(const TSectionBuffer& b) {
  if (b.Length < 3) return TSectionBuffer::Size;
  return std::min<int32_t>(((b.Data[1] & 0x0F) << 8 | b.Data[2]) + 3, TSectionBuffer::Size);
}

bool HasAudioPid(const TPMTInfo& info, uint16_t pid) {
  const int32_t count = std::clamp(info.AudioCount, 0, MaxAudioTracks);
  return std::find(info.AudioPids.begin(), info.AudioPids.begin() + count, pid) != info.AudioPids.begin() + count;
}

std::string CleanLanguageText(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && uint8_t(text[first]) <= 0x20) ++first;
  while (last > first && uint8_t(text[last - 1]) <= 0x20) --last;
  std::string out;
  for (char c : text.substr(first, last - first)) {
    const uint8_t b = uint8_t(c);
    if (b < 0x20 || (b >= 0x80 && b <= 0xBF)) continue;
    out += c;
  }
  return out;
}

void TPMTParser::Reset() {
  Info = TPMTInfo{};
  pmtAssembly_.Reset();
  KeptPmtSection.Length = 0;  // no CA PMT from a service no longer followed
  PatVersion = -1;
  PmtVersion = -1;
  Parsed = false;
}

void TPMTParser::SetService(const core::TTuningRec& rec) {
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
  TSectionAssembler* assembly = h.Pid == 0 ? &patAssembly_ : h.Pid == Info.PmtPid ? &pmtAssembly_ : nullptr;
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
  }
}

void TPMTParser::ParsePat(std::span<const uint8_t> s) {
  if (s.size() < PatMinSize || !(s[5] & 1)) return;
  const int32_t version = (s[5] >> 1) & 0x1F;
  if (version == PatVersion) return;
  for (size_t at = 8; at + 4 <= s.size() - 4; at += 4) {
    if (ReadBE16(&s[at]) != Info.ServiceId) continue;
    Info.TransportStreamId = ReadBE16(&s[3]);
    PatVersion = version;
    const uint16_t pmtPid = ReadBE16(&s[at + 2]) & 0x1FFF;
    if (Usable(pmtPid) && pmtPid != Info.PmtPid) {
      // A new PMT PID: forget the old results and read the next PAT again.
      const uint16_t serviceId = Info.ServiceId, streamId = Info.TransportStreamId;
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
  if (i > 0 && type != Info.AudioTypes[i - 1]) Info.Flags |= PmtFlagTypesDiffer;
  Info.AudioPids[i] = pid;
  Info.AudioTypes[i] = type;
  ++Info.AudioCount;
}

bool TPMTParser::ParsePmt(std::span<const uint8_t> s) {
  if (PatVersion == -1) {
    PmtVersion = -1;
    return false;
  }
  if (s.size() < PmtMinSize || !(s[5] & 1) || ReadBE16(&s[3]) != Info.ServiceId) return false;
  const int32_t version = (s[5] >> 1) & 0x1F;
  if (version == PmtVersion) return false;

  PmtVersion = version;
  std::copy(s.begin(), s.end(), KeptPmtSection.Data.begin());
  KeptPmtSection.Length = int32_t(s.size());
  KeptPmtSection.TableId = 2;
  KeptPmtSection.InProgress = false;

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
  Info.Flags = kept.Flags & PmtFlagScan;
  Info.PcrPid = ReadBE16(&s[8]) & 0x1FFF;

  const std::span<const uint8_t> body = s.first(s.size() - 4);  // the CRC is never read
  ForEachDescriptor(ProgramInfo(body), [&](uint8_t tag, std::span<const uint8_t>) {
    if (tag == 0x09) Info.Flags |= PmtFlagCA;
  });

  const bool pmtPidUsable = Usable(Info.PmtPid);
  size_t carousel = 0;
  ForEachStream(body, [&](uint8_t type, uint16_t pid, std::span<const uint8_t> descriptors) {
    if (!IsParsedStreamType(type) || !pmtPidUsable) return;

    switch (type) {
      case 0x01: case 0x02:
        if (Info.VideoPid == 0) Info.VideoPid = pid;
        break;
      case 0x1B:
        if (Info.VideoPid == 0) {
          Info.VideoPid = pid;
          Info.VideoType = 0x10;
        }
        break;
      case 0x03: case 0x04: AddAudioTrack(pid, AudioMpeg); break;
      case 0x0F: case 0x11: AddAudioTrack(pid, AudioAAC); break;
      case 0x81:
        if (TunerType == core::ttATSC) AddAudioTrack(pid, AudioAC3);
        break;
      default: break;
    }

    std::string language;
    ForEachDescriptor(descriptors, [&](uint8_t tag, std::span<const uint8_t> d) {
      switch (tag) {
        case 0x05:  // registration
          if (type == 0x81 && TunerType != core::ttATSC && d.size() >= 4) {
            const uint32_t format = ReadBE32(d.data());
            if (format == 0x41432D33 || format == 0x332D4341) AddAudioTrack(pid, AudioAC3);  // "AC-3", "3-CA"
          }
          break;
        case 0x09: Info.Flags |= PmtFlagCA; break;
        case 0x0A:
          if (d.size() >= 3) language = LanguageOf(d);
          break;
        case 0x13:
          if (type == 0x0B) {
            Info.CarouselPids[carousel] = pid;
            carousel = std::min(carousel + 1, size_t(MaxCarousels - 1));
          }
          break;
        case 0x46: case 0x56:
          if (type == 0x06) {
            Info.TeletextPid = pid;
            if (language.empty() && d.size() >= 3) language = LanguageOf(d);
          }
          break;
        case 0x59:
          if (type == 0x06 && Info.SubtitleCount < MaxSubtitles) {
            const auto i = size_t(Info.SubtitleCount++);
            Info.SubtitlePids[i] = pid;
            if (d.size() >= 3) Info.SubtitleLanguages[i] = CleanLanguage(LanguageOf(d));
          }
          break;
        case 0x6A: case 0x7A:
          if (type == 0x06) AddAudioTrack(pid, AudioAC3);
          break;
        case 0x6B:  // ancillary data: RDS via UECP
          if ((type == 0x03 || type == 0x04) && Info.AudioCount > 0 && !d.empty() && (d[0] & 0x40))
            Info.AudioRds[size_t(Info.AudioCount - 1)] = 1;
          break;
        case 0x6F:
          if (type == 0x05) Info.AitPid = pid;
          break;
        case 0x90:
          if (type == 0x05) Notify(core::DVBN_PORTAL_PID, win::LPARAM(pid));
          break;
        default: break;
      }
    });

    // The language goes to the last track when that has none yet (so a
    // teletext stream lends its language to a preceding track without one).
    if (IsAudioStreamType(type) && !language.empty() && Info.AudioCount > 0) {
      const auto last = size_t(Info.AudioCount - 1);
      if (Info.AudioLanguages[last].empty()) {
        Info.AudioLanguages[last] = CleanLanguage(language);
        for (size_t i = 0; i < last; ++i)
          if (!Info.AudioLanguages[i].empty() && Info.AudioLanguages[i] != Info.AudioLanguages[last])
            Info.Flags |= PmtFlagLanguagesDiffer;
      }
    }
  });

  if (Info.AudioCount > 0) Info.Flags |= PmtFlagAudio;
  if (Info.VideoPid != 0) Info.Flags |= PmtFlagVideo;

  Notify(core::DVBN_PMT_READY, win::LPARAM(this));
  Parsed = true;
  return true;
}

uint16_t TPMTParser::ApplyToChannel(core::TBaseChannel*& channel) {
  if (!Usable(Info.PmtPid) || channel == nullptr || channel->Name.empty() || channel->Tuning.SID != Info.ServiceId ||
      channel->Parent == nullptr)
    return 0;
  core::TBaseChannel& m = *channel->Parent;
  core::TTuningRec& t = m.Tuning;
  uint16_t changes = 0;

  if (Info.PmtPid != t.PMTPID) {
    t.PMTPID = Info.PmtPid;
    changes |= PmtChangedPmtPid;
  }
  if (Usable(Info.TeletextPid) && Info.TeletextPid != t.TelePID) {
    t.TelePID = Info.TeletextPid;
    changes |= PmtChangedTeletextPid;
  }
  if (Info.TransportStreamId != t.StreamID) {
    t.StreamID = Info.TransportStreamId;
    changes |= PmtChangedStreamId;
  }
  if (Usable(Info.VideoPid)) {
    if (Info.VideoPid != t.VPID) {
      t.VPID = Info.VideoPid;
      t.Encrypted |= core::EncHasVideo;
      changes |= PmtChangedVideoPid;
    }
    if ((t.AC3 & 0xF0) != Info.VideoType) {
      t.AC3 = uint8_t((t.AC3 & 0x0F) | Info.VideoType);
      changes |= PmtChangedVideoType;
    }
  }
  if (Usable(Info.PcrPid) && Info.PcrPid != t.PCRPID) {
    t.PCRPID = Info.PcrPid;
    changes |= PmtChangedPcrPid;
  }

  const auto tracks = size_t(std::clamp(Info.AudioCount, 0, MaxAudioTracks));
  const auto audioByte = [&](size_t i) { return uint8_t(Info.AudioTypes[i] | Info.VideoType); };
  if (tracks == 1 && m.SubchannelCount() <= 1) {
    if (WriteLanguage(t, Info.AudioLanguages[0])) changes |= PmtChangedLanguage;
    if (Usable(Info.AudioPids[0]) && Info.AudioPids[0] != t.APID) {
      t.APID = Info.AudioPids[0];
      changes |= PmtChangedAudioPid;
    }
    if (Info.AudioTypes[0] != (t.AC3 & 0x0F)) {
      t.AC3 = audioByte(0);
      changes |= PmtChangedAudioType;
    }
    if (WriteRds(t, Info.AudioRds[0] != 0)) changes |= PmtChangedRds;
  } else if (tracks > 0) {
    for (int i = 0; i < m.SubchannelCount(); ++i) m.GetSubchannel(i)->ScanMark = false;
    for (size_t k = 0; k < tracks; ++k) {
      const uint16_t pid = Info.AudioPids[k];
      if (!Usable(pid)) continue;
      const uint8_t type = Info.AudioTypes[k];
      if (core::TBaseChannel* e = m.GetSubchannel(m.IndexOfAPID(pid))) {
        if (WriteLanguage(e->Tuning, Info.AudioLanguages[k])) changes |= PmtChangedLanguage;
        if (type != (e->Tuning.AC3 & 0x0F)) {
          e->Tuning.AC3 = audioByte(k);
          changes |= PmtChangedSubchannel;
          if (e == channel) changes |= PmtChangedAudioType;
        }
        if (WriteRds(e->Tuning, Info.AudioRds[k] != 0)) changes |= PmtChangedRds;
        e->ScanMark = true;
        continue;
      }
      for (int i = 0; i < m.SubchannelCount(); ++i) {
        core::TBaseChannel* e = m.GetSubchannel(i);
        if (e->ScanMark || (e->Tuning.AC3 & 0x0F) != type) continue;
        e->ScanMark = true;
        e->Tuning.APID = pid;
        if (WriteLanguage(e->Tuning, Info.AudioLanguages[k])) changes |= PmtChangedLanguage;
        if (e == channel) changes |= PmtChangedAudioPid;
        changes |= PmtChangedSubchannel;
        break;
      }
    }

    // One new subchannel per track that no element carries.
    const std::string baseName = m.Name.substr(0, m.Name.find(" ("));
    for (size_t k = 0; k < tracks; ++k) {
      const uint16_t pid = Info.AudioPids[k];
      if (!Usable(pid) || m.IndexOfAPID(pid) >= 0) continue;
      std::string suffix;
      if (tracks > 1) {
        if (Info.Flags & PmtFlagTypesDiffer) {
          if (Info.AudioTypes[k] == AudioAC3) suffix = "AC3";
          if (Info.AudioTypes[k] == AudioAAC) suffix = "AAC";
        }
        if (!Info.AudioLanguages[k].empty() && (Info.Flags & PmtFlagLanguagesDiffer)) {
          if (!suffix.empty()) suffix += ",";
          suffix += Info.AudioLanguages[k];
        } else if (suffix.empty() && k > 0) {
          suffix = std::to_string(k);
        }
      }
      core::TChannelFileRec rec;
      rec.Tuning = t;
      rec.Root = m.Root;
      rec.Category = m.Category;
      rec.Name = suffix.empty() ? baseName
                                : core::CutChars(core::CutChars(baseName + " (", 27) + suffix + ")",
                                                 core::ChannelNameLength);
      rec.Tuning.APID = pid;
      rec.Tuning.AC3 = audioByte(k);
      rec.Tuning.Encrypted = Info.AudioRds[k] ? uint8_t(t.Encrypted | core::EncRDS)
                                              : uint8_t(t.Encrypted & ~core::EncRDS);
      WriteLanguage(rec.Tuning, Info.AudioLanguages[k]);
      m.AddSubchannel(core::TBaseChannel::CreateFromRecord(rec, &m));
      changes |= PmtAddedSubchannel;
    }

    // A viewed element whose audio PID is gone gives way to the first one still carried.
    for (int i = m.SubchannelCount() - 1; i >= 0; --i) {
      core::TBaseChannel* e = m.GetSubchannel(i);
      if (e != channel || HasAudioPid(Info, e->Tuning.APID)) continue;
      changes |= PmtChangedAudioPid;
      for (int j = 0; j < m.SubchannelCount(); ++j) {
        if (HasAudioPid(Info, m.GetSubchannel(j)->Tuning.APID)) {
          channel = m.GetSubchannel(j);
          break;
        }
      }
      break;
    }
  }

  if (changes != 0) {
    m.ScanMark = true;
    m.SyncSubchannels();
  }
  return changes;
}

size_t BuildCaPmt(const TPMTParser& parser, std::span<uint8_t> out, bool ignoreEsCa) {
  const TSectionBuffer& kept = parser.KeptPmtSection;
  if (out.empty()) return 0;
  // Every length below is bounded by the section actually kept.
  const size_t size = size_t(std::clamp(std::min(GetSectionSize(kept), kept.Length), 0, TSectionBuffer::Size));
  if (size < PmtMinSize) return 0;
  const std::span<const uint8_t> s(kept.Data.data(), size);
  const std::span<const uint8_t> body = s.first(size - 4);

  CapacityWriter w(out);
  w.u8(3);  // ca_pmt_list_management: only
  w.u8(s[3]);
  w.u8(s[4]);
  w.u8(s[5]);
  const std::vector<uint8_t> programCa = CopyCaDescriptors(ProgramInfo(body));
  w.caPart(programCa);
  const bool streamCa = programCa.empty() || !ignoreEsCa;

  ForEachStream(body, [&](uint8_t type, uint16_t pid, std::span<const uint8_t> descriptors) {
    if (!IsCaPmtStreamType(type)) return;
    w.u8(type);
    w.u16be(uint16_t(0xE000 | pid));
    w.caPart(streamCa ? CopyCaDescriptors(descriptors) : std::vector<uint8_t>{});
  });
  return w.result();
}

}  // namespace dvb
