#include "hardware/scan/UScanChannels.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/uChannelDef.h"
#include "dvbdata/pmt/PmtChannelUpdate.h"

namespace hardware {
namespace {

using core::TBaseChannel;
using core::TChannelFileRec;
using core::TTuningRec;

bool Skipped(const dvb::TPMTInfo& s, const TScanChannelSettings& settings) {
  return s.ServiceId == 0 || !(s.Flags & (dvb::PmtFlagVideo | dvb::PmtFlagAudio)) ||
         (settings.FTAOnly && (s.Flags & dvb::PmtFlagCA));
}

// The service's channel record before any audio stream is written into it.
TChannelFileRec ServiceRecord(const TTuningRec& transponder, const dvb::TPMTInfo& s,
                              const TScanChannelSettings& settings) {
  TChannelFileRec rec;
  rec.Tuning = transponder;
  TTuningRec& t = rec.Tuning;
  t.VPID = s.VideoPid;
  t.TelePID = s.TeletextPid;
  t.SID = s.ServiceId;
  t.PMTPID = s.PmtPid;
  t.PCRPID = s.PcrPid;
  t.StreamID = s.TransportStreamId;
  t.NetworkID = s.NetworkId;
  t.Group = 0;
  t.Encrypted = s.Flags & (core::EncScrambled | core::EncHasVideo | core::EncHasAudio);
  rec.Root = core::CutChars(settings.ScanRoot, core::ChannelNameLength);
  const bool byFrequency = settings.SortByFrequency && transponder.TunerType == core::ttTerrestrial;
  rec.Category = core::CutChars(byFrequency ? std::to_string(transponder.Frequency) : s.ProviderName,
                                core::ChannelNameLength);
  if (rec.Category.empty()) rec.Category = "unknown";
  return rec;
}

size_t Streams(const dvb::TPMTInfo& s) { return size_t(std::clamp(s.AudioCount, 0, dvb::MaxAudioTracks)); }

// Audio stream j into a tuning record.
void WriteAudioStream(TTuningRec& t, const dvb::TPMTInfo& s, size_t j) {
  t.APID = s.AudioPids[j];
  t.AC3 = uint8_t(s.AudioTypes[j] | s.VideoType);
  t.Encrypted = s.AudioRds[j] ? uint8_t(t.Encrypted | core::EncRDS) : uint8_t(t.Encrypted & ~core::EncRDS);
  if (!s.AudioLanguages[j].empty()) core::SetLanguageCode(s.AudioLanguages[j], t.Language);
}

// The record of audio variant j: its name and audio stream. Each variant
// starts from the service's record, so no stream inherits another's language.
TChannelFileRec AudioVariant(const TChannelFileRec& base, const dvb::TPMTInfo& s, size_t j) {
  TChannelFileRec rec = base;
  const std::string name = s.ServiceName.empty() ? "Service " + std::to_string(s.ServiceId)
                                                 : core::CutChars(s.ServiceName, core::ChannelNameLength);
  rec.Name = dvb::AudioVariantName(name, dvb::AudioVariantSuffix(s, j));
  WriteAudioStream(rec.Tuning, s, j);
  return rec;
}

// A listed channel takes the scanned tuning record but keeps what the user set
// for it: its group, its absence from the guide, volume, audio channel and
// guide flag.
void TakeTuning(TTuningRec& own, const TTuningRec& scanned) {
  const TTuningRec user = own;
  own = scanned;
  own.Group = user.Group;
  own.Encrypted = uint8_t((scanned.Encrypted & ~core::EncNotInEPG) | (user.Encrypted & core::EncNotInEPG));
  own.Volume = user.Volume;
  own.Audiochannel = user.Audiochannel;
  own.EPGFlag = user.EPGFlag;
}

// Keeps the channel's own audio stream while taking the rest of the record.
void TakeServiceTuning(TTuningRec& own, const TTuningRec& scanned) {
  TTuningRec t = scanned;
  t.APID = own.APID;
  t.AC3 = uint8_t((own.AC3 & 0x0F) | (scanned.AC3 & 0xF0));
  t.Language = own.Language;
  t.Encrypted = uint8_t((scanned.Encrypted & ~core::EncRDS) | (own.Encrypted & core::EncRDS));
  TakeTuning(own, t);
}

bool IsUsed(const TBaseChannel& c, size_t listed, const dvb::TPMTInfo& s) {
  return listed == 1 || c.SubchannelCount() > 1 || c.Tuning.APID == s.AudioPids[0];
}

// Brings a listed channel and its subchannels up to date with the service.
void UpdateChannel(TBaseChannel& c, const TChannelFileRec& base, const dvb::TPMTInfo& s) {
  for (int i = 0; i < c.SubchannelCount(); ++i) c.GetSubchannel(i)->ScanMark = false;
  bool channelTook = false;
  const size_t streams = Streams(s);
  for (size_t j = 0; j < std::max<size_t>(streams, 1); ++j) {
    int k = c.IndexOfAPID(s.AudioPids[j]);
    if (k < 0) {
      // The first unmarked element of the stream's kind takes it, as a PMT update would.
      for (int i = 0; i < c.SubchannelCount() && k < 0; ++i) {
        const TBaseChannel* e = c.GetSubchannel(i);
        if (!e->ScanMark && (e->Tuning.AC3 & 0x0F) == s.AudioTypes[j]) k = i;
      }
      if (k < 0) continue;
    }
    TBaseChannel* e = c.GetSubchannel(k);
    if (e == &c) {
      TakeTuning(c.Tuning, AudioVariant(base, s, j).Tuning);
      channelTook = true;
    } else {
      WriteAudioStream(e->Tuning, s, j);
    }
    e->ScanMark = true;
  }
  if (!channelTook) TakeServiceTuning(c.Tuning, base.Tuning);

  for (size_t j = 0; j < streams; ++j)
    if (c.IndexOfAPID(s.AudioPids[j]) < 0) {
      auto sub = TBaseChannel::CreateFromRecord(AudioVariant(base, s, j), &c);
      sub->ScanMark = true;
      c.AddSubchannel(std::move(sub));
    }
  // Video, PMT and PCR PIDs of the subchannels follow the channel.
  c.SyncSubchannels();
  c.ScanMark = true;
}

void AddNewChannel(core::TChannelList& list, const TChannelFileRec& base, const dvb::TPMTInfo& s) {
  auto channel = TBaseChannel::CreateFromRecord(AudioVariant(base, s, 0), nullptr);
  channel->ScanMark = true;
  TBaseChannel& c = *channel;
  list.Add(std::move(channel));
  for (size_t j = 1; j < Streams(s); ++j) {
    auto sub = TBaseChannel::CreateFromRecord(AudioVariant(base, s, j), &c);
    sub->ScanMark = true;
    c.AddSubchannel(std::move(sub));
  }
}

}  // namespace

void AddScannedServices(core::TChannelList& list, const TTuningRec& transponder,
                        std::span<const dvb::TPMTInfo> services, const TScanChannelSettings& settings,
                        TScanCounters& counters) {
  for (const dvb::TPMTInfo& s : services) {
    if (Skipped(s, settings)) continue;
    const TChannelFileRec base = ServiceRecord(transponder, s, settings);
    bool updated = false;
    if (settings.Update) {
      const std::vector<TBaseChannel*> listed = list.GetServiceChannels(base.Tuning);
      for (TBaseChannel* c : listed) {
        if (!IsUsed(*c, listed.size(), s)) continue;
        UpdateChannel(*c, base, s);
        ++counters.ChannelsUpdated;
        updated = true;
      }
    }
    ++counters.ProgramsFound;
    if (!updated) AddNewChannel(list, base, s);
    list.SetModified();
  }
}

}  // namespace hardware
