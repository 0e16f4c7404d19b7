/*
 * Checks how a PMT becomes the audio and DVB subtitle lists, and which PID a change of subtitle
 * track removes and adds. The list tests feed a hand-built PMT to TakePmt, then read the entries,
 * names and playing index back. State stays in the lists between calls, so a second PMT replaces
 * the first and Reset starts a new round. The PID test needs no lists, as SubtitlePidChange works
 * from its two arguments.
 */
#include "playback/players/UDVBTracks.h"

#include <gtest/gtest.h>

namespace playback::players {
namespace {

dvb::TPMTInfo EinsPmt() {
  dvb::TPMTInfo info;
  info.AudioCount = 3;
  info.AudioPids = {0x102, 0x103, 0x104};
  // Upper-case "ENG" is deliberate: its name must equal the one looked up for "eng".
  info.AudioLanguages = {"deu", "ENG", "deu"};
  info.AudioTypes = {0, 0, 1};
  info.SubtitleCount = 2;
  info.SubtitlePids = {0x105, 0x106};
  info.SubtitleLanguages = {"deu", "eng"};
  return info;
}

class DVBTrackListsTest : public ::testing::Test {
protected:
  // Must stay ahead of lists: members are constructed in declaration order, and lists is built
  // from it.
  core::TDVBLanguages languages;
  TDVBTrackLists lists{languages};
};

TEST_F(DVBTrackListsTest, PmtFillsTheListsAndPostsOncePerReset) {
  // 0x103 is AudioPids[1], hence the audio index 1 expected below.
  auto posts = lists.TakePmt(EinsPmt(), 0x103, false);
  EXPECT_TRUE(posts.SubtitlesReady);
  EXPECT_TRUE(posts.PmtPid);
  ASSERT_EQ(lists.AudioCount(), 3);
  EXPECT_EQ(lists.AudioIndex(), 1);  // the playing PID
  EXPECT_EQ(lists.AudioName(1), languages.LanguageName("eng"));
  EXPECT_EQ(lists.AudioEntry(2)->Type, 1);
  const auto subs = lists.DvbSubtitles();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].Name, "DVB: deu");
  EXPECT_EQ(subs[1].PID, 0x106);

  dvb::TPMTInfo next = EinsPmt();
  next.SubtitleCount = 0;  // a new version without subtitles
  // No Reset came before, so nothing is posted again, yet the lists still follow the new PMT.
  posts = lists.TakePmt(next, 0x103, false);
  EXPECT_FALSE(posts.SubtitlesReady);
  EXPECT_FALSE(posts.PmtPid);
  EXPECT_TRUE(lists.DvbSubtitles().empty());

  lists.Reset();
  EXPECT_EQ(lists.AudioCount(), 0);
  // SubtitlesReady marks the first PMT after a Reset, even one with no subtitles.
  posts = lists.TakePmt(next, 0x103, false);
  EXPECT_TRUE(posts.SubtitlesReady);
  EXPECT_TRUE(posts.PmtPid);
}

TEST_F(DVBTrackListsTest, APmtWithoutStreamsLeavesEmptyListsAndBadCountsAreBounded) {
  dvb::TPMTInfo empty;
  EXPECT_TRUE(lists.TakePmt(empty, 0x100, false).SubtitlesReady);
  EXPECT_EQ(lists.AudioCount(), 0);
  dvb::TPMTInfo wild = EinsPmt();
  wild.AudioCount = 1000;
  wild.SubtitleCount = -4;
  // Entry 0 has type 0 in the PMT, so the 16 below comes from the last argument.
  lists.TakePmt(wild, 0, true);
  EXPECT_EQ(lists.AudioCount(), dvb::MaxAudioTracks);
  EXPECT_TRUE(lists.DvbSubtitles().empty());
  EXPECT_EQ(lists.AudioEntry(0)->Type, 16);  // H.264 service
}

TEST_F(DVBTrackListsTest, AudioSelectionIgnoresIndexesOutsideTheListAndEntriesWithoutPid) {
  dvb::TPMTInfo info = EinsPmt();
  // The track keeps its place and name but yields no entry, unlike an index outside the list,
  // whose name is empty too.
  info.AudioPids[2] = 0;
  lists.TakePmt(info, 0x102, false);
  struct Case {
    int32_t index;
    bool taken;
  };
  for (const Case c : {Case{0, true}, {1, true}, {2, false}, {3, false}, {-1, false}, {INT32_MIN, false}}) {
    EXPECT_EQ(lists.AudioEntry(c.index).has_value(), c.taken) << c.index;
    if (!c.taken) {
      EXPECT_EQ(lists.AudioName(c.index).empty(), c.index != 2) << c.index;
    }
  }
}

TEST(SubtitlePids, LeavingADvbTrackAlwaysRemovesItsPid) {
  TSubtitleTrack dvbA = MakeDvbSubtitleTrack("deu", "deu", 0x105);
  TSubtitleTrack dvbB = MakeDvbSubtitleTrack("eng", "eng", 0x106);
  TSubtitleTrack teletext;
  teletext.Kind = kSubtitleKindTeletext;
  teletext.Page = 0x150;
  // The 0x100 given here must not come back as a PID to add.
  TSubtitleTrack captions = MakeCaptionTrack(1, 0x100);
  struct Case {
    // 8191 stands for no PID, both here and in remove and add.
    uint16_t overlay;
    const TSubtitleTrack* next;
    uint16_t remove, add;
  };
  const Case cases[] = {
      {8191, &dvbA, 8191, 0x105},      // first DVB track
      {0x105, nullptr, 0x105, 8191},   // off
      {0x105, &dvbB, 0x105, 0x106},    // one DVB track to another
      {0x105, &teletext, 0x105, 8191}, // to teletext
      {0x105, &captions, 0x105, 8191}, // to captions
      {0x105, &dvbA, 8191, 8191},      // the same PID again: counted once
      {8191, nullptr, 8191, 8191},
      {8191, &teletext, 8191, 8191},
  };
  for (const Case& c : cases) {
    const TSubtitlePidChange change = SubtitlePidChange(c.overlay, c.next);
    EXPECT_EQ(change.Remove, c.remove) << c.overlay;
    EXPECT_EQ(change.Add, c.add) << c.overlay;
  }
}

}  // namespace
}  // namespace playback::players
