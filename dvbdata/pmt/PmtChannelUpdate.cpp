/*
 * Compares a parsed PMT with the stored tuning of a channel's group, writes what differs and
 * gathers change bits for the caller. Service-wide fields go to the parent first, because new
 * subchannels are later copied from it. A single track with at most one subchannel is written
 * straight into the parent; otherwise tracks are matched to subchannels by PID, then by audio
 * type, and the rest get new subchannels. During that matching ScanMark on a subchannel means it
 * is already taken.
 */
#include "dvbdata/pmt/PmtChannelUpdate.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/uChannelDef.h"

namespace dvb {
namespace {

// Writes the language into the record (3 bytes, zero-filled); false when it is empty or already there.
bool WriteLanguage(core::TTuningRec& t, const std::string& language) {
  if (language.empty()) return false;
  // The padding makes short codes compare equal next time: "de" is stored as d, e, 0.
  std::array<char, 3> bytes{};
  std::copy_n(language.begin(), std::min(language.size(), bytes.size()), bytes.begin());
  if (bytes == t.Language) return false;
  t.Language = bytes;
  return true;
}

// While a teletext PID is stored the RDS bit is left alone and no change is reported.
bool WriteRds(core::TTuningRec& t, bool rds) {
  if (rds == ((t.Encrypted & core::EncRDS) != 0) || t.TelePID != 0) return false;
  t.Encrypted = rds ? uint8_t(t.Encrypted | core::EncRDS) : uint8_t(t.Encrypted & ~core::EncRDS);
  return true;
}

}  // namespace

std::string AudioVariantSuffix(const TPMTInfo& info, size_t track) {
  if (info.AudioCount <= 1 || track >= size_t(MaxAudioTracks)) return {};
  std::string suffix;
  // MPEG audio has no label of its own. With both flags set, an AC3 track in "eng" gives "AC3,eng"
  // and an MPEG track in "deu" just "deu"; with neither set, the first track gives nothing and the
  // second "1".
  if (info.Flags & PmtFlagTypesDiffer) {
    if (info.AudioTypes[track] == AudioAC3) suffix = "AC3";
    if (info.AudioTypes[track] == AudioAAC) suffix = "AAC";
  }
  if (!info.AudioLanguages[track].empty() && (info.Flags & PmtFlagLanguagesDiffer)) {
    if (!suffix.empty()) suffix += ",";
    suffix += info.AudioLanguages[track];
  } else if (suffix.empty() && track > 0) {
    suffix = std::to_string(track);
  }
  return suffix;
}

std::string AudioVariantName(std::string_view name, std::string_view suffix) {
  if (suffix.empty()) return std::string(name);
  std::string full = core::CutChars(std::string(name) + " (", 27);
  full.append(suffix).append(")");
  return core::CutChars(full, core::ChannelNameLength);
}

uint16_t ApplyPmtToChannel(const TPMTInfo& info, core::TBaseChannel*& channel) {
  if (!UsablePid(info.PmtPid) || channel == nullptr || channel->Name.empty() || channel->Tuning.SID != info.ServiceId ||
      channel->Parent == nullptr)
    return 0;
  core::TBaseChannel& m = *channel->Parent;
  core::TTuningRec& t = m.Tuning;
  uint16_t changes = 0;

  if (info.PmtPid != t.PMTPID) {
    t.PMTPID = info.PmtPid;
    changes |= PmtChangedPmtPid;
  }
  // A PID of 0 means the PMT named none, so the stored one stays; video and PCR below follow the
  // same rule.
  if (UsablePid(info.TeletextPid) && info.TeletextPid != t.TelePID) {
    t.TelePID = info.TeletextPid;
    changes |= PmtChangedTeletextPid;
  }
  if (info.TransportStreamId != t.StreamID) {
    t.StreamID = info.TransportStreamId;
    changes |= PmtChangedStreamId;
  }
  if (UsablePid(info.VideoPid)) {
    if (info.VideoPid != t.VPID) {
      t.VPID = info.VideoPid;
      t.Encrypted |= core::EncHasVideo;
      changes |= PmtChangedVideoPid;
    }
    // The AC3 field holds two values, the video type in the high four bits and the audio type in
    // the low four. A stored 0x02 with VideoType 0x10 becomes 0x12.
    if ((t.AC3 & 0xF0) != info.VideoType) {
      t.AC3 = uint8_t((t.AC3 & 0x0F) | info.VideoType);
      changes |= PmtChangedVideoType;
    }
  }
  if (UsablePid(info.PcrPid) && info.PcrPid != t.PCRPID) {
    t.PCRPID = info.PcrPid;
    changes |= PmtChangedPcrPid;
  }

  // The clamp keeps every track index below inside the fixed arrays of TPMTInfo.
  const auto tracks = size_t(std::clamp(info.AudioCount, 0, MaxAudioTracks));
  const auto audioByte = [&](size_t i) { return uint8_t(info.AudioTypes[i] | info.VideoType); };
  if (tracks == 1 && m.SubchannelCount() <= 1) {
    if (WriteLanguage(t, info.AudioLanguages[0])) changes |= PmtChangedLanguage;
    if (UsablePid(info.AudioPids[0]) && info.AudioPids[0] != t.APID) {
      t.APID = info.AudioPids[0];
      changes |= PmtChangedAudioPid;
    }
    if (info.AudioTypes[0] != (t.AC3 & 0x0F)) {
      t.AC3 = audioByte(0);
      changes |= PmtChangedAudioType;
    }
    if (WriteRds(t, info.AudioRds[0] != 0)) changes |= PmtChangedRds;
  } else if (tracks > 0) {
    // Marks left from an earlier run would make free subchannels look taken in the type match
    // below.
    for (int i = 0; i < m.SubchannelCount(); ++i) m.GetSubchannel(i)->ScanMark = false;
    for (size_t k = 0; k < tracks; ++k) {
      const uint16_t pid = info.AudioPids[k];
      if (!UsablePid(pid)) continue;
      const uint8_t type = info.AudioTypes[k];
      if (core::TBaseChannel* e = m.GetSubchannel(m.IndexOfAPID(pid))) {
        if (WriteLanguage(e->Tuning, info.AudioLanguages[k])) changes |= PmtChangedLanguage;
        if (type != (e->Tuning.AC3 & 0x0F)) {
          e->Tuning.AC3 = audioByte(k);
          changes |= PmtChangedSubchannel;
          if (e == channel) changes |= PmtChangedAudioType;
        }
        if (WriteRds(e->Tuning, info.AudioRds[k] != 0)) changes |= PmtChangedRds;
        // Marked as taken, so that a later track on a new PID cannot claim this subchannel by
        // type.
        e->ScanMark = true;
        continue;
      }
      // No subchannel has this PID, so the first free one of the same audio type moves to it. With
      // subchannels on 0x101 and 0x102 and same-type tracks on 0x101 and 0x103, the first matches
      // by PID and the second goes from 0x102 to 0x103.
      for (int i = 0; i < m.SubchannelCount(); ++i) {
        core::TBaseChannel* e = m.GetSubchannel(i);
        if (e->ScanMark || (e->Tuning.AC3 & 0x0F) != type) continue;
        e->ScanMark = true;
        e->Tuning.APID = pid;
        if (WriteLanguage(e->Tuning, info.AudioLanguages[k])) changes |= PmtChangedLanguage;
        if (e == channel) changes |= PmtChangedAudioPid;
        changes |= PmtChangedSubchannel;
        break;
      }
    }

    // One new subchannel per track that no element carries.
    const std::string baseName = m.Name.substr(0, m.Name.find(" ("));
    for (size_t k = 0; k < tracks; ++k) {
      const uint16_t pid = info.AudioPids[k];
      if (!UsablePid(pid) || m.IndexOfAPID(pid) >= 0) continue;
      const std::string suffix = AudioVariantSuffix(info, k);
      core::TChannelFileRec rec;
      // Starts from the parent's tuning as updated above, so the PMT, video and PCR PIDs are
      // current and only the audio fields need replacing.
      rec.Tuning = t;
      rec.Root = m.Root;
      rec.Category = m.Category;
      rec.Name = AudioVariantName(baseName, suffix);
      rec.Tuning.APID = pid;
      rec.Tuning.AC3 = audioByte(k);
      rec.Tuning.Encrypted = info.AudioRds[k] ? uint8_t(t.Encrypted | core::EncRDS)
                                              : uint8_t(t.Encrypted & ~core::EncRDS);
      WriteLanguage(rec.Tuning, info.AudioLanguages[k]);
      m.AddSubchannel(core::TBaseChannel::CreateFromRecord(rec, &m));
      changes |= PmtAddedSubchannel;
    }

    // A viewed element whose audio PID is gone gives way to the first one still carried.
    for (int i = m.SubchannelCount() - 1; i >= 0; --i) {
      core::TBaseChannel* e = m.GetSubchannel(i);
      if (e != channel || HasAudioPid(info, e->Tuning.APID)) continue;
      changes |= PmtChangedAudioPid;
      for (int j = 0; j < m.SubchannelCount(); ++j) {
        if (HasAudioPid(info, m.GetSubchannel(j)->Tuning.APID)) {
          // This changes the caller's own pointer. If no subchannel is on a carried PID, it keeps
          // its value.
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

}  // namespace dvb
