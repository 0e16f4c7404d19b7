/*
 * Tests the programme guide store from its merge rules up to its file. TEventList is checked for
 * merging, TEPGBuffer for adding, queries and the current event, TEPGClass for its texts, and
 * epg.dat for loading, saving and refusing damage. The fixtures run on a virtual clock set to noon
 * of a fixed day, and event times are given as minutes after that day's midnight, so 720 is "now".
 * The preferred language is shared by the whole program, which is why the base fixture resets it
 * before and after a test.
 */
#include "dvbdata/epg/UEPGBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>

#include "dvbdata/text/DvbText.h"
#include "dvbdata/text/DvbTexts.h"
#include "platform/rtl/ByteWriter.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "testing/TempDir.h"

using namespace dvb;
using core::TServiceKey;

namespace {

constexpr double Min = 1.0 / 1440;
// TDateTime counts days, so a minute is 1/1440 and Mins(60) is 1/24.
constexpr TDateTime Mins(int m) { return m / 1440.0; }
const TServiceKey KeyA{100, 1, 1, 2};
// Differs from KeyA in the first field alone, so a lookup that ignored that field would mix the
// two services.
const TServiceKey KeyB{200, 1, 1, 2};

// Every test runs at noon of one fixed day (local time of the machine).
class EpgTest : public ::testing::Test {
protected:
  // The virtual clock is set in UTC, so local noon is converted first; otherwise "today" would
  // depend on the time zone of the machine.
  EpgTest() : clock(rtl::LocalToUtc(rtl::EncodeDateTime(2026, 12, 17, 12, 0, 0))) {
    SetPreferredEpgLanguage("");
  }
  ~EpgTest() override { SetPreferredEpgLanguage(""); }
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped{clock};
  // Must stay below scoped: members are initialized in the order they are declared, and Now()
  // gives the test day only once the virtual clock is installed.
  TDateTime today = std::floor(rtl::Clock().Now());
  // Minutes after today 00:00.
  // Built the way RoundToMinute builds times, so stored times compare equal.
  TDateTime At(int minutes) const { return (today * 1440 + minutes) / 1440.0; }
  // startMin may be negative for yesterday or above 1440 for tomorrow. Nothing is checked or
  // normalized here, so tests can also build events the store must refuse.
  TEPGClass Event(int id, int startMin, int durMin, std::string title = "T",
                  const TServiceKey& key = KeyA) const {
    TEPGClass e;
    e.ServiceKey = key;
    e.EventId = id;
    e.Start = At(startMin);
    e.Duration = Mins(durMin);
    e.Title = std::move(title);
    return e;
  }
};

// The id list and the time list hold the same events, each once, both sorted.
void ExpectConsistent(const TEventList& list) {
  // An ASSERT in a helper leaves the helper and not the test that called it; here it keeps the
  // loop from running on lists of different length.
  ASSERT_EQ(list.Count(), list.TimeList.Count());
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_GE(list.TimeList.IndexOf(list.Items(i)), 0) << "orphan in the id list";
    if (i > 0) {
      // Ids are ordered as unsigned numbers, so a negative id such as -5 (0xFFFFFFFB) comes after
      // the positive ones.
      EXPECT_LT(uint32_t(list.Items(i - 1)->EventId), uint32_t(list.Items(i)->EventId));
      EXPECT_LT(list.TimeList.Items(i - 1)->Start, list.TimeList.Items(i)->Start);
    }
  }
}

// ---- merging ----

struct Add { int id, start, dur; const char* title; bool changed; };
struct Kept { int id, start, dur; const char* title; };
// The adds are made in order, and each one names the value list.Changed must have right after it.
// timeOrder is what the list must hold at the end, sorted by start.
struct MergeCase {
  const char* name;
  std::vector<Add> adds;
  std::vector<Kept> timeOrder;
};

// Two events are taken for one when they overlap enough and are of similar length. 1200-1260 and
// 1205-1265 share 55 of 60 minutes, so the newcomer takes the place of the old event. 1240-1320
// shares 20 minutes with 1200-1260 and both stay. Lengths of 60 and 120 minutes differ too much,
// whatever the overlap.
TEST_F(EpgTest, MergeCases) {
  const MergeCase cases[] = {
      {"new start moves the event in time order",
       {{1, 1200, 60, "A", true}, {2, 1260, 60, "B", true}, {1, 1320, 60, "A", true}},
       {{2, 1260, 60, "B"}, {1, 1320, 60, "A"}}},
      {"same id and start updates the data only",
       {{1, 1200, 60, "A", true}, {1, 1200, 60, "A2", false}},
       {{1, 1200, 60, "A2"}}},
      {"overlapping repeat merges into the neighbour, id included",
       {{1, 1200, 60, "A", true}, {2, 1205, 60, "B", true}},
       {{2, 1205, 60, "B"}}},
      {"overlap of less than half does not merge",
       {{1, 1200, 60, "A", true}, {2, 1240, 80, "B", true}},
       {{1, 1200, 60, "A"}, {2, 1240, 80, "B"}}},
      {"durations too different do not merge",
       {{1, 1200, 60, "A", true}, {2, 1200 + 1, 120, "B", true}},
       {{1, 1200, 60, "A"}, {2, 1201, 120, "B"}}},
      {"renumbered event at the same start replaces the old one",
       {{1, 1200, 60, "A", true}, {5, 1200, 60, "A", true}},
       {{5, 1200, 60, "A"}}},
      {"moved event absorbed by its neighbour leaves no twin",
       {{1, 1200, 60, "A", true}, {2, 1260, 60, "B", true}, {2, 1205, 60, "B", true}},
       {{2, 1205, 60, "B"}}},
      {"neighbour moves to its new place in id order",
       {{50, 1000, 30, "X", true}, {100, 1200, 60, "A", true}, {3, 1205, 60, "B", true},
        {3, 1205, 60, "B2", false}},
       {{50, 1000, 30, "X"}, {3, 1205, 60, "B2"}}},
      {"following event merges from before",
       {{1, 1205, 60, "A", true}, {2, 1200, 60, "B", true}},
       {{2, 1200, 60, "B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEventList list(KeyA);
    for (const auto& a : c.adds) {
      const TStoredEvent* stored = list.AddEvent(Event(a.id, a.start, a.dur, a.title));
      ASSERT_NE(stored, nullptr);
      // After a merge the returned entry carries the id just added and not that of the event it
      // replaced.
      EXPECT_EQ(stored->EventId, a.id);
      // Changed is set afresh by each add. A repeat with the same id and start clears it even when
      // the title is new, as with "A2", so it does not report changed texts.
      EXPECT_EQ(list.Changed, a.changed) << "after adding id " << a.id;
      ExpectConsistent(list);
    }
    ASSERT_EQ(list.TimeList.Count(), int(c.timeOrder.size()));
    for (size_t i = 0; i < c.timeOrder.size(); ++i) {
      const TStoredEvent& e = *list.TimeList.Items(int(i));
      EXPECT_EQ(e.EventId, c.timeOrder[i].id);
      EXPECT_DOUBLE_EQ(e.Start, At(c.timeOrder[i].start));
      EXPECT_DOUBLE_EQ(e.Duration, Mins(c.timeOrder[i].dur));
      EXPECT_EQ(e.Title(), c.timeOrder[i].title);
      // Compares addresses: the id list and the time list must lead to the same stored object, not
      // to two equal copies.
      EXPECT_EQ(list.FindId(e.EventId), &e);
    }
  }
}

// With equal titles a shorter description does not replace a longer one. With another title the
// old description would belong to a different programme, so the new one is taken although it is
// shorter.
TEST_F(EpgTest, AssignKeepsTheLongerDescriptionOfTheSameTitle) {
  TEPGClass a = Event(1, 0, 10, "T"), b = a;
  a.Description = "long description";
  b.Description = "short";
  a.Assign(b);
  EXPECT_EQ(a.Description, "long description");
  b.Title = "Other";
  a.Assign(b);
  EXPECT_EQ(a.Description, "short");
}

// ---- adding ----

TEST_F(EpgTest, AddEventKeepsOnlyValidCurrentEvents) {
  // The limit is the start of today, not the present moment. Event 1 runs from -120 to -60 and is
  // dropped; event 2 ends at minute 30 and is kept, although it was over long before noon.
  TEPGBuffer buf;
  buf.AddEvent(Event(1, -120, 60), 0, 0, true);   // ended yesterday
  buf.AddEvent(Event(2, -30, 60), 0, 0, true);    // ends today 00:30
  buf.AddEvent(Event(3, 600, 60, ""), 0, 0, true);  // no title
  buf.AddEvent(Event(4, 600, 60, "T", TServiceKey{}), 0, 0, true);
  buf.AddEvent(Event(5, 600, 0), 0, 0, true);     // no duration
  ASSERT_EQ(buf.EventCount(), 1);
  EXPECT_EQ(buf.EventAt(KeyA, At(0))->EventId, 2);
  // TakeChanged returns the flag and clears it, so the second look finds it false.
  EXPECT_TRUE(buf.TakeChanged());
  EXPECT_FALSE(buf.Changed());
}

TEST_F(EpgTest, AddEventAppliesTheOffsetAndRoundsToMinutes) {
  TEPGBuffer buf;
  buf.SetTimeOffset(Mins(60));
  TEPGClass e = Event(1, 600, 60);
  e.Start += 20.0 / 86400;  // 20 s
  // Without the keepTime argument the store adjusts the start: 600 minutes and 20 seconds plus the
  // offset of 60 gives 660 minutes and 20 seconds, rounded to 660.
  buf.AddEvent(e, 0);
  auto got = buf.EventAt(KeyA, At(660));
  ASSERT_TRUE(got);
  EXPECT_DOUBLE_EQ(got->Start, At(660));
}

// The language tag selects the repair: <rus> has its Cyrillic byte mapped to Windows-1251, <cze>
// has a diacritic byte joined with the letter after it. Untagged text is left as it is, even with
// the same bytes. A short text that only repeats the title is emptied.
TEST_F(EpgTest, NormalizeMendsTaggedTextAndDropsRepeatedShortText) {
  TEPGClass e = Event(1, 600, 60, "<rus>\xE0");
  e.ShortText = "<rus>\xE0";
  ASSERT_TRUE(e.Normalize());
  EXPECT_EQ(e.Title, std::string("<rus>") + char(CyrillicToWin1251(0xE0)));
  EXPECT_EQ(e.ShortText, "");
  // Makes sure the pair can be composed at all; with 0 the expected title below would end in a
  // zero byte.
  ASSERT_NE(ComposeDiacritic(0xC2, 'a'), 0);
  TEPGClass c = Event(1, 600, 60, std::string("<cze>\xC2") + "a");
  ASSERT_TRUE(c.Normalize());
  EXPECT_EQ(c.Title, std::string("<cze>") + char(ComposeDiacritic(0xC2, 'a')));
  TEPGClass plain = Event(1, 600, 60, "\xC2" "a");
  ASSERT_TRUE(plain.Normalize());
  EXPECT_EQ(plain.Title, "\xC2" "a");
}

TEST_F(EpgTest, TimeOffsetMovesEveryEventByWholeMinutes) {
  TEPGBuffer buf;
  buf.AddEvent(Event(1, 600, 60), 0, 0, true);
  buf.AddEvent(Event(2, 600, 60, "T", KeyB), 0, 0, true);
  // Clears the flag set by the two adds, so that the checks below see the effect of the offset
  // alone.
  buf.TakeChanged();
  // Half a minute is less than the whole-minute step by which events move, so nothing shifts and
  // the store does not count as changed.
  buf.SetTimeOffset(30.0 / 86400);
  EXPECT_FALSE(buf.Changed());
  EXPECT_TRUE(buf.EventAt(KeyA, At(600)));
  buf.SetTimeOffset(Mins(60));
  EXPECT_TRUE(buf.Changed());
  EXPECT_FALSE(buf.EventAt(KeyA, At(600)));
  EXPECT_DOUBLE_EQ(buf.EventAt(KeyA, At(660))->Start, At(660));
  EXPECT_DOUBLE_EQ(buf.EventAt(KeyB, At(660))->Start, At(660));
  EXPECT_DOUBLE_EQ(buf.TimeOffset(), Mins(60));
}

// ---- readers ----

class EpgQueryTest : public EpgTest {
protected:
  EpgQueryTest() {
    // 10:00-11:00, 11:00-12:00, 12:00-13:00 (running at noon), 13:30-14:00
    buf.AddEvent(Event(1, 600, 60, "a"), 0, 0, true);
    buf.AddEvent(Event(2, 660, 60, "b"), 0, 0, true);
    buf.AddEvent(Event(3, 720, 60, "c"), 0, 0, true);
    buf.AddEvent(Event(4, 810, 30, "d"), 0, 0, true);
    // Runs at the same time as event 3 but on the other service, so a query that fails to separate
    // services returns a 9 as well.
    buf.AddEvent(Event(9, 720, 60, "z", KeyB), 0, 0, true);
  }
  std::vector<int> Ids(TEPGQuery q) {
    TEPGEvents hits;
    buf.Query(q, hits);
    std::vector<int> ids;
    for (const auto& e : hits) ids.push_back(e.EventId);
    return ids;
  }
  // The sign of To selects the kind of query: positive is the end of a range, 0 leaves the range
  // open, and negative asks for a single event near From, with -To as the latest start for the
  // next event.
  TEPGQuery Q(TDateTime from, TDateTime to, TServiceKey key = KeyA) {
    TEPGQuery q;
    q.ServiceKey = key;
    q.From = from;
    q.To = to;
    return q;
  }
  TEPGBuffer buf;
};

TEST_F(EpgQueryTest, Ranges) {
  using V = std::vector<int>;
  // An event that runs at From belongs to the range, but one that ends exactly then does not:
  // event 2 stops at 720 and is left out.
  EXPECT_EQ(Ids(Q(At(720), 0)), (V{3, 4}));             // now and everything after
  EXPECT_EQ(Ids(Q(0, 0)), (V{1, 2, 3, 4}));
  // To is inclusive for starts: event 3 begins at 720 and is found here, while with To at 700 it
  // is not.
  EXPECT_EQ(Ids(Q(At(630), At(720))), (V{1, 2, 3}));    // To exactly at a start
  EXPECT_EQ(Ids(Q(At(630), At(700))), (V{1, 2}));
  EXPECT_EQ(Ids(Q(At(785), At(900))), (V{4}));          // nothing runs at From
  // With From equal to To the query asks for what runs at that moment; 785 lies in the gap between
  // 780 and 810, 730 in event 3.
  EXPECT_EQ(Ids(Q(At(785), At(785))), V{});
  EXPECT_EQ(Ids(Q(At(730), At(730))), V{3});
  EXPECT_EQ(Ids(Q(At(900), 0)), V{});
  // An empty key searches all services, while an unknown key below finds nothing.
  EXPECT_EQ(Ids(Q(At(730), 0, TServiceKey{})), (V{3, 4, 9}));
  EXPECT_EQ(Ids(Q(At(730), 0, TServiceKey{999, 9, 9, 1})), V{});
}

// The running event competes with the next one by distance of start. From 770, event 4 at 810 is
// 40 minutes away and event 3 at 720 is 50, so 4 wins; from 730 it is 80 against 10, and 3 wins. A
// limit of 800 rules event 4 out, which leaves event 3 if it is running and otherwise nothing.
TEST_F(EpgQueryTest, SingleEventNearATime) {
  using V = std::vector<int>;
  EXPECT_EQ(Ids(Q(At(770), -At(1000))), V{4});  // 13:30 is nearer than 12:00
  EXPECT_EQ(Ids(Q(At(730), -At(1000))), V{3});
  EXPECT_EQ(Ids(Q(At(770), -At(800))), V{3});   // the next one starts too late
  EXPECT_EQ(Ids(Q(At(790), -At(1000))), V{4});  // nothing runs
  EXPECT_EQ(Ids(Q(At(790), -At(800))), V{});
}

TEST_F(EpgQueryTest, FilterAndChannelStamp) {
  int channel = 0;
  TEPGQuery q = Q(0, 0);
  // The query hands this pointer back in its hits. The test compares the address alone, so the
  // value of channel does not matter.
  q.Channel = &channel;
  q.Arg = 2;
  // Arg is passed on to the filter as its second argument; with 2 the even ids remain, events 2
  // and 4.
  q.Filter = [](const TEPGClass& e, int32_t arg) { return e.EventId % arg == 0; };
  TEPGEvents hits;
  buf.Query(q, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].EventId, 2);
  EXPECT_EQ(hits[1].Channel, &channel);
}

TEST_F(EpgQueryTest, NextEvents) {
  auto cur = buf.EventAt(KeyA, At(700));
  ASSERT_TRUE(cur);
  EXPECT_EQ(buf.NextEvent(*cur)->EventId, 3);
  EXPECT_EQ(buf.NextEventAfter(KeyA, At(730))->EventId, 4);
  // Event 4 starts at 810, yet the answer is empty: NextEventAfter looks for the follower of the
  // event running at the given time, and at 790 nothing runs.
  EXPECT_FALSE(buf.NextEventAfter(KeyA, At(790)));
  EXPECT_FALSE(buf.NextEvent(*buf.EventAt(KeyA, At(815))));
}

TEST_F(EpgQueryTest, CurrentEventCacheAndCopies) {
  EXPECT_FALSE(buf.CurrentEvent());
  buf.SetCurrentService(KeyA);
  EXPECT_EQ(buf.CurrentEvent()->EventId, 3);
  // A running flag from the stream wins for 30 seconds.
  buf.AddEvent(Event(4, 810, 30, "d"), 4, 0, true);
  // Event 4 starts at 13:30 and it is noon; the running value 4 passed to AddEvent makes it
  // current all the same.
  EXPECT_EQ(buf.CurrentEvent()->EventId, 4);
  clock.Advance(29000);
  EXPECT_EQ(buf.CurrentEvent()->EventId, 4);
  // Brings the total to exactly 30 seconds, where the flag no longer counts and the clock decides
  // again: event 3 runs from 12:00.
  clock.Advance(1000);
  auto ev = buf.CurrentEvent();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->EventId, 3);
  // What readers get is theirs: the store is not touched through it.
  ev->Title = "changed";
  EXPECT_EQ(buf.EventAt(KeyA, At(720))->Title, "c");
  // The cached event merged away: the cache follows its id.
  buf.AddEvent(Event(7, 719, 60, "c7"), 0, 0, true);
  // Event 7 covers 719 to 779 and shares 59 minutes with event 3, so it takes that entry over. A
  // cache still tied to id 3 would find nothing.
  EXPECT_EQ(buf.CurrentEvent()->EventId, 7);
}

TEST_F(EpgTest, CurrentListFollowsANewService) {
  TEPGBuffer buf;
  // The service is made current while the store is still empty, so the list the next call fills
  // must become the current one without another SetCurrentService.
  buf.SetCurrentService(KeyB);
  buf.AddEvent(Event(1, 700, 60, "x", KeyB), 4, 0, true);
  EXPECT_EQ(buf.CurrentEvent()->EventId, 1);
}

TEST_F(EpgTest, SetExtendedText) {
  TEPGBuffer buf;
  buf.AddEvent(Event(1, 700, 60), 0, 0, true);
  buf.SetExtendedText(KeyA, 1, "more");
  // No event has id 2. The text must be dropped and must not end up on event 1.
  buf.SetExtendedText(KeyA, 2, "none");
  EXPECT_EQ(buf.EventAt(KeyA, At(700))->Description, "more");
}

// ---- texts ----

TEST_F(EpgTest, GetTextLanguageSegments) {
  // Segments of the preferred language are joined and the text before the first tag is left out,
  // so "ger" gives "ac"; case in tags is ignored. If that language is missing, the first tagged
  // one is used with the leading text in front: "preac". An empty segment still counts as found.
  // Tags have three letters, so <b>, <1ab> and <ab> are plain text.
  struct Case { const char* text; const char* pref; const char* want; uint8_t charset; };
  const Case cases[] = {
      {"<ger>Hallo<eng>Hello", "eng", "Hello", 1},
      {"<ger>Hallo<eng>Hello", "fra", "Hallo", 1},
      {"<ger>Hallo<eng>Hello", "", "Hallo", 1},
      {"pre<GER>a<eng>b<ger>c", "ger", "ac", 1},
      {"pre<ger>a<eng>b<ger>c", "fra", "preac", 1},
      {"Hallo<eng>", "eng", "", 1},
      {"Hallo<eng>", "", "Hallo", 1},
      {"<rus>abc", "", "abc", 204},
      {"<eng>x<gre>y", "gre", "y", 161},
      {"plain", "gre", "plain", DefaultEpgCharset},
      {"a<b>c <1ab> <ab>", "", "a<b>c <1ab> <ab>", DefaultEpgCharset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetPreferredEpgLanguage(c.pref);
    TEPGClass e = Event(1, 0, 10, c.text);
    uint8_t charset = 0;
    EXPECT_EQ(e.GetText(1, &charset), c.want);
    EXPECT_EQ(charset, c.charset);
  }
  TEPGClass fixed = Event(1, 0, 10, "<rus>abc");
  // A charset set on the event itself wins over the one the tag would give, here 204 for <rus>.
  fixed.Charset = 136;
  uint8_t charset = 0;
  fixed.GetText(1, &charset);
  EXPECT_EQ(charset, 136);
}

TEST_F(EpgTest, GetTextKindsAndDescriptionLines) {
  TEPGClass e = Event(1, 0, 10, "title");
  e.ShortText = "short";
  EXPECT_EQ(e.GetText(0), "short");
  // Kind 2 asks for the description and falls back to the short text while there is none.
  EXPECT_EQ(e.GetText(2), "short");
  e.Description = "desc";
  e.AddComponent(1, 3, 1, "", "deu");
  e.AddComponent(2, 3, 1, "Main", "deu");
  e.AddComponent(3, 0xFF, 0x0F, "none", "deu");  // no component text: no line
  e.AddRating(0x0C, "DEU");
  e.AddRating(0, "fra");  // out of range: ignored
  ASSERT_EQ(e.Ratings.size(), 1u);
  EXPECT_EQ(e.Ratings[0].Country, (std::array<char, 3>{'d', 'e', 'u'}));
  // ComponentText takes the third and then the second argument of AddComponent, so (1, 3) fits the
  // first two components above and (0x0F, 0xFF) the third.
  const std::string ct = ComponentText(1, 3);
  ASSERT_FALSE(ct.empty());
  ASSERT_TRUE(ComponentText(0x0F, 0xFF).empty());
  // A component without a text of its own gives just its standard text, one with a text puts that
  // in front. The lines are joined with line breaks, with none after the last.
  EXPECT_EQ(e.GetText(2), "desc\r\n" + ct + "\r\nMain - " + ct + "\r\ndeu - " + RatingText(0x0C));
  TEPGClass bare = Event(1, 0, 10, "t");
  bare.AddRating(5, "gb");
  EXPECT_EQ(bare.GetText(2), std::string("gb - ") + RatingText(5));
}

// Two conditions must both hold: an overlap of at least half the length, and lengths that do not
// differ too much. The second limit lies between the ratios 0.28 and 0.43 tried below.
TEST(EpgIsSameEvent, OverlapAndLengthRules) {
  auto ev = [](double start, double dur) {
    TEPGClass e;
    e.Start = 1000 + start * Min;
    e.Duration = dur * Min;
    return e;
  };
  EXPECT_TRUE(IsSameEvent(ev(0, 60), ev(5, 60)));
  EXPECT_TRUE(IsSameEvent(ev(0, 60), ev(30, 60)));   // exactly half
  EXPECT_FALSE(IsSameEvent(ev(0, 60), ev(31, 60)));
  // 40 to 120 shares 20 minutes with 0 to 60, less than half of either length.
  EXPECT_FALSE(IsSameEvent(ev(0, 60), ev(40, 80)));
  EXPECT_FALSE(IsSameEvent(ev(0, 60), ev(60, 60)));  // back to back
  EXPECT_FALSE(IsSameEvent(ev(0, 100), ev(0, 70)));   // 100/70 - 1 = 0.43
  EXPECT_TRUE(IsSameEvent(ev(0, 100), ev(0, 78)));    // 100/78 - 1 = 0.28
}

// ---- epg.dat ----

// Writes epg.dat field by field, independent of the store's own writer.
struct FixtureEvent {
  int32_t id;
  TDateTime start, duration;
  std::string title, shortText, description;
  uint8_t charset, content;
  // The tuples follow the order in the file. Language and country are written without a length, so
  // both must be exactly three bytes long.
  std::vector<std::tuple<uint8_t, uint8_t, uint8_t, std::string, std::string>> components;
  std::vector<std::pair<uint8_t, std::string>> ratings;
};

// A 32-bit little-endian length and then the bytes, with no terminator, so a text may contain zero
// bytes.
void Str(rtl::ByteWriter& w, const std::string& s) {
  w.i32le(int32_t(s.size()));
  w.bytes(s);
}

std::string Generate(uint16_t version, TDateTime offset,
                     const std::vector<std::pair<uint64_t, std::vector<FixtureEvent>>>& services) {
  rtl::ByteWriter w;
  w.u16le(version);
  w.f64le(offset);
  // A block is a 64-bit key, an event count and the events. The number of blocks is not stored
  // anywhere; they simply follow each other to the end of the file.
  for (const auto& [key, events] : services) {
    w.u64le(key);
    w.i32le(int32_t(events.size()));
    for (const auto& e : events) {
      w.i32le(e.id);
      w.f64le(e.start);
      w.f64le(e.duration);
      Str(w, e.title);
      Str(w, e.shortText);
      Str(w, e.description);
      w.u8(e.charset);
      w.u8(e.content);
      // The variable tail of a record is built apart because its size has to be written in front
      // of it.
      rtl::ByteWriter rest;
      rest.i32le(int32_t(e.components.size()));
      for (const auto& [tag, type, sc, lang, text] : e.components) {
        rest.u8(tag);
        rest.u8(type);
        rest.u8(sc);
        rest.bytes(lang);
        Str(rest, text);
      }
      rest.i32le(int32_t(e.ratings.size()));
      for (const auto& [r, country] : e.ratings) {
        rest.u8(r);
        rest.bytes(country);
      }
      rest.i32le(0);
      w.i32le(int32_t(rest.size()));
      w.bytes(rest.data());
    }
  }
  return std::string(w.data().begin(), w.data().end());
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class EpgFileTest : public EpgTest {
protected:
  // For the byte-for-byte comparison the events must stand in the order the store writes them, by
  // time and not by id: 7 comes before 3. The second service adds a negative id and a description
  // with a zero byte inside.
  std::string Fixture(uint16_t version = EpgFileVersion) const {
    const uint64_t a = core::ServiceKeyToInt64(KeyA), b = core::ServiceKeyToInt64(KeyB);
    return Generate(version, Mins(60),
                    {{a,
                      {{7, At(600), Mins(60), "News", "Short", "Long text", 0, 0x20,
                        {{1, 3, 1, std::string("deu", 3), "Stereo"}, {2, 1, 2, std::string("eng", 3), ""}},
                        {{12, std::string("deu", 3)}}},
                       {3, At(660), Mins(30), "<ger>Wetter<eng>Weather", "", "", 204, 0, {}, {}}}},
                     {b, {{-5, At(1400), Mins(90), "Late", "", std::string("\xE4\0x", 3), 1, 0xFF, {}, {}}}}});
  }
  testing_support::TempDir dir;
  // Needs dir to be initialized first, so it has to be declared after it.
  std::string path = dir.file("epg.dat");
};

TEST_F(EpgFileTest, RoundTripByteForByte) {
  const std::string plain = Fixture();
  dir.write("epg.dat", plain);
  TEPGBuffer buf;
  // Same offset as in the file. With another one the times would be shifted on loading, and the
  // saved bytes could not match.
  buf.SetTimeOffset(Mins(60));
  ASSERT_TRUE(buf.LoadFromFile(path));
  EXPECT_TRUE(buf.Loaded());
  EXPECT_TRUE(buf.Changed());
  EXPECT_EQ(buf.ServiceCount(), 2);
  EXPECT_EQ(buf.EventCount(), 3);
  auto news = buf.EventAt(KeyA, At(610));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->Description, "Long text");
  ASSERT_EQ(news->Components.size(), 2u);
  EXPECT_EQ(news->Components[0].Text, "Stereo");
  EXPECT_EQ(AsString(buf.SaveToBytes()), plain);
  ASSERT_TRUE(buf.SaveToFile(path));
  EXPECT_EQ(dir.read("epg.dat"), plain);
}

// The file is read a piece at a time: records across piece boundaries and one
// larger than a piece load from disk exactly as from memory.
TEST_F(EpgFileTest, LargeFileLoadsFromDiskAsFromMemory) {
  std::vector<FixtureEvent> events;
  // One-minute events back to back: none overlap, so all 3000 remain separate. The description
  // length varies so that records do not fall into step with the pieces being read.
  for (int i = 0; i < 3000; ++i)
    events.push_back({i, At(600 + i), Mins(1), "Title " + std::to_string(i), "", std::string(200 + i % 97, 'd'), 1,
                      0, {}, {{uint8_t(1 + i % 15), std::string("gbr", 3)}}});
  events[1500].description = std::string(700000, 'x');
  const std::string file = Generate(EpgFileVersion, 0, {{core::ServiceKeyToInt64(KeyA), events}});
  ASSERT_GT(file.size(), 1u << 20);
  dir.write("epg.dat", file);
  TEPGBuffer fromDisk, fromMemory;
  ASSERT_TRUE(fromDisk.LoadFromFile(path));
  ASSERT_TRUE(fromMemory.LoadFromBytes(file));
  EXPECT_EQ(fromDisk.EventCount(), 3000);
  EXPECT_EQ(AsString(fromDisk.SaveToBytes()), file);
  EXPECT_EQ(fromMemory.SaveToBytes(), fromDisk.SaveToBytes());
  // Cut inside the large record: nothing loads, and the file is kept aside.
  dir.write("epg.dat", file.substr(0, file.size() / 2));
  EXPECT_FALSE(fromDisk.LoadFromFile(path));
  // The failed load leaves the events of the earlier one in place.
  EXPECT_EQ(fromDisk.EventCount(), 3000);
  EXPECT_TRUE(rtl::FileExists(path + ".bad"));
}

TEST_F(EpgFileTest, ZlibContainerLoadsLikeThePlainFile) {
  const std::string plain = Fixture();
  std::vector<uint8_t> packed(compressBound(uLong(plain.size())));
  // Goes in as the capacity of the buffer and comes back as the number of bytes used, which is
  // what gets written below.
  uLongf packedSize = uLongf(packed.size());
  ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size())),
            Z_OK);
  rtl::ByteWriter w;
  // The container is the mark "ZLIB", the unpacked size in four bytes, and the zlib stream.
  w.bytes(std::string_view("ZLIB"));
  w.i32le(int32_t(plain.size()));
  w.bytes(std::span<const uint8_t>(packed.data(), packedSize));
  const std::string file = AsString(w.data());
  TEPGBuffer buf;
  buf.SetTimeOffset(Mins(60));
  ASSERT_TRUE(buf.LoadFromBytes(file));
  EXPECT_EQ(AsString(buf.SaveToBytes()), plain);

  // A wrong size, or a damaged stream, loads nothing.
  std::string lie = file;
  // Byte 4 is the lowest byte of the unpacked size, which is now one off from what the stream
  // yields.
  lie[4] = char(lie[4] + 1);
  EXPECT_FALSE(TEPGBuffer().LoadFromBytes(lie));
  std::string cut = file.substr(0, file.size() - 3);
  EXPECT_FALSE(TEPGBuffer().LoadFromBytes(cut));
  std::string huge = file;
  // Byte 7 is the highest byte of the size, so the header now claims about 2 GB for a stream of a
  // few hundred bytes at most.
  huge[7] = 0x7F;
  EXPECT_FALSE(TEPGBuffer().LoadFromBytes(huge));
}

TEST_F(EpgFileTest, SavedOffsetIsMovedToTheCurrentOne) {
  dir.write("epg.dat", Fixture());
  TEPGBuffer buf;  // current offset 0, file saved at +60
  ASSERT_TRUE(buf.LoadFromFile(path));
  EXPECT_TRUE(buf.EventAt(KeyA, At(545)));
  // The start is stored as 600 with an offset of 60. Taking the old offset away and adding the
  // current 0 gives 540, so the event covers 545.
  EXPECT_DOUBLE_EQ(buf.EventAt(KeyA, At(545))->Start, At(540));
  EXPECT_DOUBLE_EQ(buf.TimeOffset(), 0);
}

TEST_F(EpgFileTest, UnloadableFilesLoadNothingAndAreKeptAside) {
  TEPGBuffer buf;
  buf.AddEvent(Event(1, 900, 60, "kept"), 0, 0, true);
  const std::string good = Fixture();
  // A clean cut at a service block is a valid shorter file; everything else must fail.
  const size_t blockEnd = good.find(std::string("Long text")) ;  // inside service A
  const std::string bad[] = {
      Fixture(263),
      good.substr(0, blockEnd),
      good.substr(0, good.size() - 1),
      good.substr(0, 1),
      good + std::string(5, '\0'),
  };
  int n = 0;
  for (const auto& bytes : bad) {
    dir.write("epg.dat", bytes);
    EXPECT_FALSE(buf.LoadFromFile(path));
    // A refused file still counts as loaded, in the sense that the attempt was made; the events
    // from before stay.
    EXPECT_TRUE(buf.Loaded());
    EXPECT_EQ(buf.EventCount(), 1);
    ASSERT_TRUE(buf.EventAt(KeyA, At(900)));
    EXPECT_FALSE(rtl::FileExists(path));
    // The first refused file becomes epg.dat.bad, the next ones epg.dat.bad.1, .2 and so on. The
    // contents are compared to show that each name holds its own file.
    EXPECT_EQ(dir.read("epg.dat.bad" + (n ? "." + std::to_string(n) : std::string())), bytes);
    ++n;
  }
  // Earlier unreadable files are kept where they were, not replaced or moved by the later ones.
  EXPECT_EQ(dir.read("epg.dat.bad"), bad[0]);
  EXPECT_EQ(dir.read("epg.dat.bad.3"), bad[3]);
}

// A changed byte in a field with a range of its own (times on whole minutes,
// blocks never empty, a known tuner type) is found: the file is refused, not
// loaded as other data.
TEST_F(EpgFileTest, ChangedBytesInCheckedFieldsAreFound) {
  const std::string good = Fixture();
  ASSERT_TRUE(TEPGBuffer().LoadFromBytes(good));
  // Follows Generate: version 2 bytes and offset 8 put the key at 10, the count at 18, the start
  // at 26 after count and id, and the duration at 34.
  const size_t key = 10, count = key + 8, start = count + 4 + 4, duration = start + 8;
  std::vector<std::pair<std::string, std::string>> bad;
  auto flip = [&](const std::string& what, size_t at, uint8_t bits) {
    std::string s = good;
    s[at] = char(s[at] ^ bits);
    bad.emplace_back(what, s);
  };
  // Even the low bytes count. Byte 1 with 0x10 is bit 12 of the double, about 2.6 ms for a date of
  // this size, and that is enough to leave the whole minute.
  for (size_t k = 1; k < 4; ++k) flip("start byte " + std::to_string(k), start + k, 0x10);
  for (size_t k = 3; k < 6; ++k) flip("duration byte " + std::to_string(k), duration + k, 0x10);
  flip("tuner type", key + 6, 0x10);
  std::string empty = good;
  empty.replace(count, 4, std::string(4, '\0'));
  bad.emplace_back("empty block", empty);
  for (const auto& [what, bytes] : bad) {
    SCOPED_TRACE(what);
    TEPGBuffer buf;
    EXPECT_FALSE(buf.LoadFromBytes(bytes));
    EXPECT_EQ(buf.EventCount(), 0);
  }
}

TEST_F(EpgFileTest, EveryCountAndLengthIsChecked) {
  const std::string good = Fixture();
  // Offsets of the fields of the first event of service A.
  const size_t count = 2 + 8 + 8, title = count + 4 + 4 + 8 + 8;
  // Skips the nine letters of the description, then the charset and content bytes, and so reaches
  // the length of the record's tail. The component count is the first field inside it, four bytes
  // on.
  const size_t rest = good.find("Long text") + 9 + 2;
  auto with = [&](size_t at, int32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = char(uint32_t(v) >> (8 * i));
    return s;
  };
  // A negative value, one that overflows when added to a position or multiplied, and one that
  // looks harmless but is more than the whole file holds.
  for (int32_t v : {-1, 0x7FFFFFFF, 1000}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(TEPGBuffer().LoadFromBytes(with(count, v)));
    EXPECT_FALSE(TEPGBuffer().LoadFromBytes(with(title, v)));
    EXPECT_FALSE(TEPGBuffer().LoadFromBytes(with(rest, v)));
    EXPECT_FALSE(TEPGBuffer().LoadFromBytes(with(rest + 4, v)));  // component count
  }
  // Every truncation either fails or loads whole service blocks.
  for (size_t n = 0; n < good.size(); ++n) {
    TEPGBuffer buf;
    // A cut right after the block of service A loads its two events; most other lengths end inside
    // a field.
    if (buf.LoadFromBytes(std::string_view(good).substr(0, n))) {
      EXPECT_LE(buf.EventCount(), 3);
    }
  }
}

TEST_F(EpgFileTest, LoadSkipsOldEventsAndSortsADisorderedFile) {
  const uint64_t a = core::ServiceKeyToInt64(KeyA), b = core::ServiceKeyToInt64(KeyB);
  const std::string file =
      Generate(EpgFileVersion, 0,
               {{b, {{1, At(-200), Mins(60), "old", "", "", 0, 0, {}, {}}}},  // all old: block dropped
                {a,
                 {{9, At(700), Mins(60), "late", "", "", 0, 0, {}, {}},
                  {2, At(600), Mins(60), "early", "", "", 0, 0, {}, {}},
                  {2, At(800), Mins(60), "same id", "", "", 0, 0, {}, {}},
                  {4, At(600), Mins(60), "same start", "", "", 0, 0, {}, {}}}}});
  TEPGBuffer buf;
  ASSERT_TRUE(buf.LoadFromBytes(file));
  EXPECT_EQ(buf.ServiceCount(), 1);
  TEPGEvents all;
  TEPGQuery q;
  buf.Query(q, all);
  // The first entry in the file wins: "same id" repeats id 2 and "same start" repeats minute 600,
  // so both are dropped. The two left come back by time, although the file has "late" first.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Title, "early");
  EXPECT_EQ(all[1].Title, "late");
}

// Saved with its companion, every changed byte of the file is found, also in
// fields no range check covers (texts, ids, the content byte); the file is set
// aside and the store keeps what it held.
TEST_F(EpgFileTest, EveryChangedByteOfASavedFileIsFound) {
  TEPGBuffer saved;
  saved.SetTimeOffset(Mins(60));
  ASSERT_TRUE(saved.LoadFromBytes(Fixture()));
  ASSERT_TRUE(saved.SaveToFile(path));
  const std::string good = dir.read("epg.dat");
  // The companion is written once, by this save. The loop replaces epg.dat alone, so the sum keeps
  // describing the good bytes.
  ASSERT_TRUE(rtl::FileExists(dir.file("epg.sum")));
  for (size_t at = 0; at < good.size(); ++at) {
    SCOPED_TRACE(at);
    std::string bad = good;
    bad[at] = char(bad[at] ^ 0x01);
    dir.write("epg.dat", bad);
    TEPGBuffer buf;
    buf.AddEvent(Event(1, 900, 60, "kept"), 0, 0, true);
    EXPECT_FALSE(buf.LoadFromFile(path));
    EXPECT_EQ(buf.EventCount(), 1);
    EXPECT_EQ(dir.read("epg.dat.bad"), bad);
    // Frees the name for the next round; otherwise the next refused file would be kept as
    // epg.dat.bad.1.
    ASSERT_TRUE(rtl::DeleteFile(dir.file("epg.dat.bad")));
  }
  // A cut on a service block boundary reads as a valid shorter file: the sum finds it.
  dir.write("epg.dat", good.substr(0, good.size() - 1));
  EXPECT_FALSE(TEPGBuffer().LoadFromFile(path));
  // The refused file was moved away, so the good one is written again. It loads because the
  // companion was left in place by the refusals.
  dir.write("epg.dat", good);
  TEPGBuffer back;
  EXPECT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.EventCount(), 3);
}

// A save cut off after the companion was written leaves the old file, which
// still loads; a damaged companion is not a damaged guide: the file loads
// unchecked.
TEST_F(EpgFileTest, ASaveCutOffAndADamagedCompanionLoseNothing) {
  TEPGBuffer first;
  first.SetTimeOffset(Mins(60));
  ASSERT_TRUE(first.LoadFromBytes(Fixture()));
  ASSERT_TRUE(first.SaveToFile(path));
  const std::string older = dir.read("epg.dat");
  first.AddEvent(Event(2, 2000, 30, "new"), 0, 0, true);
  ASSERT_TRUE(first.SaveToFile(path));
  const std::string newer = dir.read("epg.dat");
  ASSERT_NE(older, newer);

  dir.write("epg.dat", older);  // the rename of the second save never happened
  TEPGBuffer cut;
  // The companion now belongs to the second save but must still accept the file that save was to
  // replace, as otherwise an interrupted save would cost the user the old guide.
  EXPECT_TRUE(cut.LoadFromFile(path));
  EXPECT_EQ(cut.EventCount(), 3);
  // Nor that of the next save, from a store that never loaded the file.
  TEPGBuffer other;
  other.AddEvent(Event(3, 2100, 30, "other"), 0, 0, true);
  // This store has not read the file it replaces, so what the companion needs to know about the
  // older bytes has to come from the disk and not from memory.
  ASSERT_TRUE(other.SaveToFile(path));
  dir.write("epg.dat", older);
  EXPECT_TRUE(TEPGBuffer().LoadFromFile(path));

  dir.write("epg.dat", newer);
  std::string sum = dir.read("epg.sum");
  // The file now in place is neither the one the last save wrote nor the one it replaced, so it
  // cannot load by matching the sum. It loads because a damaged companion is ignored.
  sum[sum.size() / 2] = char(sum[sum.size() / 2] ^ 0x01);
  dir.write("epg.sum", sum);
  TEPGBuffer unchecked;
  EXPECT_TRUE(unchecked.LoadFromFile(path));
  EXPECT_EQ(unchecked.EventCount(), 4);
}

TEST_F(EpgFileTest, MissingFileAndFailedSave) {
  TEPGBuffer buf;
  EXPECT_FALSE(buf.Loaded());
  // A missing file is a normal first start and not an error: the load succeeds with an empty
  // store.
  EXPECT_TRUE(buf.LoadFromFile(path));
  EXPECT_TRUE(buf.Loaded());
  EXPECT_EQ(buf.EventCount(), 0);
  // The directory does not exist, and the failure is reported through the return value.
  EXPECT_FALSE(buf.SaveToFile(dir.file("missing/epg.dat")));
  // Services with nothing left from today on are left out.
  buf.AddEvent(Event(1, 600, 60), 0, 0, true);
  // One day in milliseconds. The event ended at 11:00 on what is now yesterday, so its service has
  // nothing left to save.
  clock.Advance(86400000ull);
  const std::vector<uint8_t> bytes = buf.SaveToBytes();
  // Just the header is left: 2 bytes of version and 8 of offset.
  EXPECT_EQ(bytes.size(), 10u);
}

}  // namespace
