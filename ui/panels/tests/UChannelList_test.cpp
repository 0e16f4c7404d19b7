/*
 * Drives the channel list panel against a demo list of twelve channels and compares its tree,
 * dumped as text, with the expected one. Much of the input is shared state: the tests change the
 * settings behind ChannelListSettings() and the global channel list, and a panel shows such a
 * change only once it is rebuilt. Nodes are looked up by name again after a rebuild instead of
 * being kept across it. Edit mode brings its own fixed view, and the drop, rename and delete tests
 * mostly work there. What became of a channel is then read from the global list by its name.
 */
#include "ui/panels/UChannelList.h"

#include <gtest/gtest.h>

#include "core/UConfigDir.h"
#include "core/uNotify.h"
#include "platform/rtl/Files.h"
#include "platform/win/WindowMessages.h"
#include "testing/Snapshot.h"
#include "ui/panels/tests/ChannelListFixture.h"

namespace panels_test {
namespace {

using core::TFilterTypes;
using ui::ChannelListSettings;

// The demo list in each grouping (groups sorted: SortCategorie starts on).
constexpr char kNone[] = R"(  Orvanta Eins
  Orvanta Zwei
  Orvanta Radio
  Orvanta HD
  Кино Орванта
  Orvanta Premium
  Stadtkanal
  Cable News
  Orvanta Terra
  Terra Radio
  ORVA-HD
  ORVA-2
)";
// The number after the bar counts the channels below a node. Orvanta gathers six channels from
// three roots (3 + 1 + 2), and inside a group they keep their list order.
constexpr char kCategory[] = R"(  ATSC | 2
    ORVA-HD
    ORVA-2
  Orvanta | 6
    Orvanta Eins
    Orvanta Zwei
    Orvanta Radio
    Orvanta HD
    Orvanta Terra
    Terra Radio
  Orvanta Kabel | 2
    Stadtkanal
    Cable News
  Orvanta Ost | 1
    Кино Орванта
  Orvanta Pay | 1
    Orvanta Premium
)";
// Three levels: root, TV or Radio, category. The roots stay in list order even though
// SortCategorie is on, so Sat 19.2E comes before Sat 13.0E. A TV or Radio node exists only where
// it has channels; Sat 13.0E therefore has no Radio node.
constexpr char kSatCategoryAVID[] = R"(  Sat 19.2E | 3
    TV | 2
      Orvanta | 2
        Orvanta Eins
        Orvanta Zwei
    Radio | 1
      Orvanta | 1
        Orvanta Radio
  Sat 13.0E | 3
    TV | 3
      Orvanta | 1
        Orvanta HD
      Orvanta Ost | 1
        Кино Орванта
      Orvanta Pay | 1
        Orvanta Premium
  Kabel | 2
    TV | 2
      Orvanta Kabel | 2
        Stadtkanal
        Cable News
  Terrestrisch | 2
    TV | 1
      Orvanta | 1
        Orvanta Terra
    Radio | 1
      Orvanta | 1
        Terra Radio
  ATSC | 2
    TV | 2
      ATSC | 2
        ORVA-HD
        ORVA-2
)";
constexpr char kSatCategory[] = R"(  Sat 19.2E | 3
    Orvanta | 3
      Orvanta Eins
      Orvanta Zwei
      Orvanta Radio
  Sat 13.0E | 3
    Orvanta | 1
      Orvanta HD
    Orvanta Ost | 1
      Кино Орванта
    Orvanta Pay | 1
      Orvanta Premium
  Kabel | 2
    Orvanta Kabel | 2
      Stadtkanal
      Cable News
  Terrestrisch | 2
    Orvanta | 2
      Orvanta Terra
      Terra Radio
  ATSC | 2
    ATSC | 2
      ORVA-HD
      ORVA-2
)";
// Frequency nodes belong to their parent, so 11836 H appears twice under Sat 19.2E, once for TV
// and once for Radio. Under Kabel and Terrestrisch the label is the number alone.
constexpr char kSatFrequencyAVID[] = R"(  Sat 19.2E | 3
    TV | 2
      11836 H | 2
        Orvanta Eins
        Orvanta Zwei
    Radio | 1
      11836 H | 1
        Orvanta Radio
  Sat 13.0E | 3
    TV | 3
      11766 V | 3
        Orvanta HD
        Кино Орванта
        Orvanta Premium
  Kabel | 2
    TV | 2
      346 | 2
        Stadtkanal
        Cable News
  Terrestrisch | 2
    TV | 1
      506 | 1
        Orvanta Terra
    Radio | 1
      506 | 1
        Terra Radio
  ATSC | 2
    TV | 2
      57000 H | 2
        ORVA-HD
        ORVA-2
)";
// The two 11836 H nodes become one with 3 channels once the TV and Radio level is gone.
constexpr char kSatFrequency[] = R"(  Sat 19.2E | 3
    11836 H | 3
      Orvanta Eins
      Orvanta Zwei
      Orvanta Radio
  Sat 13.0E | 3
    11766 V | 3
      Orvanta HD
      Кино Орванта
      Orvanta Premium
  Kabel | 2
    346 | 2
      Stadtkanal
      Cable News
  Terrestrisch | 2
    506 | 2
      Orvanta Terra
      Terra Radio
  ATSC | 2
    57000 H | 2
      ORVA-HD
      ORVA-2
)";
TEST_F(ChannelListPanel, TreePerGroupingWithAndWithoutAudioVideoNodes) {
  struct Case {
    int grouping;
    bool useAVID;
    const char* tree;
  };
  // Groupings 0 and 1 run with UseAVID on and still expect no TV or Radio level: the flag matters
  // only below a root, in groupings 2 and 3.
  const Case cases[] = {
      {0, true, kNone},         {1, true, kCategory},         {2, true, kSatCategoryAVID},
      {2, false, kSatCategory}, {3, true, kSatFrequencyAVID}, {3, false, kSatFrequency},
  };
  for (const Case& c : cases) {
    SetView(c.grouping, c.useAVID);
    EXPECT_EQ(panel->DumpTree(), c.tree) << "grouping " << c.grouping << " UseAVID " << c.useAVID;
    // The count is of channels, not nodes, so it is 12 in every grouping. The two trailing blanks
    // are part of the text; a filter note follows them when a filter is on.
    EXPECT_EQ(panel->StatusText(), "12 channel(s)  ");
  }
}

TEST_F(ChannelListPanel, SearchIsFlatAndClearingItRestoresTheGrouping) {
  // The search starts from a grouped tree, so the unindented results below show that it drops the
  // group nodes and not just the channels that don't match.
  SetView(2, true);
  panel->edSearch->SetText("орв");  // lower case finds the Cyrillic name
  EXPECT_EQ(panel->DumpTree(), "  Кино Орванта\n");
  // The text may match anywhere in the name and in either case: it is the last word of both hits,
  // written there with a capital.
  panel->edSearch->SetText("radio");
  EXPECT_EQ(panel->DumpTree(), "  Orvanta Radio\n  Terra Radio\n");
  EXPECT_EQ(panel->StatusText(), "2 channel(s)  ");
  // Clearing the text is enough to bring the groups back; the Grouping setting was never changed
  // by the search, and no Rebuild is called here.
  panel->edSearch->SetText("");
  EXPECT_EQ(panel->DumpTree(), kSatCategoryAVID);
}

TEST_F(ChannelListPanel, FiltersAndStatusText) {
  SetView(0, true);
  struct Case {
    std::vector<TFilterTypes> filters;
    const char* names;
    const char* status;
  };
  // ftTV, ftRadio and ftFTA hide what they name, so ftTV leaves the two radio channels and ftRadio
  // the other ten. ftAC3 and ftFavorite work the other way and keep only what they name. The
  // letters in the status have a fixed order: the fourth case switches on Encrypted, TV, CanTune
  // and reads TEC.
  const Case cases[] = {
      {{TFilterTypes::ftTV}, "Orvanta Radio,Terra Radio,", "2 channel(s)  filtered (T)"},
      {{TFilterTypes::ftRadio},
       "Orvanta Eins,Orvanta Zwei,Orvanta HD,Кино Орванта,Orvanta Premium,Stadtkanal,"
       "Cable News,Orvanta Terra,ORVA-HD,ORVA-2,",
       "10 channel(s)  filtered (R)"},
      {{TFilterTypes::ftFTA}, "Orvanta Premium,", "1 channel(s)  filtered (F)"},
      {{TFilterTypes::ftEncrypted, TFilterTypes::ftTV, TFilterTypes::ftCanTune},
       "Orvanta Radio,Terra Radio,",
       "2 channel(s)  filtered (TEC)"},
      {{TFilterTypes::ftAC3}, "ORVA-HD,ORVA-2,", "2 channel(s)  filtered (A)"},
      {{TFilterTypes::ftFavorite}, "Кино Орванта,Cable News,", "2 channel(s)  filtered (V)"},
  };
  const std::string kino = ChannelNamed("Кино Орванта")->ChannelId();
  const std::string news = ChannelNamed("Cable News")->ChannelId();
  // The ids come in another order than the list, one in upper case and one that fits no channel.
  // The result must still be in list order, so ids are compared without regard to case and an
  // unknown one is skipped. The lambda holds references, so both strings have to live through the
  // rebuilds below.
  panel->FavouriteIds = [&] { return std::vector<std::string>{rtl::UpperCase(news), kino, "1|nothing"}; };
  for (const Case& c : cases) {
    // ToggleFilter flips a bit, so the filters of the previous case must be cleared first or they
    // would stay on.
    ChannelListSettings().Filters = 0;
    for (TFilterTypes f : c.filters) ChannelListSettings().ToggleFilter(f);
    panel->Rebuild();
    std::string names;
    // Grouping 0 has channel nodes only, so walking all nodes gives exactly the shown channels.
    for (vcl::PVirtualNode n = panel->tvChannels->GetFirst(); n; n = panel->tvChannels->GetNext(n))
      names += ui::ChannelData(*panel->tvChannels, n)->Text + ",";
    EXPECT_EQ(names, c.names) << c.status;
    EXPECT_EQ(panel->StatusText(), c.status);
  }
}

TEST_F(ChannelListPanel, FavouritesFilterReadsFavouritesIni) {
  const std::string id = ChannelNamed("Orvanta HD")->ChannelId();
  // FavouriteIds is left unset in this test, so the ids come from the file, one to a line. The
  // first line fits no channel and must not disturb the second. The file is in place before the
  // rebuild that reads it.
  ASSERT_TRUE(rtl::WriteFileBytes(core::GetConfigFile("favourites.ini", false), "9|x\r\n" + id + "\r\n"));
  SetView(0, true);
  ChannelListSettings().ToggleFilter(TFilterTypes::ftFavorite);
  panel->Rebuild();
  EXPECT_EQ(panel->DumpTree(), "  Orvanta HD\n");
}

TEST_F(ChannelListPanel, SortingOptionsAndChannelNumbersFromZero) {
  ChannelListSettings().SortChannels = true;
  ChannelListSettings().ShowChannelNr = true;
  SetView(1, true);
  // Sorting changes the order inside a group but not the numbers, which stay the channel's index
  // in the list: Cable News is the eighth entry and shows 7. ORVA-2 comes before ORVA-HD because
  // the digit sorts before the letter.
  EXPECT_EQ(panel->DumpTree(), R"(  ATSC | 2
    [11]  ORVA-2
    [10]  ORVA-HD
  Orvanta | 6
    [0]  Orvanta Eins
    [3]  Orvanta HD
    [2]  Orvanta Radio
    [8]  Orvanta Terra
    [1]  Orvanta Zwei
    [9]  Terra Radio
  Orvanta Kabel | 2
    [7]  Cable News
    [6]  Stadtkanal
  Orvanta Ost | 1
    [4]  Кино Орванта
  Orvanta Pay | 1
    [5]  Orvanta Premium
)");
  // Category sorting off leaves the groups in list order; the change shows
  // only at the next rebuild of another panel.
  ui::TframeDVBChannelList* other = MakePanel();
  // Both panels read the same settings object. The other panel was built while sorting was still
  // on, so it keeps the old tree until its own Rebuild.
  ChannelListSettings().SortCategorie = false;
  ChannelListSettings().SortChannels = false;
  ChannelListSettings().ShowChannelNr = false;
  panel->Rebuild();
  // Orvanta now leads because the first channel of the list belongs to it. The 40 bytes cover the
  // group line (14), the first channel line (17) and nine bytes of the next.
  EXPECT_EQ(panel->DumpTree().substr(0, 40), "  Orvanta | 6\n    Orvanta Eins\n    Orvan");
  // ATSC can only be first in a sorted tree, since its channels are the last in the list.
  EXPECT_EQ(other->DumpTree().substr(0, 12), "  ATSC | 2\n ");
  other->Rebuild();
  EXPECT_EQ(other->DumpTree(), panel->DumpTree());
}

// One row per drop: the list's order afterwards and what the channels hold.
TEST_F(ChannelListPanel, MoveNodeTable) {
  // A case prepares the list, drops the source on the target by node name, then compares the whole
  // list order and runs its own check on the channels.
  struct Case {
    const char* name;
    std::function<void(core::TChannelList&)> prepare;  // before the rebuild
    const char* source;
    const char* target;
    const char* listAfter;  // names in list order, "+" marks a subchannel
    std::function<void()> check;
  };
  auto sameServiceOtherAudio = [](core::TChannelList& l) {
    // A second entry of Orvanta Eins' service with its English audio.
    auto c = MakeChannel(DemoChannels()[0]);
    c->Name = "Orvanta Eins EN";
    // Only the audio PID differs from the first demo channel, which makes this the same service
    // with another sound track. The drop should then nest it instead of moving it.
    c->Tuning.APID = 0x103;
    // A category unlike the target's, so that taking over the target's category can be seen.
    c->Category = "Orvanta Extra";
    l.Add(std::move(c));
  };
  // Here the audio PID stays the same and only Root and Category differ, so there is nothing to
  // nest and the drop is a plain move.
  auto sameServiceSameAudio = [](core::TChannelList& l) {
    auto c = MakeChannel(DemoChannels()[0]);
    c->Name = "Eins Kopie";
    c->Root = "Sat 13.0E";
    c->Category = "Orvanta Pay";
    l.Add(std::move(c));
  };
  // Both additions hang below the first channel and take no place in the list itself, which stays
  // at twelve entries.
  auto withSub = [](core::TChannelList& l) {
    auto sub = MakeChannel(DemoChannels()[0]);
    sub->Name = "Eins English";
    sub->Tuning.APID = 0x103;
    l.GetChannel(0)->AddSubchannel(std::move(sub));
    auto sub2 = MakeChannel(DemoChannels()[0]);
    sub2->Name = "Eins AC3";
    sub2->Tuning.APID = 0x106;
    l.GetChannel(0)->AddSubchannel(std::move(sub2));
  };
  // Index 0 of the subchannels is the channel itself, so a channel without additions yields just
  // its own name. An unknown name gives an empty string.
  auto elements = [](const char* name) {
    std::string s;
    core::TBaseChannel* c = ChannelNamed(name);
    for (int i = 0; c && i < c->SubchannelCount(); ++i) s += c->GetSubchannel(i)->Name + ";";
    return s;
  };
  const Case cases[] = {
      {"same service, new audio PID becomes a subchannel", sameServiceOtherAudio, "Orvanta Eins EN", "Orvanta Eins",
       "Orvanta Eins,Orvanta Zwei,Orvanta Radio,Orvanta HD,Кино Орванта,Orvanta Premium,Stadtkanal,Cable News,"
       "Orvanta Terra,Terra Radio,ORVA-HD,ORVA-2,",
       [&] {
         // The dropped entry goes behind the existing ones, leaves the list as an entry of its
         // own, and takes the target's category in place of Orvanta Extra.
         EXPECT_EQ(elements("Orvanta Eins"), "Orvanta Eins;Orvanta Eins EN;");
         EXPECT_EQ(ChannelNamed("Orvanta Eins")->GetSubchannel(1)->Category, "Orvanta");
         // ASSERT leaves only this lambda when it fails; the loop over the cases carries on.
         ASSERT_NE(panel->SelectedChannel(), nullptr);
         EXPECT_EQ(panel->SelectedChannel()->Name, "Orvanta Eins EN");
       }},
      {"same audio PID moves beside the target and takes its Category and Root", sameServiceSameAudio, "Eins Kopie",
       "Orvanta Eins",
       "Eins Kopie,Orvanta Eins,Orvanta Zwei,Orvanta Radio,Orvanta HD,Кино Орванта,Orvanta Premium,Stadtkanal,"
       "Cable News,Orvanta Terra,Terra Radio,ORVA-HD,ORVA-2,",
       [&] {
         // The moved entry lands directly before its target: it goes from index 12 to index 0 and
         // Orvanta Eins becomes index 1.
         EXPECT_EQ(ChannelNamed("Eins Kopie")->Root, "Sat 19.2E");
         EXPECT_EQ(ChannelNamed("Eins Kopie")->Category, "Orvanta");
       }},
      {"subchannel onto its parent swaps", withSub, "Eins AC3", "Orvanta Eins",
       "Eins AC3,Orvanta Zwei,Orvanta Radio,Orvanta HD,Кино Орванта,Orvanta Premium,Stadtkanal,Cable News,"
       "Orvanta Terra,Terra Radio,ORVA-HD,ORVA-2,",
       [&] {
         // The two swap places and the third stays put: Eins, English, AC3 becomes AC3, English,
         // Eins. The channel is now found under its new first name.
         EXPECT_EQ(elements("Eins AC3"), "Eins AC3;Eins English;Orvanta Eins;");
         // The swap takes the tuning along with the name; otherwise the entry would play the wrong
         // sound track.
         EXPECT_EQ(ChannelNamed("Eins AC3")->Tuning.APID, 0x106);
       }},
      {"subchannel onto a sibling swaps the two", withSub, "Eins AC3", "Eins English",
       "Orvanta Eins,Orvanta Zwei,Orvanta Radio,Orvanta HD,Кино Орванта,Orvanta Premium,Stadtkanal,Cable News,"
       "Orvanta Terra,Terra Radio,ORVA-HD,ORVA-2,",
       [&] { EXPECT_EQ(elements("Orvanta Eins"), "Orvanta Eins;Eins AC3;Eins English;"); }},
      {"group moved to another root", nullptr, "Orvanta Ost", "Orvanta Kabel",
       "Orvanta Eins,Orvanta Zwei,Orvanta Radio,Orvanta HD,Orvanta Premium,Кино Орванта,Stadtkanal,Cable News,"
       "Orvanta Terra,Terra Radio,ORVA-HD,ORVA-2,",
       [&] {
         // A dropped group takes only the Root of its target and keeps its own Category. Its
         // channel is placed before the first channel of the target group, between Orvanta Premium
         // and Stadtkanal.
         EXPECT_EQ(ChannelNamed("Кино Орванта")->Root, "Kabel");
         EXPECT_EQ(ChannelNamed("Кино Орванта")->Category, "Orvanta Ost");
       }},
      {"channel onto a group takes its Category and Root", nullptr, "ORVA-2", "Orvanta Kabel",
       "Orvanta Eins,Orvanta Zwei,Orvanta Radio,Orvanta HD,Кино Орванта,Orvanta Premium,Stadtkanal,Cable News,"
       "ORVA-2,Orvanta Terra,Terra Radio,ORVA-HD,",
       [&] {
         // A single channel dropped on a group joins it at the end, after Cable News, so it moves
         // from index 11 to 8 and the entries from there on shift by one.
         EXPECT_EQ(ChannelNamed("ORVA-2")->Root, "Kabel");
         EXPECT_EQ(ChannelNamed("ORVA-2")->Category, "Orvanta Kabel");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings and list are shared by all cases, so both are reset here. The preparation has to
    // follow the refill and come before edit mode, whose tree must already contain the added
    // entries.
    ChannelListSettings() = {};
    FillDemoList();
    if (c.prepare) c.prepare(core::GlobalChannelList());
    EnterEditMode();
    // The nodes are fetched only now because entering edit mode rebuilds the tree.
    vcl::PVirtualNode s = Node(c.source), t = Node(c.target);
    ASSERT_TRUE(s && t);
    ASSERT_TRUE(panel->CanDrop(s, t));
    panel->MoveNode(s, t);
    std::string names;
    for (const std::string& n : ListNames()) names += n + ",";
    EXPECT_EQ(names, c.listAfter);
    c.check();
    // The same menu item leaves edit mode again, so the next case enters it afresh.
    panel->mnuEditmode->Click();
  }
}

TEST_F(ChannelListPanel, CanDropRules) {
  EnterEditMode();
  // Edit mode shows root, TV or Radio, category and channel, and the rules depend on the level of
  // both nodes. A root may go onto another root but not onto a channel.
  EXPECT_TRUE(panel->CanDrop(Node("Sat 19.2E"), Node("Kabel")));
  EXPECT_FALSE(panel->CanDrop(Node("Sat 19.2E"), Node("Orvanta Eins")));
  EXPECT_FALSE(panel->CanDrop(Node("Orvanta Eins"), Node("Orvanta Radio")));  // TV onto radio
  EXPECT_FALSE(panel->CanDrop(Node("Orvanta Eins"), Node("Orvanta Eins")));
  // TV and Radio nodes are not movable themselves, yet a category may be dropped on one, as the
  // next line shows.
  EXPECT_FALSE(panel->CanDrop(Node("TV"), Node("Radio")));
  EXPECT_TRUE(panel->CanDrop(Node("Orvanta Ost"), Node("TV")));
  // No target node, as when the mouse is over empty space, means no drop.
  EXPECT_FALSE(panel->CanDrop(Node("Orvanta Ost"), nullptr));
}

TEST_F(ChannelListPanel, DropOntoANodeDeletedMeanwhileDoesNothing) {
  EnterEditMode();
  // Both pointers are taken before the delete, so the target is stale by the time of MoveNode, as
  // when a node vanishes during a drag.
  vcl::PVirtualNode source = Node("Orvanta Zwei"), target = Node("Orvanta Premium");
  dialogs->MessageBoxAnswers = {vcl::IDOK};
  panel->DeleteNode(target, true);  // no children: no question
  EXPECT_TRUE(dialogs->Requests.empty());
  // A delete leaves the other list indices as they were (the list's own rule).
  const std::vector<std::string> before = ListNames(false);
  // MoveNode has to notice that the target is gone before it reads anything from it. The deleted
  // channel had the root Sat 13.0E, so an unchanged Sat 19.2E on the source shows that nothing was
  // taken over.
  panel->MoveNode(source, target);
  EXPECT_EQ(ListNames(false), before);
  EXPECT_EQ(ChannelNamed("Orvanta Zwei")->Root, "Sat 19.2E");
}

TEST_F(ChannelListPanel, RenameCutsAt25CharactersAndSurvivesSaveAndReload) {
  struct Case {
    std::string text, stored;
  };
  // The limit counts characters, not bytes: the Cyrillic result has 25 characters in 47 bytes and
  // the euro one 25 in 35. A cut by bytes would shorten them further and could split a character.
  // A blank at the cut stays, as the third case shows.
  const Case cases[] = {
      {"Orvanta Eins Extra Lang Lang", "Orvanta Eins Extra Lang L"},
      {"Кино Орванта Премьера Сегодня", "Кино Орванта Премьера Сег"},
      {"€uro €uro €uro €uro €uro €uro", "€uro €uro €uro €uro €uro "},
  };
  EnterEditMode();
  const std::string file = core::GetConfigFile("channels.dat", false);
  for (const Case& c : cases) {
    vcl::PVirtualNode n = Node("Orvanta Zwei");
    ASSERT_TRUE(n);
    // The node and the channel stay valid across the rename because edit mode does not rebuild by
    // itself.
    core::TBaseChannel* channel = ui::ChannelData(*panel->tvChannels, n)->Channel;
    panel->RenameNode(n, c.text);
    EXPECT_EQ(channel->Name, c.stored);
    EXPECT_EQ(ui::ChannelData(*panel->tvChannels, n)->Text, c.text);  // until the next rebuild
    EXPECT_TRUE(core::GlobalChannelList().Modified());
    ASSERT_TRUE(core::GlobalChannelList().Save(file));
    // Loading into a list of its own shows what the file really holds, apart from the global list.
    core::TChannelList reloaded;
    ASSERT_TRUE(reloaded.Load(file));
    EXPECT_EQ(reloaded.GetChannel(1)->Name, c.stored);
    // The old name is put back directly and the tree rebuilt, since the next round looks for a
    // node with the text Orvanta Zwei.
    channel->Name = "Orvanta Zwei";
    panel->Rebuild();
  }
  // A file without its side file (as older versions wrote) loads as before.
  ASSERT_TRUE(rtl::DeleteFile(core::ChannelNamesFileName(file)));
  core::TChannelList reloaded;
  // Entry 1 was last saved with the euro name, so the check below uses the count and entry 0,
  // which no round renamed.
  ASSERT_TRUE(reloaded.Load(file));
  EXPECT_EQ(reloaded.Count(), 12);
  EXPECT_EQ(reloaded.GetChannel(0)->Name, "Orvanta Eins");
}

// Outside edit mode the panel rebuilds on its own announcement; the nodes
// it was given are not touched after that.
TEST_F(ChannelListPanel, DropAndRenameOutsideEditMode) {
  SetView(2, true);
  // Nodes are looked up anew for each call, because the move and the rename each rebuild the tree
  // outside edit mode.
  panel->MoveNode(Node("ORVA-2"), Node("Orvanta Kabel"));
  EXPECT_EQ(ChannelNamed("ORVA-2")->Category, "Orvanta Kabel");
  panel->tvChannels->SetFocusedNode(Node("Stadtkanal"));
  panel->RenameNode(Node("Stadtkanal"), "Stadtkanal Plus");
  EXPECT_EQ(ChannelNamed("Stadtkanal Plus")->Root, "Kabel");
  EXPECT_NE(Node("Stadtkanal Plus"), nullptr);
  // The rename rebuilt the tree, and the focus set before it still leads to the same channel under
  // its new name.
  EXPECT_EQ(panel->SelectedChannel(), ChannelNamed("Stadtkanal Plus"));
}

TEST_F(ChannelListPanel, RenameOfAGroupRenamesTheCategoryOfItsChannels) {
  EnterEditMode();
  // A group has no channel of its own; its text is the Category of the channels below it, so
  // renaming it writes to both of them.
  panel->RenameNode(Node("Orvanta Kabel"), "Stadtnetz");
  EXPECT_EQ(ChannelNamed("Stadtkanal")->Category, "Stadtnetz");
  EXPECT_EQ(ChannelNamed("Cable News")->Category, "Stadtnetz");
  // For a root node the rename goes to Root instead and reaches the channels through the TV and
  // Radio level between.
  panel->RenameNode(Node("Terrestrisch"), "DVB-T");
  EXPECT_EQ(ChannelNamed("Terra Radio")->Root, "DVB-T");
}

TEST_F(ChannelListPanel, DeletingATVNodeAsksAndKeepsTheEmptyNodeUntilItsNextText) {
  EnterEditMode();
  vcl::PVirtualNode tv = panel->tvChannels->GetFirstChild(Node("Sat 13.0E"));
  // The answers are used in order: the first delete is cancelled and must leave all 12 channels,
  // the second is confirmed and removes the three below the node, leaving 9.
  dialogs->MessageBoxAnswers = {vcl::IDCANCEL, vcl::IDOK};
  panel->DeleteNode(tv, true);
  ASSERT_EQ(dialogs->Requests.size(), 1u);
  EXPECT_EQ(dialogs->Requests[0].Text, "Do you really want to delete TV?");
  EXPECT_EQ(dialogs->Requests[0].Flags, vcl::MB_ICONQUESTION | vcl::MB_OKCANCEL);
  EXPECT_EQ(core::GlobalChannelList().Count(), 12);
  panel->DeleteNode(tv, true);
  EXPECT_EQ(dialogs->Requests.size(), 2u);
  EXPECT_EQ(core::GlobalChannelList().Count(), 9);
  EXPECT_EQ(ChannelNamed("Кино Орванта"), nullptr);
  EXPECT_TRUE(panel->tvChannels->IsVisible(tv));
  std::string text;
  // Asking for the text has a side effect: an emptied TV node is hidden at that moment. It still
  // returns its caption this last time.
  panel->tvChannelsGetText(tv, 0, text);
  EXPECT_EQ(text, "TV");
  EXPECT_FALSE(panel->tvChannels->IsVisible(tv));
  // The fourth to sixth channels are gone, so Stadtkanal, once the seventh name, is now the
  // fourth.
  EXPECT_EQ(ListNames(false)[3], "Stadtkanal");
}

TEST_F(ChannelListPanel, DeleteSubchannelAndKeyboardDelete) {
  auto sub = MakeChannel(DemoChannels()[0]);
  sub->Name = "Eins English";
  sub->Tuning.APID = 0x103;
  core::GlobalChannelList().GetChannel(0)->AddSubchannel(std::move(sub));
  EnterEditMode();
  panel->DeleteNode(Node("Eins English"), true);
  // One is the lowest count: the channel itself remains as its own first element.
  EXPECT_EQ(ChannelNamed("Orvanta Eins")->SubchannelCount(), 1);
  panel->tvChannels->SetFocusedNode(Node("Stadtkanal"));
  win::WORD key = win::VK_DELETE;
  // The Delete key acts on the focused node. A channel has no children, so no question is asked
  // here or for the subchannel above.
  panel->tvChannelsKeyDown(key, 0);
  EXPECT_EQ(ChannelNamed("Stadtkanal"), nullptr);
  EXPECT_TRUE(dialogs->Requests.empty());
}

// The mend: the selection is held by id, so a channel freed by edit mode
// (here in another panel) reads as none instead of a dangling channel.
TEST_F(ChannelListPanel, SelectedChannelOfADeletedChannelIsNone) {
  panel->SelectChannel(ChannelNamed("Orvanta HD"));
  ASSERT_EQ(panel->SelectedChannel(), ChannelNamed("Orvanta HD"));
  // A second panel works on the same global list, so it can free a channel that the first one
  // still has selected.
  ui::TframeDVBChannelList* editor = MakePanel();
  editor->mnuEditmode->Click();
  editor->DeleteNode(Node("Orvanta HD", editor), true);
  EXPECT_EQ(ChannelNamed("Orvanta HD"), nullptr);
  EXPECT_EQ(panel->SelectedChannel(), nullptr);
  // The same within the panel that deletes it.
  EnterEditMode();
  panel->tvChannels->SetFocusedNode(Node("Cable News"));
  panel->tvChannels->SetSelected(Node("Cable News"), true);
  ASSERT_NE(panel->SelectedChannel(), nullptr);
  // The id is copied before the delete, because the channel it comes from is freed by it.
  const std::string id = panel->SelectedChannel()->ChannelId();
  panel->DeleteNode(Node("Cable News"), true);
  core::TBaseChannel* now = panel->SelectedChannel();
  // After the delete the selection may be empty or have moved to another channel; both are fine as
  // long as it is not the deleted one.
  EXPECT_TRUE(now == nullptr || now->ChannelId() != id);
  EXPECT_EQ(ChannelNamed("Cable News"), nullptr);
}

TEST_F(ChannelListPanel, EnterPlaysEvenInEditModeDoubleClickOnlyOutside) {
  SetView(0, true);
  vcl::PVirtualNode n = Node("Stadtkanal");
  panel->tvChannels->SetFocusedNode(n);
  win::WORD key = win::VK_RETURN;
  panel->tvChannelsKeyDown(key, 0);
  // A handled key is set to 0 through the reference, so it is not processed further.
  EXPECT_EQ(key, 0);
  const gdi::TRect r = panel->tvChannels->GetDisplayRect(n, -1);
  panel->tvChannelsMouseDown(vcl::TMouseButton::mbLeft, vcl::ssDouble, r.Left + 30, r.Top + 2);
  EnterEditMode();
  // Entering edit mode rebuilt the tree, so the node from before must not be used any more.
  n = Node("Stadtkanal");
  panel->tvChannels->SetFocusedNode(n);
  key = win::VK_RETURN;
  panel->tvChannelsKeyDown(key, 0);
  panel->tvChannelsMouseDown(vcl::TMouseButton::mbLeft, vcl::ssDouble, r.Left + 30, r.Top + 2);
  // The three entries are Enter and double click outside edit mode and Enter inside it; the double
  // click in edit mode adds none.
  EXPECT_EQ(main.played, (std::vector<std::string>{"Stadtkanal", "Stadtkanal", "Stadtkanal"}));
  EXPECT_EQ(main.rememberFlags, (std::vector<bool>{true, true, true}));
  // Enter on a node without channel does nothing and leaves the key.
  panel->tvChannels->SetFocusedNode(Node("Kabel"));
  key = win::VK_RETURN;
  panel->tvChannelsKeyDown(key, 0);
  EXPECT_EQ(key, win::VK_RETURN);
  EXPECT_EQ(main.played.size(), 3u);
}

TEST_F(ChannelListPanel, HiddenPanelRebuildsWhenShownAndFocusesTheMainChannel) {
  panel->SetVisible(false);
  core::GlobalChannelList().Delete(ChannelNamed("ORVA-2"));
  // While hidden the panel only notes that a rebuild is due and does the work once it is shown.
  uNotify::GetNotifier().Notify(uNotify::NotifyKindChannels, -1, -1);
  EXPECT_TRUE(panel->RebuildPending());
  // Set before the panel is shown, because the rebuild on showing picks the focus from it.
  main.current = ChannelNamed("Terra Radio");
  panel->SetVisible(true);
  EXPECT_FALSE(panel->RebuildPending());
  EXPECT_EQ(panel->ShownCount(), 11);
  ui::TChannelData* d = ui::ChannelData(*panel->tvChannels, panel->tvChannels->FocusedNode());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Text, "Terra Radio");
}

// A window that embeds the panel visible shows it with itself: its show
// handler calls Shown.
TEST_F(ChannelListPanel, APanelEmbeddedVisibleBuildsWhenItsWindowShowsIt) {
  auto* p = form->Create<ui::TframeDVBChannelList>();
  p->SetParent(form.get());
  p->MainWindow = &main;
  // The panel counts as hidden until Shown is called, although nobody has hidden it, so the
  // notification below builds nothing.
  EXPECT_TRUE(p->Hidden());
  uNotify::GetNotifier().Notify(uNotify::NotifyKindChannels, -1, -1);
  EXPECT_EQ(p->ShownCount(), 0);
  main.current = ChannelNamed("ORVA-HD");
  p->Shown();
  EXPECT_EQ(p->ShownCount(), 12);
  EXPECT_EQ(p->SelectedChannel(), ChannelNamed("ORVA-HD"));
}

TEST_F(ChannelListPanel, EditModeForcesAndRestoresTheView) {
  // The view set up here differs from the one edit mode uses in grouping, sorting, filter and
  // search, so each forced and each restored value can be seen.
  ChannelListSettings().Grouping = 0;
  ChannelListSettings().SortChannels = true;
  ChannelListSettings().ToggleFilter(TFilterTypes::ftTV);
  panel->edSearch->SetText("orv");
  EnterEditMode();
  EXPECT_EQ(ChannelListSettings().Grouping, 2);
  EXPECT_FALSE(ChannelListSettings().SortChannels);
  EXPECT_EQ(ChannelListSettings().Filters, 0);
  EXPECT_EQ(panel->edSearch->Text, "");
  EXPECT_FALSE(panel->pnlFilter->Visible);
  EXPECT_EQ(panel->DumpTree(), kSatCategoryAVID);
  // The popup handler sets the state of the menu items, so it has to run before they are read.
  panel->ChannelPopupmenuPopup();
  EXPECT_TRUE(panel->mnuDelete->Visible);
  EXPECT_FALSE(panel->mnuGroupby->Enabled);
  panel->mnuEditmode->Click();
  EXPECT_EQ(ChannelListSettings().Grouping, 0);
  EXPECT_TRUE(ChannelListSettings().SortChannels);
  EXPECT_TRUE(ChannelListSettings().HasFilter(TFilterTypes::ftTV));
  EXPECT_EQ(panel->edSearch->Text, "orv");
  EXPECT_TRUE(panel->pnlFilter->Visible);
}

TEST_F(ChannelListPanel, SettingsKeysSpellingsAndOrder) {
  ChannelListSettings().Grouping = 3;
  ChannelListSettings().ToggleFilter(TFilterTypes::ftAC3);
  ui::SaveChannelListSettings();
  // The name is asked for while the settings object still exists; the file is read after
  // FreeSettings.
  const std::string file = core::GetSettings().FileName();
  core::FreeSettings();
  std::string text;
  ASSERT_TRUE(rtl::ReadFileBytes(file, text));
  const size_t at = text.find("[Channellist]");
  ASSERT_NE(at, std::string::npos) << text;
  std::string section = text.substr(at);
  section.erase(std::remove(section.begin(), section.end(), '\r'), section.end());
  // Compares key names, their order and the values up to the first blank line. ItemIndex carries
  // Grouping, and the filters are written as one key each.
  EXPECT_EQ(section.substr(0, section.find("\n\n")),
            "[Channellist]\nUseAVID=1\nItemIndex=3\nShowChannelNr=0\nSortChannels=0\nSortCategorie=1\nShowEPG=1\n"
            "ftTV=0\nftRadio=0\nftFTA=0\nftEncrypted=0\nftAC3=1\nftFavorite=0\nftCanTune=0");
  // The values in memory are reset so that what the load brings back can only come from the file.
  ChannelListSettings() = {};
  ChannelListSettings().SortCategorie = true;
  ui::LoadChannelListSettings();
  EXPECT_EQ(ChannelListSettings().Grouping, 3);
  EXPECT_TRUE(ChannelListSettings().HasFilter(TFilterTypes::ftAC3));
  // Read defaults differ from the start values for SortCategorie.
  core::FreeSettings();
  ASSERT_TRUE(rtl::DeleteFile(file));
  // With no file the load falls back to its read defaults, grouping 2 and unsorted categories, and
  // replaces the true set above.
  ui::LoadChannelListSettings();
  EXPECT_FALSE(ChannelListSettings().SortCategorie);
  EXPECT_EQ(ChannelListSettings().Grouping, 2);
}

TEST_F(ChannelListPanel, ImageIndexes) {
  SetView(2, true);
  struct Case {
    const char* node;
    int image;
  };
  const Case cases[] = {{"Sat 19.2E", 4},       {"TV", 6},           {"Orvanta Pay", 6}, {"Orvanta Eins", 0},
                        {"Orvanta Premium", 1}, {"Orvanta Radio", 2}};
  for (const Case& c : cases) {
    bool ghosted = false;
    // Starts at -1 so that an untouched value can be told from image 0.
    int image = -1;
    ui::GetChannelImageIndex(*panel->tvChannels, Node(c.node), vcl::TVTImageKind::ikState, 0, ghosted, image);
    EXPECT_EQ(image, c.image) << c.node;
  }
  panel->tvChannels->SetFocusedNode(Node("Orvanta Eins"));
  int image = -1;
  bool ghosted = false;
  // The normal image marks the focused node, and only in column 0; for column 1 the function
  // leaves the value as it was.
  ui::GetChannelImageIndex(*panel->tvChannels, Node("Orvanta Eins"), vcl::TVTImageKind::ikNormal, 0, ghosted, image);
  EXPECT_EQ(image, 5);
  image = -1;
  ui::GetChannelImageIndex(*panel->tvChannels, Node("Orvanta Eins"), vcl::TVTImageKind::ikNormal, 1, ghosted, image);
  EXPECT_EQ(image, -1);
}

TEST_F(ChannelListPanel, PictureInEachGroupingAndInEditMode) {
  vcl::TImageList images(form.get());
  ui::AddChannelImages(images);
  panel->tvChannels->StateImages = &images;
  // A fixed test font keeps the pixels the same from run to run.
  form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clWindowText});
  form->Show();
  for (int g = 0; g < 4; ++g) {
    SetView(g, true);
    // Expanding follows SetView because it acts on the tree that call has just built.
    panel->mnuExpand->Click();
    panel->tvChannels->SetFocusedNode(Node("Orvanta HD"));
    EXPECT_TRUE(testing_support::MatchesSnapshot(
        form->Framebuffer(), std::string(UI_PANELS_TEST_DATA) + "/channel_list_" + std::to_string(g) + ".png"));
  }
  EnterEditMode();
  panel->mnuExpand->Click();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(),
                                               std::string(UI_PANELS_TEST_DATA) + "/channel_list_edit.png"));
}

}  // namespace
}  // namespace panels_test
