#include "dvbdata/epg/UATSCEPGParser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/tests/GuideSections.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "testing/TempDir.h"

namespace dvb {
namespace {

using namespace guide_test;
using testing_support::TsPacket;
using Posts = std::vector<std::pair<win::UINT, win::WPARAM>>;

constexpr uint16_t AtscTsid = 0x0801;
constexpr uint16_t Eit0 = 0x1D00, Eit1 = 0x1D01, Ett0 = 0x1E00;
// GPS seconds of TDateTime 46000.5 (noon on the virtual clock's first day).
constexpr uint32_t Noon = uint32_t((46000.5 - 29226.0) * 86400);

// The channels a scan makes of this stream's VCT: SID = program_number,
// NetworkID = source_id, StreamID = the PAT's transport stream id.
core::TTuningRec Channel(uint16_t program, uint16_t source) {
  core::TTuningRec t;
  t.TunerType = core::ttATSC;
  t.SID = program;
  t.NetworkID = source;
  t.StreamID = AtscTsid;
  return t;
}

class AtscParserTest : public ::testing::Test {
protected:
  AtscParserTest() {
    store_.LoadFromFile(dir_.file("epg.dat"));
    parser_.SetService(Channel(3, 0x51));
  }
  ~AtscParserTest() override { win::DeallocateHWnd(window_); }

  void Feed(uint16_t pid, const Bytes& section) {
    for (const TsPacket& p : ts_.Sections(pid, {section})) parser_.ProcessPacket(p.data());
  }
  Posts TakePosts() {
    win::ProcessMessages();
    return std::exchange(posts_, {});
  }
  void FeedVctAndMgt() {
    Feed(AtscBasePid, Vct(AtscTsid, {{"KABC", 7, 1, 3, 0x51}, {"KABC-2", 7, 2, 4, 0x52}, {"Analog", 7, 0, 0, 0x53}}));
    Feed(AtscBasePid, Mgt({{0x0000, AtscBasePid}, {0x0100, Eit0}, {0x0101, Eit1}, {0x0200, Ett0}, {0x0004, 0x1F00}}));
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  testing_support::TempDir dir_;
  TEPGBuffer store_;
  Posts posts_;
  win::HWND window_ = win::AllocateHWnd([this](win::TMessage& m) {
    if (m.Msg == AddEpgPidMessage || m.Msg == RemoveEpgPidMessage) {
      posts_.push_back({m.Msg, m.WParam});
      EXPECT_EQ(m.LParam, 0);
    }
  });
  std::vector<TEPGClass> events_;
  TATSCEPGParser parser_{window_,
                         [this](const TEPGClass& ev, int running, int spare, bool keepTime) {
                           EXPECT_EQ(running, 0);
                           EXPECT_EQ(spare, 1);
                           events_.push_back(ev);
                           store_.AddEvent(ev, running, spare, keepTime);
                         },
                         store_};
  testing_support::TsWriter ts_;
};

TEST_F(AtscParserTest, WalksTheGuidePidsOneAtATime) {
  // Without the VCT a guide could not be keyed to channels: the MGT waits for it.
  Feed(AtscBasePid, Mgt({{0x0100, Eit0}}));
  EXPECT_TRUE(TakePosts().empty());

  FeedVctAndMgt();
  EXPECT_EQ(TakePosts(), (Posts{{AddEpgPidMessage, Eit0}, {AddEpgPidMessage, Ett0}}));
  Feed(AtscBasePid, Mgt({{0x0100, 0x1D07}}));  // a round is running: later MGTs change nothing
  EXPECT_TRUE(TakePosts().empty());

  Feed(Eit1, AtscEit(0x51, {{.id = 9, .gpsStart = Noon, .title = "Early"}}));  // not asked for yet
  EXPECT_TRUE(events_.empty());
  Feed(Eit0, AtscEit(0x51, {{.id = 1, .gpsStart = Noon, .title = "News"}}));
  EXPECT_EQ(TakePosts(), (Posts{{RemoveEpgPidMessage, Eit0}, {AddEpgPidMessage, Eit1}}));
  Feed(Eit1, AtscEit(0x52, {{.id = 2, .gpsStart = Noon + 3600, .title = "Weather"}}));
  EXPECT_EQ(TakePosts(), (Posts{{RemoveEpgPidMessage, Eit1}}));
  ASSERT_EQ(events_.size(), 2u);

  // The extended texts go round until the first event id comes back.
  Feed(Ett0, Ett(0x51, 1, "Headlines"));
  Feed(Ett0, Ett(0x52, 2, "Sunny"));
  EXPECT_TRUE(TakePosts().empty());
  Feed(Ett0, Ett(0x51, 1, "Headlines"));
  EXPECT_EQ(TakePosts(), (Posts{{RemoveEpgPidMessage, Ett0}}));

  // Both lists done: the next MGT starts a new round.
  Feed(AtscBasePid, Mgt({{0x0100, Eit0}}));
  EXPECT_EQ(TakePosts(), (Posts{{AddEpgPidMessage, Eit0}}));
}

TEST_F(AtscParserTest, AGuideTableOnTheBasePidIsNotWalked) {
  // Giving the base PID back to the tuner would cut the parser off its MGTs.
  Feed(AtscBasePid, Vct(AtscTsid, {{"KABC", 7, 1, 3, 0x51}}));
  Feed(AtscBasePid, Mgt({{0x0100, AtscBasePid}, {0x0101, Eit1}, {0x0200, AtscBasePid}}));
  EXPECT_EQ(TakePosts(), (Posts{{AddEpgPidMessage, Eit1}}));
  Feed(AtscBasePid, AtscEit(0x51, {{.id = 1, .gpsStart = Noon, .title = "News"}}));
  Feed(Eit1, AtscEit(0x51, {{.id = 2, .gpsStart = Noon, .title = "Weather"}}));
  EXPECT_EQ(TakePosts(), (Posts{{RemoveEpgPidMessage, Eit1}}));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].Title, "Weather");
  Feed(AtscBasePid, Mgt({{0x0101, Eit1}}));  // the base PID still brings the next round
  EXPECT_EQ(TakePosts(), (Posts{{AddEpgPidMessage, Eit1}}));
}

TEST_F(AtscParserTest, APidWithoutItsTableIsLeftAfterTwoSeconds) {
  FeedVctAndMgt();
  TakePosts();
  clock_.Advance(1900);
  Feed(AtscBasePid, Mgt({}));  // section traffic drives the walk
  EXPECT_TRUE(TakePosts().empty());
  clock_.Advance(200);
  Feed(AtscBasePid, Mgt({}));
  EXPECT_EQ(TakePosts(), (Posts{{RemoveEpgPidMessage, Eit0},
                                {AddEpgPidMessage, Eit1},
                                {RemoveEpgPidMessage, Ett0}}));
}

TEST_F(AtscParserTest, EventsCarryTheKeyOfTheScannedChannels) {
  FeedVctAndMgt();
  Feed(Eit0, AtscEit(0x51, {{.id = 1, .gpsStart = Noon, .seconds = 1800, .title = "News"},
                            {.id = 5, .gpsStart = Noon + 1800, .title = ""}}));  // untitled: skipped
  Feed(Eit1, AtscEit(0x52, {{.id = 2, .gpsStart = Noon, .title = "Weather"}}));
  Feed(Ett0, Ett(0x52, 2, "Sunny all day"));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(parser_.SourceKey(0x52), (core::TServiceKey{4, AtscTsid, 0x52, core::ttATSC + 1}));
  EXPECT_FALSE(parser_.SourceKey(0x53));  // program 0: an analogue channel has no guide key
  EXPECT_EQ(events_[0].EventId, 1);
  EXPECT_NEAR(events_[0].Start, 46000.5, 1e-9);
  EXPECT_NEAR(events_[0].Duration * 86400, 1800, 1e-6);

  // Both channels of the stream find their own events, the tuned one and its neighbour.
  const auto news = store_.EventAt(Channel(3, 0x51), 46000.5 + 60 / 86400.0);
  ASSERT_TRUE(news);
  EXPECT_EQ(news->Title, "News");
  const auto weather = store_.EventAt(Channel(4, 0x52), 46000.5 + 60 / 86400.0);
  ASSERT_TRUE(weather);
  EXPECT_EQ(weather->Title, "Weather");
  EXPECT_EQ(weather->Description, "Sunny all day");
  EXPECT_FALSE(store_.EventAt(Channel(4, 0x51), 46000.5 + 60 / 86400.0));
}

TEST_F(AtscParserTest, StoppedParserDeliversNothingAndForgetsItsRound) {
  FeedVctAndMgt();
  TakePosts();
  parser_.Stop();  // gives back the PIDs it was being fed
  EXPECT_EQ(TakePosts(), (Posts{{RemoveEpgPidMessage, Eit0}, {RemoveEpgPidMessage, Ett0}}));
  Feed(Eit0, AtscEit(0x51, {{.id = 1, .gpsStart = Noon, .title = "News"}}));
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(TakePosts().empty());
  parser_.SetService(Channel(3, 0x51));
  FeedVctAndMgt();
  EXPECT_EQ(TakePosts(), (Posts{{AddEpgPidMessage, Eit0}, {AddEpgPidMessage, Ett0}}));
}

}  // namespace
}  // namespace dvb
