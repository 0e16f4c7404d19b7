/*
 * Feeds content information sections, packed into transport packets, to a TPremiereParser and
 * checks the events that reach its callback. The fixture runs on a virtual clock, and the callback
 * records each event in events_ before adding it to store_, the buffer the parser was built with.
 * One section yields one event per start time in its transmission descriptor, all sharing the same
 * title and texts, so the tests compare counts, times and strings. The DOS date packing behind the
 * event ids is tested by itself at the end.
 */
#include "dvbdata/epg/UPremiereParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvbdata/tests/GuideSections.h"
#include "platform/rtl/Clock.h"
#include "testing/TempDir.h"

namespace dvb {
namespace {

using namespace guide_test;
using testing_support::TsPacket;

constexpr uint16_t Pid = 0x109;
constexpr uint16_t PremiereToday = 61018;  // MJD of TDateTime 46000, the virtual clock's start

class PremiereParserTest : public ::testing::Test {
protected:
  PremiereParserTest() {
    store_.LoadFromFile(dir_.file("epg.dat"));
    core::TTuningRec tuning;
    tuning.TunerType = core::ttSatellite;
    tuning.NetworkID = 133;
    tuning.StreamID = 4;
    parser_.SetPid(Pid);
    parser_.SetService(tuning);
  }
  void Feed(const Bytes& section) {
    for (const TsPacket& p : ts_.Sections(Pid, {section})) parser_.ProcessPacket(p.data());
  }

  // The clock members come first because members are built in this order and destroyed in reverse:
  // the virtual clock is in place before the store and the parser exist and outlives both.
  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  testing_support::TempDir dir_;
  TEPGBuffer store_;
  std::vector<TEPGClass> events_;
  // These checks run for each event of every test using the fixture, so a change to the fixed
  // arguments 0, 1 and false shows up everywhere.
  TPremiereParser parser_{[this](const TEPGClass& ev, int running, int spare, bool keepTime) {
                            EXPECT_EQ(running, 0);
                            EXPECT_EQ(spare, 1);
                            EXPECT_FALSE(keepTime);
                            events_.push_back(ev);
                            store_.AddEvent(ev, running, spare, keepTime);
                          },
                          store_};
  testing_support::TsWriter ts_;
};

TEST_F(PremiereParserTest, TwoDatesOfThreeTimesGiveSixEvents) {
  const Bytes descriptors = Join({
      ShortEvent("DEU", "Der Film", "Kurz"),
      Transmission(4, 133, 0x0A, {{PremiereToday, {{{20, 15, 0}, {22, 0, 0}, {23, 45, 30}}}},
                                  {PremiereToday + 1, {{{8, 0, 0}, {12, 30, 0}, {18, 0, 2}}}}}),
  });
  Feed(ContentInformation(0x1234, 5400, descriptors));
  ASSERT_EQ(events_.size(), 6u);
  // Start times as fractions of a day after the first date: 23:45:30 is (23.75 + 30/3600) / 24,
  // and the last three gain 1 for the second date.
  const double starts[] = {20.25 / 24, 22.0 / 24, (23.75 + 30.0 / 3600) / 24, 1 + 8.0 / 24, 1 + 12.5 / 24,
                           1 + (18 + 2.0 / 3600) / 24};
  for (size_t i = 0; i < events_.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events_[i].Title, "<deu>Der Film");
    EXPECT_EQ(events_[i].ShortText, "<deu>Kurz");
    EXPECT_EQ(events_[i].ServiceKey, (core::TServiceKey{0x0A, 4, 133, core::ttSatellite + 1}));
    EXPECT_NEAR(events_[i].Start, 46000.0 + starts[i], 1e-9);
    EXPECT_NEAR(events_[i].Duration * 86400, 5400, 1e-6);
  }
  // The event id is the start as a DOS date and time: 2025-12-09 20:15:00 here.
  EXPECT_EQ(uint32_t(events_[0].EventId), (uint32_t(45) << 9 | 12 << 5 | 9) << 16 | (20 << 11 | 15 << 5));
  // The six starts differ, so their ids differ too and no event replaces another in the store.
  EXPECT_EQ(store_.EventCount(), 6);
  // No version memo: the carousel delivers again.
  Feed(ContentInformation(0x1234, 5400, descriptors));
  EXPECT_EQ(events_.size(), 12u);
}

TEST_F(PremiereParserTest, DescriptionFromTextsItemsRatingAndOrder) {
  // Five strings, each behind its length byte. The first two share a line joined by " - ", 0xA4
  // comes out as the euro sign, and the empty fourth adds no line.
  const Bytes order = Desc(0xF0, {3, '1', '2', '3', 4, 0xA4, '4', ',', '9', 2, '0', '1', 0, 3, 'w', 'w', 'w'});
  // Rating 15 stands for a minimum age of 15 + 3 = 18. The times are BCD, so 0x20 is 20 hours.
  const Bytes parental = Desc(0xF1, {15, 0x20, 0x00, 0x00, 0x06, 0x00, 0x00, 3, 'F', 'S', 'K'});
  struct Case {
    Bytes extra;
    std::string description;
  } cases[] = {
      {Join({ExtendedEvent(0, 1, "DEU", "Lang\n"), ExtendedEvent(1, 1, "deu", "er Text", {{"Regie", "X"}}), parental,
             order}),
       "<deu>Lang\r\ner Text\r\nRegie: X\r\nFSK - 20:00:00-06:00:00\r\nminimum age: 18\r\n123 - \u20AC"
       "4,9\r\n01\r\nwww"},
      // Without a description the rating text loses its leading line break.
      {parental, "FSK - 20:00:00-06:00:00\r\nminimum age: 18"},
      {Desc(0xF1, {0, 0x20, 0, 0, 0x06, 0, 0, 0}), ""},
  };
  uint8_t version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    events_.clear();
    Feed(ContentInformation(1, 60, Join({ShortEvent("deu", "T"), c.extra, Transmission(4, 133, 1, {{PremiereToday, {{{21, 0, 0}}}}})}),
                            version++));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Description, c.description);
  }
  // No title, no events.
  events_.clear();
  Feed(ContentInformation(2, 60, Transmission(4, 133, 1, {{PremiereToday, {{{21, 0, 0}}}}})));
  EXPECT_TRUE(events_.empty());
}

TEST_F(PremiereParserTest, FollowsItsPidAndStopsCleanly) {
  const Bytes cit = ContentInformation(1, 60, Join({ShortEvent("deu", "T"), Transmission(4, 133, 1, {{PremiereToday, {{{21, 0, 0}}}}})}));
  // The service set by the fixture survives the move, so the section is accepted on the new PID
  // without another SetService.
  parser_.SetPid(0x10A);
  EXPECT_FALSE(parser_.Stopped());  // moving to a PID starts it at once
  EXPECT_EQ(parser_.Pid(), 0x10A);
  Feed(cit);  // on the old PID: not listened to any more
  EXPECT_TRUE(events_.empty());
  for (const TsPacket& p : ts_.Sections(0x10A, {cit})) parser_.ProcessPacket(p.data());
  EXPECT_EQ(events_.size(), 1u);
  parser_.Stop();
  for (const TsPacket& p : ts_.Sections(0x10A, {cit})) EXPECT_FALSE(parser_.ProcessPacket(p.data()));
  EXPECT_EQ(events_.size(), 1u);
}

TEST(DosDateTime, PacksAndRefusesYearsOutsideItsRange) {
  EXPECT_EQ(DateTimeToDosDateTime(rtl::EncodeDateTime(1980, 1, 1, 0, 0, 0)), (1 << 5 | 1) << 16);
  // The year field is 2107 - 1980 = 127 and the seconds are stored halved, 58 as 29. Years from
  // 2044 on set bit 31, hence the unsigned comparison.
  EXPECT_EQ(uint32_t(DateTimeToDosDateTime(rtl::EncodeDateTime(2107, 12, 31, 23, 59, 58))),
            (uint32_t(127) << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29));
  // Zero can mean refusal because month and day start at 1, so no valid date packs to it.
  EXPECT_EQ(DateTimeToDosDateTime(rtl::EncodeDateTime(1979, 12, 31, 23, 59, 59)), 0);
  EXPECT_EQ(DateTimeToDosDateTime(rtl::EncodeDateTime(2108, 1, 1, 0, 0, 0)), 0);
}

}  // namespace
}  // namespace dvb
