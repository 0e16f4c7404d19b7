// Guide tables made or decoded by libdvbpsi (an independent implementation):
// its generated EIT through the DVB guide parser into the store, and its VCT
// decoder against the channel map the ATSC guide parser keys events with.
#include <gtest/gtest.h>

#include "testing/Dvbpsi.h"

#include <string>
#include <vector>

#include "dvbdata/epg/UEPGParser.h"
#include "dvbdata/epg/UPremierePortal.h"
#include "dvbdata/si/sections/VirtualChannelSection.h"
#include "dvbdata/tests/GuideSections.h"
#include "platform/rtl/Clock.h"
#include "testing/TempDir.h"

namespace dvb {
namespace {

using namespace guide_test;

// Deletes the libdvbpsi handle at the end of the scope, also when a failed ASSERT leaves the test
// early.
struct Handle {
  Handle() : h(dvbpsi_new(nullptr, DVBPSI_MSG_NONE)) {}
  ~Handle() { dvbpsi_delete(h); }
  dvbpsi_t* h;
};

// Padding that brings an event to about 220 bytes, so that 23 of them exceed the 4096 bytes of one
// section.
const std::string& Filler() {
  static const std::string filler(150, '.');
  return filler;
}

// An EIT of `count` events on MJD 61018 (the virtual clock's day), each with
// a German title and a long text in two parts, as libdvbpsi writes it.
std::vector<Bytes> GeneratedEit(uint8_t version, int count) {
  Handle gen;
  dvbpsi_eit_t eit;
  dvbpsi_eit_init(&eit, 0x4E, 0x2F1A, version, true, 0x0425, 0x0001, 0, 0x4E);
  for (int id = 1; id <= count; ++id) {
    // The hour as BCD: id 23 gives 0x23. The day is fixed, so ids from 24 on would start again at
    // hour 0 of the same day.
    const uint64_t hour = uint64_t(id % 24 / 10 << 4 | id % 24 % 10);
    const uint64_t start = uint64_t(61018) << 24 | hour << 16;
    dvbpsi_eit_event_t* e = dvbpsi_eit_event_add(&eit, uint16_t(id), start, 0x003000, 1, false, 0);
    // The version is part of the title, so the test can tell which version the store holds.
    const std::string title = "Sendung " + std::to_string(id) + " v" + std::to_string(version);
    Bytes se = ShortEvent("deu", title);
    // ShortEvent returns a whole descriptor, while this call takes tag, length and payload
    // separately; hence the offset of 2.
    dvbpsi_eit_event_descriptor_add(e, se[0], se[1], se.data() + 2);
    for (const Bytes& ee : {ExtendedEvent(0, 1, "deu", "Erster Teil, " + Filler()), ExtendedEvent(1, 1, "deu", "zweiter Teil")})
      dvbpsi_eit_event_descriptor_add(e, ee[0], ee[1], const_cast<uint8_t*>(ee.data()) + 2);
  }
  std::vector<Bytes> sections;
  dvbpsi_psi_section_t* list = dvbpsi_eit_sections_generate(gen.h, &eit, 0x4E);
  // Three header bytes come on top of i_length. The copy is made before the list is deleted below.
  for (auto* s = list; s; s = s->p_next) sections.emplace_back(s->p_data, s->p_data + 3 + s->i_length);
  dvbpsi_DeletePSISections(list);
  dvbpsi_eit_empty(&eit);
  return sections;
}

TEST(GuideParsersCrosscheck, GeneratedEitReachesTheStoreOncePerVersion) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  testing_support::TempDir dir;
  TEPGBuffer store;
  store.LoadFromFile(dir.file("epg.dat"));
  TPremierePortal portal;
  int deliveries = 0;
  // The callback counts deliveries before it stores the event. This shows a repeated delivery that
  // the store's event count alone could hide.
  TEPGParser parser(0x12, 1,
                    [&](const TEPGClass& ev, int running, int spare, bool keep) {
                      ++deliveries;
                      store.AddEvent(ev, running, spare, keep);
                    },
                    store, &portal);
  core::TTuningRec tuning;
  tuning.TunerType = core::ttSatellite;
  // These three ids must be the ones GeneratedEit writes, as they name the service whose events
  // are expected.
  tuning.SID = 0x2F1A;
  tuning.StreamID = 0x0425;
  tuning.NetworkID = 0x0001;
  parser.SetService(tuning);
  testing_support::TsWriter ts;
  // All calls share one packet writer, so the parser sees the rounds as one continuing stream.
  const auto feed = [&](const std::vector<Bytes>& sections) {
    for (const auto& p : ts.Sections(0x12, sections)) parser.ProcessPacket(p.data());
  };

  const std::vector<Bytes> v3 = GeneratedEit(3, 23);
  ASSERT_GE(v3.size(), 2u);  // the table spans several sections
  feed(v3);
  EXPECT_EQ(deliveries, 23);
  EXPECT_EQ(store.EventCount(), 23);
  // The same version again must add no delivery.
  feed(v3);
  EXPECT_EQ(deliveries, 23);

  // A new version delivers all 23 events again, which makes 46, but replaces the stored ones: the
  // query still finds 23.
  feed(GeneratedEit(4, 23));
  EXPECT_EQ(deliveries, 46);
  TEPGEvents events;
  TEPGQuery query;
  query.ServiceKey = core::MakeServiceKey(tuning);
  // MJD 61018 less 15018 is 46000 in the store's day count, so the range covers just the day of
  // the events.
  query.From = 46000;
  query.To = 46001;
  store.Query(query, events);
  ASSERT_EQ(events.size(), 23u);
  // Index 4 is event 5, the fifth by start time. Its title must be that of version 4, with the
  // language in front.
  EXPECT_EQ(events[4].Title, "<deu>Sendung 5 v4");
  // The two extended event parts are joined in order with nothing between them.
  EXPECT_EQ(events[4].Description, "<deu>Erster Teil, " + Filler() + "zweiter Teil");
  EXPECT_NEAR(events[4].Start, 46000 + 5.0 / 24, 1e-6);
}

// The tables pile up in the test's vector, and the test deletes them after comparing.
void OnVct(void* data, dvbpsi_atsc_vct_t* vct) { static_cast<std::vector<dvbpsi_atsc_vct_t*>*>(data)->push_back(vct); }
// Attaches a decoder to the terrestrial (0xC8) and the cable (0xC9) channel table.
void NewSubtable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* data) {
  if (tableId == 0xC8 || tableId == 0xC9) dvbpsi_atsc_AttachVCT(h, tableId, extension, OnVct, data);
}

TEST(GuideParsersCrosscheck, VirtualChannelsAsLibdvbpsiReadsThem) {
  for (uint8_t tableId : {0xC8, 0xC9}) {
    // The third channel goes near the limits: a one-letter name, a major number that needs all ten
    // bits, and program number 0xFFFF.
    const Bytes section = Vct(0x0801, {{"KABC", 7, 1, 3, 0x51}, {"KABC-HD", 7, 2, 4, 0x52}, {"X", 1000, 999, 0xFFFF, 1}},
                              tableId);
    std::vector<dvbpsi_atsc_vct_t*> theirs;
    Handle dvbpsi;
    ASSERT_TRUE(dvbpsi_AttachDemux(dvbpsi.h, NewSubtable, &theirs));
    testing_support::TsWriter ts;
    for (auto packet : ts.Sections(0x1FFB, {section})) dvbpsi_packet_push(dvbpsi.h, packet.data());
    // Has to come before the handle is deleted at the end of this round of the loop.
    dvbpsi_DetachDemux(dvbpsi.h);
    ASSERT_EQ(theirs.size(), 1u);

    auto ours = TBaseSection::CreateFromData<TVirtualChannelSection>(0x1FFB, section.data(), section.size());
    ASSERT_TRUE(ours->CrcOk);
    EXPECT_EQ(ours->TableIdExtension, theirs[0]->i_extension);
    EXPECT_EQ(ours->ProtocolVersion, theirs[0]->i_protocol);
    int i = 0;
    for (const dvbpsi_atsc_vct_channel_t* c = theirs[0]->p_first_channel; c; c = c->p_next, ++i) {
      const TVirtualChannel* mine = ours->GetChannel(i);
      ASSERT_NE(mine, nullptr);
      std::string name;
      // The name is seven 16-bit characters, high byte first. Zero pairs are padding and are
      // skipped; of the others the low byte is enough for these ASCII names.
      for (int k = 0; k < 14; k += 2)
        if (c->i_short_name[k] || c->i_short_name[k + 1]) name += char(c->i_short_name[k + 1]);
      EXPECT_EQ(mine->ShortName, name);
      EXPECT_EQ(mine->MajorChannel, c->i_major_number);
      EXPECT_EQ(mine->MinorChannel, c->i_minor_number);
      EXPECT_EQ(mine->ModulationMode, c->i_modulation);
      EXPECT_EQ(mine->ChannelTsid, c->i_channel_tsid);
      EXPECT_EQ(mine->ProgramNumber, c->i_program_number);
      EXPECT_EQ(mine->EtmLocation, c->i_etm_location);
      EXPECT_EQ(mine->AccessControlled, c->b_access_controlled);
      EXPECT_EQ(mine->Hidden, c->b_hidden);
      EXPECT_EQ(mine->ServiceType, c->i_service_type);
      EXPECT_EQ(mine->SourceId, c->i_source_id);
    }
    EXPECT_EQ(i, 3);
    // The loop runs along libdvbpsi's list, so extra channels on our side would show only here.
    EXPECT_EQ(ours->ChannelCount(), 3);
    for (auto* v : theirs) dvbpsi_atsc_DeleteVCT(v);
  }
}

}  // namespace
}  // namespace dvb
