// Scanned services to channels: one table of service records (and the list
// they meet) to the channels and subchannels that result.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/uChannelDef.h"
#include "dvbdata/pmt/PmtStreams.h"
#include "hardware/scan/UScanChannels.h"

namespace hardware::test {
namespace {

using core::TBaseChannel;
using core::TChannelList;

// With the defaults, {0x101} alone is an MPEG track without language or RDS.
struct Audio {
  uint16_t pid;
  uint8_t type = dvb::AudioMpeg;
  std::string language{};
  bool rds = false;
};

// Builds a service record whose video, audio and language flags follow from the streams passed in.
// The flags argument is for what cannot be derived from them, such as PmtFlagCA for a scrambled
// service.
dvb::TPMTInfo PmtService(uint16_t sid, std::string name, std::string provider, uint16_t videoPid,
                      const std::vector<Audio>& audio, uint8_t flags = 0) {
  dvb::TPMTInfo s;
  s.ServiceId = sid;
  s.PmtPid = 0x100;
  // 0x1FFF is the null PID, which a PMT gives when a service has no PCR.
  s.PcrPid = videoPid ? videoPid : 0x1FFF;
  s.TransportStreamId = 1;
  s.NetworkId = 0x85;
  s.VideoPid = videoPid;
  // Set on every record, so the "Nothing" row also shows that teletext alone does not make a
  // service worth a channel.
  s.TeletextPid = 0x500;
  s.ServiceName = std::move(name);
  s.ProviderName = std::move(provider);
  s.Flags = flags;
  for (const Audio& a : audio) {
    // Taken before the track is added, so it is the new track's slot and also the number of
    // earlier tracks to compare with.
    const auto i = size_t(s.AudioCount);
    dvb::AddAudioTrack(s, a.pid, a.type);
    s.AudioLanguages[i] = a.language;
    s.AudioRds[i] = a.rds;
    // Only two non-empty, different languages set the flag. "deu" beside an empty language does
    // not, which is why service 28106 expects a numbered variant.
    for (size_t k = 0; k < i; ++k)
      if (!a.language.empty() && !s.AudioLanguages[k].empty() && s.AudioLanguages[k] != a.language)
        s.Flags |= dvb::PmtFlagLanguagesDiffer;
  }
  if (videoPid) s.Flags |= dvb::PmtFlagVideo;
  if (!audio.empty()) s.Flags |= dvb::PmtFlagAudio;
  return s;
}

// AddListed uses the same satellite tuning as the scans in the table, so in the update rows only
// the service's own data can differ. The frequency is in MHz for satellite and in kHz otherwise.
core::TTuningRec Transponder(core::TTunerType type = core::ttSatellite) {
  core::TTuningRec t;
  t.TunerType = type;
  t.Frequency = type == core::ttSatellite ? 11836 : 506000;
  t.Symbolrate = 27500;
  t.Polarity = 0;
  t.OrbitalPos = 192;
  return t;
}

// One line per element (a subchannel shares its channel's language): name, audio PID, audio byte, language ('-' for a zero byte),
// flag byte, video PID.
std::vector<std::string> Describe(const TChannelList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) {
    const TBaseChannel* c = list.GetChannel(i);
    // Element 0 is the channel itself and prints without indent; its variants follow with two
    // spaces in front.
    for (int k = 0; k < c->SubchannelCount(); ++k) {
      const TBaseChannel* e = c->GetSubchannel(k);
      const core::TTuningRec& t = e->Tuning;
      char line[160];
      std::string language;
      // A zero byte would end the %s text early, so each one is made visible as '-'.
      for (char ch : t.Language) language += ch ? ch : '-';
      std::snprintf(line, sizeof line, "%s%s|a%X|%02X|%s|%02X|v%X", k ? "  " : "", e->Name.c_str(), t.APID, t.AC3,
                    language.c_str(), t.Encrypted, t.VPID);
      out.emplace_back(line);
    }
  }
  return out;
}

// A listed channel with audio variants of the given PIDs (element 0 the first).
void AddListed(TChannelList& list, const std::string& name, uint16_t sid, std::vector<uint16_t> pids,
               const std::function<void(core::TTuningRec&)>& change = {}) {
  // One record serves all elements, so whatever change sets on the tuning reaches the variants as
  // well; only the audio PID and the name differ. pids must not be empty, since its first entry is
  // read without a check.
  core::TChannelFileRec rec;
  rec.Tuning = Transponder();
  rec.Tuning.SID = sid;
  rec.Tuning.VPID = 0x200;
  rec.Tuning.APID = pids[0];
  rec.Tuning.Encrypted = core::EncHasVideo | core::EncHasAudio;
  rec.Name = name;
  rec.Root = "Mine";
  rec.Category = "Favourite";
  if (change) change(rec.Tuning);
  auto c = TBaseChannel::CreateFromRecord(rec, nullptr);
  for (size_t i = 1; i < pids.size(); ++i) {
    rec.Tuning.APID = pids[i];
    rec.Name = name + " " + std::to_string(i);
    // The variant gets its channel as parent, so c must still be held here; it moves into the list
    // only after the last variant was added.
    c->AddSubchannel(TBaseChannel::CreateFromRecord(rec, c.get()));
  }
  list.Add(std::move(c));
}

// One row: the services found, the settings, an optional step that fills the list beforehand, and
// the expected lines and counters. No row sets type, so they all run as satellite scans.
struct Case {
  const char* name;
  std::vector<dvb::TPMTInfo> services;
  TScanChannelSettings settings;
  std::function<void(TChannelList&)> before;
  std::vector<std::string> channels;
  TScanCounters counters;
  core::TTunerType type = core::ttSatellite;
};

// In the expected lines the flag byte is a sum in hex: 10 for audio, 08 for video, and 80 on each
// variant below its channel. A television channel therefore shows 18 and its second stream 98,
// while the radio service shows 10.
const Case kCases[] = {
    {"a radio service has the audio bit only",
     {PmtService(1, "Radio One", "Prov", 0, {{0x101}})},
     {},
     {},
     {"Radio One|a101|00|---|10|v0"},
     {1, 0}},
    {"kinds and languages differ: the suffix tells them apart",
     {PmtService(2, "News", "Prov", 0x200, {{0x101, dvb::AudioMpeg, "deu"}, {0x102, dvb::AudioAC3, "eng"}})},
     {},
     {},
     {"News (deu)|a101|00|deu|18|v200", "  News (AC3,eng)|a102|01|deu|98|v200"},
     {1, 0}},
    {"two streams without languages are numbered; the H.264 type rides in the audio byte",
     {[] {
       // PmtService has no parameter for the video type, hence the lambda. H.264 puts 10 in the
       // audio byte of both elements, while RDS, set on the first track only, turns that element's
       // flag byte from 18 into 1C.
       auto s = PmtService(3, "Radio", "Prov", 0x200, {{0x101, dvb::AudioMpeg, "", true}, {0x102}});
       s.VideoType = dvb::VideoH264;
       return s;
     }()},
     {},
     {},
     {"Radio|a101|10|---|1C|v200", "  Radio (1)|a102|10|---|98|v200"},
     {1, 0}},
    {"a nameless service is named by its id",
     {PmtService(28106, "", "", 0x200, {{0x101, dvb::AudioMpeg, "deu"}, {0x102, dvb::AudioMpeg, ""}})},
     {},
     {},
     {"Service 28106|a101|00|deu|18|v200", "  Service 28106 (1)|a102|00|deu|98|v200"},
     {1, 0}},
    {"skipped: service id 0, no stream data, scrambled when free-to-air only",
     {PmtService(0, "Zero", "", 0x200, {{0x101}}), PmtService(5, "Nothing", "", 0, {}),
      PmtService(6, "Pay", "", 0x200, {{0x101}}, dvb::PmtFlagCA), PmtService(7, "Free", "", 0x200, {{0x101}})},
     {.ScanRoot = "", .FTAOnly = true},
     {},
     {"Free|a101|00|---|18|v200"},
     {1, 0}},
    {"without updating, a second scan adds the service again",
     {PmtService(8, "Again", "Prov", 0x200, {{0x201}})},
     {},
     [](TChannelList& l) { AddListed(l, "Again", 8, {0x201}); },
     {"Again|a201|00|---|18|v200", "Again|a201|00|---|18|v200"},
     {1, 0}},
    {"an update replaces the tuning, keeps group, names and what the user set, adds nothing",
     {PmtService(9, "Scanned", "Prov", 0x210, {{0x201, dvb::AudioMpeg, "deu"}})},
     {.ScanRoot = "", .Update = true},
     [](TChannelList& l) {
       // The bit is or-ed in to keep the video and audio bits AddListed has set. That it survives
       // the update shows as 1A instead of 18 in the expected line, next to the new video PID 210.
       AddListed(l, "Mine", 9, {0x201}, [](core::TTuningRec& t) {
         t.Group = 3;
         t.Encrypted |= core::EncNotInEPG;
         t.Volume = 40;
         t.Audiochannel = 2;
         t.EPGFlag = 1;
       });
     },
     {"Mine|a201|00|deu|1A|v210"},
     {1, 1}},
    {"an update gives each variant its own new stream and re-syncs their video PID",
     {PmtService(10, "Two", "Prov", 0x220, {{0x301}, {0x302}})},
     {.ScanRoot = "", .Update = true},
     [](TChannelList& l) { AddListed(l, "Two", 10, {0x201, 0x202}); },
     {"Two|a301|00|---|18|v220", "  Two 1|a302|00|---|98|v220"},
     {1, 1}},
    {"an update adds a variant for a stream no element carries",
     {PmtService(11, "Grow", "Prov", 0x200, {{0x201}, {0x202, dvb::AudioAC3}})},
     {.ScanRoot = "", .Update = true},
     [](TChannelList& l) { AddListed(l, "Grow", 11, {0x201}); },
     {"Grow|a201|00|---|18|v200", "  Grow (AC3)|a202|01|---|98|v200"},
     {1, 1}},
};

// Each row gets a fresh list and counters, so rows do not depend on each other's order, and the
// trace names the row that failed.
TEST(ScanChannels, ServicesBecomeChannels) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TChannelList list;
    // Must come before the scan, so that the services meet the listed channels.
    if (c.before) c.before(list);
    TScanCounters counters;
    AddScannedServices(list, Transponder(c.type), c.services, c.settings, counters);
    EXPECT_EQ(Describe(list), c.channels);
    EXPECT_EQ(counters.ProgramsFound, c.counters.ProgramsFound);
    EXPECT_EQ(counters.ChannelsUpdated, c.counters.ChannelsUpdated);
  }
}

// Scans the same two services twice into one list, without updating, so the second pass adds two
// more channels: 0 and 1 come from the satellite, 2 and 3 from the terrestrial scan.
TEST(ScanChannels, NamesRootAndCategory) {
  TChannelList list;
  TScanCounters counters;
  const std::vector<dvb::TPMTInfo> services{
      PmtService(1, "A name longer than twenty-five characters", "", 0x200, {{0x101}}),
      PmtService(2, "Two", "A provider of long names, cut", 0x200, {{0x101}})};
  AddScannedServices(list, Transponder(), services, {.ScanRoot = "Satellite 19.2E"}, counters);
  AddScannedServices(list, Transponder(core::ttTerrestrial), services,
                     {.ScanRoot = "Terrestrial", .SortByFrequency = true}, counters);
  // An assertion rather than an expectation, because the checks below index up to channel 3.
  ASSERT_EQ(list.Count(), 4);
  // Names are cut to 25 characters, and the provider used as category below is cut the same way.
  EXPECT_EQ(list.GetChannel(0)->Name, "A name longer than twenty");
  // The first service has no provider name, which gives this fixed category.
  EXPECT_EQ(list.GetChannel(0)->Category, "unknown");
  EXPECT_EQ(list.GetChannel(1)->Category, "A provider of long names,");
  EXPECT_EQ(list.GetChannel(1)->Root, "Satellite 19.2E");
  // SortByFrequency puts the transponder's frequency in place of the provider, although this
  // service has one.
  EXPECT_EQ(list.GetChannel(3)->Category, "506000");
  // The second service of the second scan: channels are appended in the order of the services.
  EXPECT_EQ(list.GetChannel(3)->Tuning.SID, 2);
  EXPECT_EQ(list.GetChannel(3)->Tuning.NetworkID, 0x85);
  EXPECT_TRUE(list.GetChannel(3)->ScanMark);
  EXPECT_TRUE(list.Modified());
}

}  // namespace
}  // namespace hardware::test
