/*
 * Runs the guide parser from packets to finished events: sections are built, cut into transport
 * packets and fed in, and the parser's callback both records each event and adds it to a store.
 * Most tests feed a section, take what was delivered since the last look, and compare it. Version
 * numbers matter throughout, because a section already known delivers nothing, so tests raise the
 * version whenever they want news. Time comes from a virtual clock, which lets the listening and
 * sleeping periods be checked without waiting. The last test uses the text collector alone,
 * without a parser.
 */
#include "dvbdata/epg/UEPGParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dvbdata/epg/UPremierePortal.h"
#include "dvbdata/tests/GuideSections.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "testing/TempDir.h"
#include "testing/TsBuilder.h"

namespace dvb {
namespace {

using namespace guide_test;
using testing_support::TsPacket;

constexpr uint16_t EpgSid = 0x2F1A, Tsid = 0x0425, Onid = 0x0001;
// TDateTime counts days from 1899-12-30, which is MJD 15018, so 46000 + 15018 = 61018.
constexpr uint16_t Today = 61018;  // MJD of the virtual clock's start (TDateTime 46000)

struct Delivered {
  TEPGClass event;
  int running, spare;
};

class EpgParserTest : public ::testing::Test {
protected:
  // The store has to be loaded before anything is fed, since the parser turns away every packet
  // while it is not. SetService comes last because it needs the filled tuning record.
  EpgParserTest() {
    store_.LoadFromFile(dir_.file("epg.dat"));  // none there: an empty, loaded store
    tuning_.TunerType = core::ttSatellite;
    tuning_.SID = EpgSid;
    tuning_.StreamID = Tsid;
    tuning_.NetworkID = Onid;
    parser_.SetService(tuning_);
  }

  // Feeds the sections; the number of packets the gate let through.
  int Feed(const std::vector<Bytes>& sections) {
    // Known sections count as well, as long as the parser is listening. The sum is in packets, not
    // sections, so tests only ask whether it is zero.
    int passed = 0;
    for (const TsPacket& p : ts_.Sections(0x12, sections)) passed += parser_.ProcessPacket(p.data()) ? 1 : 0;
    return passed;
  }
  // Leaves the list empty, so the next call sees only events delivered after this one.
  std::vector<Delivered> Take() { return std::exchange(delivered_, {}); }
  std::vector<std::string> TakeTitles() {
    std::vector<std::string> titles;
    for (const Delivered& d : Take()) titles.push_back(d.event.Title);
    return titles;
  }

  static Bytes Section(uint8_t version, std::vector<Event> events = {}, uint16_t sid = EpgSid, uint8_t tableId = 0x4E) {
    // An empty list stands for the two default events, so this helper cannot build a section
    // without events.
    if (events.empty())
      events = {{.id = 1, .mjd = Today, .hour = 20, .descriptors = ShortEvent("deu", "Eins")},
                {.id = 2, .mjd = Today, .hour = 21, .descriptors = ShortEvent("deu", "Zwei")}};
    return Eit(tableId, sid, version, Tsid, Onid, events);
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  testing_support::TempDir dir_;
  TEPGBuffer store_;
  TPremierePortal portal_;
  std::vector<Delivered> delivered_;
  // Declared after the store, the portal and the delivered list, because it holds on to them and
  // its callback writes to them; members are built in this order and destroyed in reverse.
  TEPGParser parser_{0x12, 1,
                     [this](const TEPGClass& ev, int running, int spare, bool keepTime) {
                       EXPECT_FALSE(keepTime);
                       delivered_.push_back({ev, running, spare});
                       store_.AddEvent(ev, running, spare, keepTime);
                     },
                     store_, &portal_};
  core::TTuningRec tuning_;
  testing_support::TsWriter ts_;
};

TEST_F(EpgParserTest, SameVersionDeliversOnceAndANewVersionAgain) {
  Feed({Section(1)});
  auto first = Take();
  ASSERT_EQ(first.size(), 2u);
  // The last part of the key is the tuner type plus one, not the tuner type itself.
  EXPECT_EQ(first[0].event.ServiceKey, (core::TServiceKey{EpgSid, Tsid, Onid, core::ttSatellite + 1}));
  EXPECT_EQ(first[0].event.EventId, 1);
  EXPECT_EQ(first[0].event.Charset, Utf8EpgCharset);  // texts decoded to UTF-8
  EXPECT_EQ(first[0].spare, 1);
  EXPECT_EQ(first[0].running, 1);
  EXPECT_DOUBLE_EQ(first[0].event.Start, 46000.0 + 20.0 / 24);
  EXPECT_DOUBLE_EQ(first[0].event.Duration, 1.0 / 24);
  EXPECT_EQ(store_.EventCount(), 2);

  Feed({Section(1)});
  EXPECT_TRUE(Take().empty());
  // Another section number, table or service is another key.
  Feed({Eit(0x4E, EpgSid, 1, Tsid, Onid, {{.id = 3, .mjd = Today, .hour = 22, .descriptors = ShortEvent("deu", "Drei")}},
            1, 1)});
  EXPECT_EQ(TakeTitles(), std::vector<std::string>{"<deu>Drei"});
  Feed({Section(2)});
  EXPECT_EQ(TakeTitles(), (std::vector<std::string>{"<deu>Eins", "<deu>Zwei"}));
  // Version 2 took the place of version 1 for section 0; the other entry belongs to section 1.
  EXPECT_EQ(parser_.KnownVersions(), 2);
  // Stopping forgets the versions: a restarted parser delivers everything again.
  parser_.SetService(tuning_);
  Feed({Section(2)});
  EXPECT_EQ(Take().size(), 2u);
}

// On the clock: news at 0 s, a known section at 2 s changes nothing, one at 3.5 s starts the
// pause. At 22.5 s it has lasted 19 s and still holds, at 23.501 s it is over. Version 2 is
// ignored while asleep and not remembered either, so it is delivered on waking.
TEST_F(EpgParserTest, KnownSectionsAloneListenThreeSecondsThenSleepTwenty) {
  Feed({Section(1)});
  clock_.Advance(2000);
  EXPECT_GT(Feed({Section(1)}), 0);  // still listening
  clock_.Advance(1500);              // 3.5 s since the last new section
  EXPECT_GT(Feed({Section(1)}), 0);  // this known section starts the pause
  EXPECT_EQ(Feed({Section(2)}), 0);  // asleep: even news is not looked at
  clock_.Advance(19'000);
  EXPECT_EQ(Feed({Section(2)}), 0);
  clock_.Advance(1'001);
  EXPECT_GT(Feed({Section(2)}), 0);
  EXPECT_EQ(Take().size(), 2u + 2u);  // version 1 once, version 2 after the pause
  // The new version restarted the 3 s window.
  clock_.Advance(2'900);
  Feed({Section(2)});
  // The section that starts a pause is itself let through, so only a second feed shows that the
  // parser is still awake.
  EXPECT_GT(Feed({Section(2)}), 0);
}

// Guide text in every character table reaches the EPG window and OSD
// (TEPGClass::GetText) unchanged, and again after a save and load of epg.dat.
TEST_F(EpgParserTest, TextsOfEveryTableReachTheScreenLosslessly) {
  using namespace std::string_view_literals;
  // Entries containing zero bytes need the sv suffix, since a plain literal would end at the first
  // zero. Literals are split after an escape where the next letter is a hex digit: "\x01" followed
  // by "Caf" would otherwise be read as one long escape.
  struct Case {
    const char* name;
    std::string_view language, field, shown;
  } cases[] = {
      {"Latin-1 by default", "fra", "Caf\xE9 cr\xE8me", "Caf\u00E9 cr\u00E8me"},
      {"Cyrillic by default (rus)", "rus", "\xBF\xE0\xD8\xD2\xD5\xE2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"ISO 8859-1 (0x10 0x00 0x01)", "deu", "\x10\x00\x01" "Caf\xE9 \xBD"sv, "Caf\u00E9 \u00BD"},
      {"ISO 8859-5", "deu", "\x01\xBF\xE0\xD8\xD2\xD5\xE2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"ISO 8859-7", "deu", "\x03\xC5\xE9\xE4\xDE\xF3\xE5\xE9\xF2",
       "\u0395\u03B9\u03B4\u03AE\u03C3\u03B5\u03B9\u03C2"},
      {"ISO 8859-9", "tur", "\x05" "A\xE7\xFDklama", "A\u00E7\u0131klama"},
      {"UTF-8", "deu", "\x15" "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\u00E9 \u20AC"},
      {"UCS-2", "deu", "\x11\x00" "C\x00" "a\x00" "f\x00\xE9\x00 \x20\xAC"sv, "Caf\u00E9 \u20AC"},
      {"KS X 1001", "kor", "\x12\xC7\xD1\xB1\xDB", "\uD55C\uAE00"},
      {"GB-2312", "chi", "\x13\xD6\xD0\xCE\xC4", "\u4E2D\u6587"},
      {"Big5 subset of ISO/IEC 10646", "chi", "\x14\x4E\x2D\x65\x87", "\u4E2D\u6587"},
  };
  TEPGBuffer saved;
  uint8_t version = 0;
  int32_t id = 100;
  std::map<int32_t, std::string> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version rises with each case, or the section would be dropped as known. The hours run
    // from 8 to 18 for the eleven cases, so the one-hour events follow one another without
    // overlapping.
    Feed({Section(version++, {{.id = uint16_t(id), .mjd = Today, .hour = 8 + (id - 100),
                               .descriptors = ShortEvent(c.language, c.field, c.field)}})});
    auto got = Take();
    ASSERT_EQ(got.size(), 1u);
    // Title carries a language prefix such as "<deu>", while GetText(1) returns the title without
    // it and in UTF-8.
    EXPECT_EQ(got[0].event.GetText(1), c.shown);
    saved.AddEvent(got[0].event, got[0].running, got[0].spare);
    // Looked up by id after loading, so that check does not depend on the order in which the query
    // returns events.
    shown[got[0].event.EventId] = c.shown;
    ++id;
  }
  TEPGBuffer loaded;
  const auto bytes = saved.SaveToBytes();
  ASSERT_TRUE(loaded.LoadFromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  TEPGEvents all;
  loaded.Query({}, all);
  ASSERT_EQ(all.size(), std::size(cases));
  for (const TEPGClass& ev : all) {
    EXPECT_EQ(ev.GetText(1), shown[ev.EventId]);
    EXPECT_EQ(ev.Charset, Utf8EpgCharset);
  }

  // Events stored before, as code-page bytes with a Windows charset, load
  // as they were and are shown in their charset.
  struct Old {
    uint8_t charset;
    std::string stored, shown;
  } olds[] = {
      {1, "Caf\xE9 \x80", "Caf\u00E9 \u20AC"},
      {162, "A\xE7\xFDklama", "A\u00E7\u0131klama"},
      {204, "\xCF\xF0\xE8", "\u041F\u0440\u0438"},
  };
  TEPGBuffer before;
  for (const Old& o : olds) {
    TEPGClass ev;
    ev.ServiceKey = {EpgSid, Tsid, Onid, 1};
    ev.EventId = id++;
    // Ids continue at 111, giving starts of 13:51, 13:52 and 13:53 with one minute each. Nothing
    // overlaps, and the query returns them in the order of olds, which the comparison by index
    // relies on.
    ev.Start = 46000.5 + ev.EventId / 1440.0;
    ev.Duration = 1.0 / 1440;
    ev.Charset = o.charset;
    ev.Title = o.stored;
    before.AddEvent(ev, 0, 0, true);
  }
  const auto oldBytes = before.SaveToBytes();
  TEPGBuffer reloaded;
  ASSERT_TRUE(reloaded.LoadFromBytes({reinterpret_cast<const char*>(oldBytes.data()), oldBytes.size()}));
  TEPGEvents olderEvents;
  reloaded.Query({}, olderEvents);
  ASSERT_EQ(olderEvents.size(), std::size(olds));
  for (size_t i = 0; i < std::size(olds); ++i) {
    // Loading leaves the stored bytes alone; conversion happens only when the text is asked for.
    EXPECT_EQ(olderEvents[i].Title, olds[i].stored);
    EXPECT_EQ(olderEvents[i].GetText(1), olds[i].shown);
  }
}

// Each language adds its prefix and text, an empty text adds nothing, and an empty language
// becomes a single blank. Outer blanks are trimmed. A line break turns into " - " in the title but
// into a blank in the short text.
TEST_F(EpgParserTest, TitlesShortTextsAndPrefixes) {
  struct Case {
    Bytes descriptors;
    std::string title, shortText;
  } cases[] = {
      {ShortEvent("deu", "Tagesschau"), "<deu>Tagesschau", ""},
      {ShortEvent("", "News"), " News", ""},
      {ShortEvent("eng", "  Line one\nLine two ", "short\ntext"), "<eng>Line one - Line two", "<eng>short text"},
      {Join({ShortEvent("deu", "Krimi"), ShortEvent("eng", "Crime", "Plot")}), "<deu>Krimi<eng>Crime", "<eng>Plot"},
      {Join({ShortEvent("deu", ""), ShortEvent("fra", "Film")}), "<fra>Film", ""},
  };
  uint8_t version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Feed({Section(version++, {{.id = 5, .mjd = Today, .hour = 20, .descriptors = c.descriptors}})});
    auto got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event.Title, c.title);
    EXPECT_EQ(got[0].event.ShortText, c.shortText);
  }
  // Without a title nothing is delivered.
  Feed({Section(version++, {{.id = 6, .mjd = Today, .hour = 20, .descriptors = ShortEvent("deu", "")}})});
  EXPECT_TRUE(Take().empty());
}

// Parts 0 and 2 are German and are joined although the English part 1 lies between them. "\n"
// becomes "\r\n", and the items of part 2 follow after all languages, one per line.
TEST_F(EpgParserTest, ExtendedTextsJoinPerLanguageWithItemsAfterThem) {
  const Bytes descriptors =
      Join({ShortEvent("deu", "Film"), ExtendedEvent(0, 2, "deu", "Teil eins,\n"),
            ExtendedEvent(1, 2, "eng", "English"),
            ExtendedEvent(2, 2, "deu", " Teil zwei ", {{"Regie", "Jemand"}, {"Jahr", "1999"}}),
            Desc(0x54, {0x14, 0x00}), Desc(0x55, {'D', 'E', 'U', 9})});
  Feed({Section(0, {{.id = 7, .mjd = Today, .hour = 20, .descriptors = descriptors}})});
  auto got = Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event.Description, "<deu>Teil eins,\r\n Teil zwei <eng>English\r\nRegie: Jemand\r\nJahr: 1999");
  EXPECT_EQ(got[0].event.Content, 0x14);
  ASSERT_EQ(got[0].event.Ratings.size(), 1u);
  EXPECT_EQ(got[0].event.Ratings[0].Rating, 9);
}

TEST_F(EpgParserTest, DamagedSectionsAreNeverTakenAsKnown) {
  Bytes bad = Section(4);
  bad.back() ^= 0x01;  // CRC_32 broken, content intact
  // Longer than the three-second window, so a section wrongly taken as known could start the pause
  // here.
  clock_.Advance(5000);
  Feed({bad});
  EXPECT_EQ(Take().size(), 2u);  // delivered, as damaged guide data always was
  EXPECT_EQ(parser_.KnownVersions(), 0);
  EXPECT_GT(Feed({bad}), 0);     // and no reason to pause
  EXPECT_EQ(Take().size(), 2u);
  // The intact copy is still news, and only it is remembered.
  Feed({Section(4)});
  EXPECT_EQ(Take().size(), 2u);
  EXPECT_EQ(parser_.KnownVersions(), 1);
  Feed({Section(4)});
  EXPECT_TRUE(Take().empty());

  // A section with a packet the demodulator marked as damaged is not assembled at all.
  auto packets = ts_.Sections(0x12, {Section(5)});
  ASSERT_GE(packets.size(), 1u);
  // The top bit of the second header byte is the transport error indicator. The packets are passed
  // on by hand because Feed would build fresh, unmarked ones.
  packets[0][1] |= 0x80;
  for (const TsPacket& p : packets) parser_.ProcessPacket(p.data());
  EXPECT_TRUE(Take().empty());
  Feed({Section(5)});
  EXPECT_EQ(Take().size(), 2u);
}

TEST_F(EpgParserTest, GateStoreNotLoadedOrStopped) {
  TEPGBuffer unloaded;
  int calls = 0;
  // This parser is tuned like the fixture's, so the store that was never loaded is the only reason
  // for refusing packets.
  TEPGParser parser(0x12, 1, [&](const TEPGClass&, int, int, bool) { ++calls; }, unloaded, &portal_);
  parser.SetService(tuning_);
  for (const TsPacket& p : ts_.Sections(0x12, {Section(1)})) EXPECT_FALSE(parser.ProcessPacket(p.data()));
  EXPECT_EQ(calls, 0);

  parser_.Stop();
  EXPECT_TRUE(parser_.Stopped());
  EXPECT_EQ(Feed({Section(1)}), 0);
  EXPECT_TRUE(Take().empty());
}

// All four sections have version 0, but each differs in service or table, so none is skipped as
// known. Links 0x101 and 0x104 remain, from the tuned service's own tables 0x4E and 0x50.
TEST_F(EpgParserTest, PortalLinkagesOnlyFromTheTunedServicesActualEvents) {
  win::HWND none{};
  portal_.SetOwnerWindow(none);
  const auto event = [](uint16_t id, uint16_t linkedSid) {
    // Running now in any time zone: two days from yesterday's midnight.
    return Event{.id = id, .mjd = Today - 1, .duration = 48 * 3600,
                 .descriptors = Join({ShortEvent("deu", "Portal"), Linkage(0x11, 0x85, linkedSid, 0xB0, "Kanal")})};
  };
  Feed({Section(0, {event(1, 0x101)})});
  Feed({Section(0, {event(2, 0x102)}, EpgSid + 1)});          // another service
  Feed({Section(0, {event(3, 0x103)}, EpgSid, 0x60)});        // schedule of another stream
  Feed({Section(0, {event(4, 0x104)}, EpgSid, 0x50)});        // own schedule
  ASSERT_EQ(portal_.Count(), 2);
  EXPECT_EQ(portal_.GetEntry(0)->ServiceKey, (core::TServiceKey{0x101, 0x11, 0x85, core::ttSatellite + 1}));
  EXPECT_EQ(portal_.GetEntry(0)->Name, "Kanal");
  EXPECT_EQ(portal_.GetEntry(1)->ServiceKey.SID, 0x104);
}

// Repeated "\r" shrink to one and "\n" becomes "\r\n". The second German text joins the first
// entry, so "c" comes before "x", and an empty language gets no prefix here.
TEST(ExtDescriptions, FirstSeenOrderAndLineEnds) {
  TExtDescriptions ext;
  ext.AddExtDescription("deu", "a\r\r\rb");
  ext.AddExtDescription("", "x\n");
  ext.AddExtDescription("deu", "c");
  ASSERT_EQ(ext.size(), 2u);
  EXPECT_EQ(ext.Join([](const TExtDescripRec& r) { return r.Text; }), "<deu>a\rbcx\r\n");
}

}  // namespace
}  // namespace dvb
