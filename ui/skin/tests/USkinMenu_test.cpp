/*
 * Checks how lines of skin text become a popup menu: cutting out a numbered section, nesting by
 * leading spaces, linking action names and copying the host's sub-menus for special names. A test
 * prepares the fake host, builds the popup and compares a text dump of the whole tree, so
 * captions, links, flags and depth are checked together. The host also records which sub-menus
 * were asked for and whether a rebuild was wanted. Host and popup are shared by all builds within
 * one test.
 */
#include "ui/skin/USkinMenu.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms/Component.h"

namespace {

using ui::TSkinSubMenu;

// The menu tree as indented text, one entry a line: flags after the caption.
void DumpSkinMenu(const vcl::TMenuItem& item, int depth, std::string& out) {
  // An entry is written before its children, so the text reads top down; the root of the popup
  // gets no line of its own.
  for (int i = 0; i < item.Count(); ++i) {
    const vcl::TMenuItem& e = *item.Items(i);
    out += std::string(size_t(depth) * 2, ' ') + "\"" + e.Caption + "\"";
    if (e.Action()) out += " ->" + e.Action()->Name();
    if (e.Checked) out += " checked";
    if (!e.Enabled) out += " disabled";
    if (!e.Visible) out += " hidden";
    out += "\n";
    DumpSkinMenu(e, depth + 1, out);
  }
}

std::string Dump(const vcl::TPopupMenu& popup) {
  std::string out;
  DumpSkinMenu(*popup.Items(), 0, out);
  return out;
}

// A main window stand-in: a few actions and the nine sub-menus, the PiP menu
// built anew for what plays whenever it is asked to.
class FakeMenuHost : public ui::ISkinMenuHost {
public:
  // Declared first because the actions, the sub-menus and the popup of the test class take its
  // address: it is built before them and destroyed after them.
  vcl::TComponent form;
  vcl::TActionList actions{&form};
  // Indexed by the value of TSkinSubMenu, so the captions in the constructor must follow the order
  // of the enumerators.
  vcl::TMenuItem subMenus[9] = {vcl::TMenuItem(&form), vcl::TMenuItem(&form), vcl::TMenuItem(&form),
                                vcl::TMenuItem(&form), vcl::TMenuItem(&form), vcl::TMenuItem(&form),
                                vcl::TMenuItem(&form), vcl::TMenuItem(&form), vcl::TMenuItem(&form)};
  std::vector<std::string> pipChannels;  // the other video channels of the transponder
  bool playing = false;
  std::vector<std::pair<TSkinSubMenu, bool>> asked;
  std::string clicked;

  FakeMenuHost() {
    for (auto [name, caption] : {std::pair{"actEPG", "TV Guide"}, {"actMute", "Mute"}, {"actVolUp", "Volume Up"},
                                 {"actExit", "Exit"}}) {
      vcl::TAction* a = actions.Add(name);
      a->SetCaption(caption);
    }
    // Index 1 is actMute, which is why its line in the dumps ends in "checked".
    actions.Actions(1)->SetChecked(true);
    const char* captions[] = {"Portal", "Subtitles", "Audio", "Picture in Picture", "Shaders",
                              "Volume", "Aspect",    "Plugins", "Filter"};
    for (int i = 0; i < 9; ++i) subMenus[i].Caption = captions[i];
    Menu(TSkinSubMenu::Volume).AddNew("Mute")->Checked = true;
  }
  vcl::TMenuItem& Menu(TSkinSubMenu m) { return subMenus[int(m)]; }

  vcl::TMenuItem* SkinSubMenu(TSkinSubMenu menu, bool rebuildFirst) override {
    asked.emplace_back(menu, rebuildFirst);
    if (menu == TSkinSubMenu::PiP && rebuildFirst) {
      vcl::TMenuItem& pip = Menu(menu);
      // Without this, a second build in the same test would append to the entries of the first.
      ui::FreeMenuEntries(pip);
      if (playing) {
        pip.AddNew("None")->Checked = true;
        pip.AddNew("-");
        // The name is captured by value, so the click does not depend on pipChannels staying as it
        // is.
        for (const std::string& ch : pipChannels) pip.AddNew(ch, [this, ch] { clicked = ch; });
      }
    }
    return &Menu(menu);
  }
  vcl::TActionList* SkinActions() override { return &actions; }
};

rtl::TStringList Lines(std::vector<std::string> lines) { return rtl::TStringList(std::move(lines)); }

class SkinMenuText : public ::testing::Test {
protected:
  FakeMenuHost host;
  vcl::TPopupMenu popup{&host.form};

  std::string Build(std::vector<std::string> lines) {
    ui::BuildPopupFromLines(Lines(std::move(lines)), popup, host);
    return Dump(popup);
  }
};

TEST(ExtractMenuSection, CutsOutTheNumberedSectionUpToABlankLineOrTheNextSection) {
  const rtl::TStringList text = Lines({"[Menu1]", "actPlay", "", "actStop", "[menu2]", "actEPG", " actMute",
                                       "  \t ", "actExit", "[MENU12]", "actOne", "[Menu3]", "a", "[b]", "c"});
  const struct {
    int n;
    std::vector<std::string> lines;
  } cases[] = {
      {1, {"actPlay"}},                 // an empty line ends it
      {2, {"actEPG", " actMute"}},      // found in lower case; blanks only end it too; lines kept untrimmed
      {12, {"actOne"}},                 // not taken for Menu1
      {3, {"a"}},                       // ends at any line starting with "["
      {4, {}},                          // missing
      {-1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // The "kept" line shows that a section is appended to what the list holds, and that a missing
    // section adds nothing.
    rtl::TStringList out = Lines({"kept"});
    ui::ExtractMenuSection(c.n, text, out);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(out.Items(), expected);
  }
}

// One leading space is one level. Of the three spaces in "   ACTVOLUP" below "actmute", one nests
// the entry and two stay in its caption; " actEPG" has no entry above it and keeps its space.
// Action names match in any case, as "actmute" shows.
TEST_F(SkinMenuText, LeadingSpacesNestEntriesUnderTheLastOneAbove) {
  EXPECT_EQ(Build({"actEPG", " actMute", " actVolUp", "actExit"}),
            "\"TV Guide\" ->actEPG\n"
            "  \"Mute\" ->actMute checked\n"
            "  \"Volume Up\" ->actVolUp\n"
            "\"Exit\" ->actExit\n");
  // Spaces beyond the depth that exists stay in the text, so the line names no action.
  EXPECT_EQ(Build({" actEPG", "actmute", "   ACTVOLUP", "-", "Nothing at all"}),
            "\" actEPG\"\n"
            "\"Mute\" ->actMute checked\n"
            "  \"  ACTVOLUP\"\n"
            "\"-\"\n"
            "\"Nothing at all\"\n");
}

TEST_F(SkinMenuText, OddLinesBuildInertEntries) {
  const std::string longName(5000, 'x');
  const std::string notUtf8 = "act\xff\xfe\x80";
  // A tab neither nests nor is trimmed, so it keeps a line from naming its action. An empty line
  // still makes an entry, and bytes that are not UTF-8 pass through unchanged.
  EXPECT_EQ(Build({"\tactMute", longName, notUtf8, "actMute\t", ""}),
            "\"\tactMute\"\n\"" + longName + "\"\n\"" + notUtf8 + "\"\n\"actMute\t\"\n\"\"\n");
  // Rebuilding replaces every entry at every depth.
  EXPECT_EQ(Build({"a", " b", "  c"}), "\"a\"\n  \"b\"\n    \"c\"\n");
  EXPECT_EQ(Build({}), "");
}

TEST_F(SkinMenuText, PictureInPictureCopiesTheRebuiltMenuOfWhatPlays) {
  host.playing = true;
  host.pipChannels = {"Two", "Three"};
  EXPECT_EQ(Build({"actPiP"}),
            "\"Picture in Picture\"\n"
            "  \"None\" checked\n"
            "  \"-\"\n"
            "  \"Two\"\n"
            "  \"Three\"\n");
  // The record is not cleared between builds, so this check has to come before the next one.
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_TRUE(host.asked[0].second) << "built anew before the copy";
  popup.Items()->Items(0)->Items(3)->Click();
  EXPECT_EQ(host.clicked, "Three") << "the copy clicks as the original does";

  host.playing = false;
  EXPECT_EQ(Build({"actPiP"}), "\"Picture in Picture\" disabled\n");
  host.playing = true;
  host.pipChannels = {};
  // "None" and the separator alone leave no channel to choose, so the entry is disabled although
  // it has children.
  EXPECT_EQ(Build({"actPiP"}), "\"Picture in Picture\" disabled\n"
                               "  \"None\" checked\n"
                               "  \"-\"\n");
}

TEST_F(SkinMenuText, SpecialNamesFollowTheirEnablingRules) {
  host.Menu(TSkinSubMenu::Subtitles).AddNew("Off");
  host.Menu(TSkinSubMenu::Filters).AddNew("None");
  host.Menu(TSkinSubMenu::Filters).AddNew("Sharpen");
  host.Menu(TSkinSubMenu::Shaders).AddNew("Grey")->Enabled = false;
  // Portal and Audio are disabled when empty, and Subtitles even with its one entry. Shaders stays
  // enabled with a single disabled entry and Aspect with none, while an empty Plugins menu is
  // hidden.
  EXPECT_EQ(Build({"actPortal", "actSubtitles", "actAudioChannels", "actShaders", "actVolume", "actAspect",
                   "actPlugins", "actFilters", "ACTPIP"}),
            "\"Portal\" disabled\n"
            "\"Subtitles\" disabled\n"
            "  \"Off\"\n"
            "\"Audio\" disabled\n"
            "\"Shaders\"\n"
            "  \"Grey\" disabled\n"
            "\"Volume\"\n"
            "  \"Mute\" checked\n"
            "\"Aspect\"\n"
            "\"Plugins\" hidden\n"
            "\"Filter\"\n"
            "  \"None\"\n"
            "  \"Sharpen\"\n"
            "\"ACTPIP\"\n");  // special names are matched exactly
  // Nine lines make eight requests: "ACTPIP" is no special name and becomes a plain caption
  // without asking the host.
  const std::vector<std::pair<TSkinSubMenu, bool>> asked = {
      {TSkinSubMenu::Portal, true},  {TSkinSubMenu::Subtitles, true}, {TSkinSubMenu::AudioChannels, true},
      {TSkinSubMenu::Shaders, false}, {TSkinSubMenu::Volume, false},  {TSkinSubMenu::Aspect, false},
      {TSkinSubMenu::Plugins, false}, {TSkinSubMenu::Filters, false}};
  EXPECT_EQ(host.asked, asked);
}

TEST_F(SkinMenuText, CopiesFollowTheirActionsAndLinesBelowACopyAddToIt) {
  // The entry has no caption of its own and shows "TV Guide" from its action.
  host.Menu(TSkinSubMenu::Aspect).AddNew("")->SetAction(host.actions.Actions(0));
  EXPECT_EQ(Build({"actAspect", " actExit"}),
            "\"Aspect\"\n"
            "  \"TV Guide\" ->actEPG\n"
            "  \"Exit\" ->actExit\n");
  host.actions.Actions(0)->SetEnabled(false);
  // The copy stays linked to the action, so a change made after the build still reaches it.
  EXPECT_FALSE(popup.Items()->Items(0)->Items(0)->Enabled);
}

TEST(CopyMenuItems, RefusesToCopyAMenuIntoItself) {
  vcl::TComponent form;
  vcl::TMenuItem root(&form);
  vcl::TMenuItem* child = root.AddNew("a");
  child->AddNew("b");
  // In both calls one menu is, or contains, the other. Copying would add entries to the very tree
  // being read, so both counts must stay at one.
  ui::CopyMenuItems(root, *child);
  ui::CopyMenuItems(root, root);
  ASSERT_EQ(root.Count(), 1);
  EXPECT_EQ(child->Count(), 1);
}

TEST_F(SkinMenuText, TheCallbackSeesEachConfiguredEntry) {
  std::vector<std::string> seen;
  ui::BuildPopupFromLines(Lines({"actEPG", " x"}), popup, host, [&](vcl::TMenuItem& item) {
    seen.push_back(item.Caption);
    item.Tag = 13;
  });
  // The callback runs once the caption is final: "TV Guide" instead of "actEPG", and "x" without
  // its nesting space. A parent comes before its child.
  EXPECT_EQ(seen, (std::vector<std::string>{"TV Guide", "x"}));
  EXPECT_EQ(popup.Items()->Items(0)->Items(0)->Tag, 13);
}

}  // namespace
