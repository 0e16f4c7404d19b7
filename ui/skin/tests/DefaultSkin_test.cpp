// The built-in skin (resource "DEFAULT" of type "SKIN", ui/res/default.skin,
// drawn by tools/make_default_skin.py).
#include <gtest/gtest.h>

#include "testing/SkinPackBuilder.h"
#include "testing/TempDir.h"
#include "ui/res/UiResources.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinSlider.h"
#include "ui/skin/UVxSkin.h"
#include "ui/skin/tests/SkinControlFixture.h"

namespace defaultskin_test {
namespace {

using ui::TSkinData;
using ui::TSkinForm;

// One expected control. The position in the array is the number in the component name, so entry 3
// is checked against "Object3".
struct Placed {
  const char* type;
  int action;
  int left, top;  // as the ini gives them
};

// In ini order: pause follows the title row in skin.ini and mute in controlbar.ini.
const Placed kMain[] = {
    {"button", 11000, 56, -46}, {"button", 11001, 83, -46},   {"button", 11002, 107, -46},
    {"button", 11003, 133, -46}, {"button", 11004, 155, -46}, {"button", 34, -315, -58},
    {"button", 92, -270, -67},  {"button", 93, -205, -57},    {"button", 25, -165, -58},
    {"slider", 12000, -120, -42}, {"slider", 12001, 26, -94}, {"button", 14001, -107, 1},
    {"button", 14000, -81, 1},  {"button", 6, -55, 1},        {"button", 111, 20, 0},
    {"button", 0, -270, -67},
};
// Same numbering as above, with its own offsets. The last entry shares its place with action 92,
// as it does in kMain, so the two can be told apart only by name and Tag.
const Placed kBar[] = {
    {"button", 11000, 50, -46}, {"button", 11001, 76, -46},   {"button", 11002, 100, -46},
    {"button", 11003, 125, -46}, {"button", 11004, 148, -46}, {"button", 34, -295, -58},
    {"button", 92, -250, -67},  {"button", 93, -185, -57},    {"button", 25, -145, -58},
    {"slider", 12000, -100, -42}, {"slider", 12001, 20, -93}, {"button", 0, -250, -67},
};

// Holds the one form under test. Tests fill the skin pointer through Load or directly, and
// TearDown frees whatever it still points to.
class DefaultSkinTest : public SkinControlForms {
protected:
  // Overwrites the pointer without freeing the old form, so a test that loads twice must delete
  // the first one itself.
  TSkinForm* Load(const std::string& member) {
    skin = new TSkinForm(nullptr);
    EXPECT_TRUE(skin->LoadSkinFromResource("DEFAULT", "SKIN", member));
    return skin;
  }
  // The form goes before the base fixture is torn down. A null pointer is fine here, since delete
  // ignores it.
  void TearDown() override {
    delete skin;
    SkinControlForms::TearDown();
  }
  // Every object at its place: x and y from the right and bottom edges for
  // negative values, with the frame's right and bottom widths added.
  void ExpectPlaced(const Placed* objects, size_t count, int right, int bottom, int rightW, int bottomH) {
    // With right 549 and rightW 0, a left of -295 must end at 549 - 295 = 254, while a left of 50
    // is taken as it is. Zero counts as an offset from the left or top edge.
    for (size_t n = 0; n < count; ++n) {
      const Placed& p = objects[n];
      SCOPED_TRACE("Object" + std::to_string(n));
      auto* c = dynamic_cast<vcl::TControl*>(skin->FindComponent("Object" + std::to_string(n)));
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->Tag, p.action);
      // Both casts are compared with the type name, so a button that is also a slider, or neither,
      // fails.
      EXPECT_EQ(dynamic_cast<ui::TSkinButton*>(c) != nullptr, std::string(p.type) == "button");
      EXPECT_EQ(dynamic_cast<ui::TVxResizableSlider*>(c) != nullptr, std::string(p.type) == "slider");
      EXPECT_EQ(c->Left, p.left < 0 ? right + p.left + rightW : p.left);
      EXPECT_EQ(c->Top, p.top < 0 ? bottom + p.top + bottomH : p.top);
      if (auto* b = dynamic_cast<ui::TSkinButton*>(c)) { EXPECT_FALSE(b->NormalImage().Empty()); }
      if (auto* s = dynamic_cast<ui::TVxResizableSlider*>(c)) {
        EXPECT_FALSE(s->EmptyImage().Empty());
        EXPECT_FALSE(s->FullImage().Empty());
        EXPECT_FALSE(s->Vertical());
      }
    }
    // The name one past the last entry must not exist, which catches a skin that creates more
    // objects than the table lists.
    EXPECT_EQ(skin->FindComponent("Object" + std::to_string(count)), nullptr);
  }
  TSkinForm* skin = nullptr;
};

TEST_F(DefaultSkinTest, TheMainWindowSkinHasEveryObjectAtItsPlace) {
  Load("skin.ini");
  EXPECT_EQ(skin->SkinMode(), ui::smWindow);
  EXPECT_TRUE(skin->SkinAvailable());
  EXPECT_EQ(skin->Filename(), "DEFAULT");
  EXPECT_EQ(skin->Width, 550);
  EXPECT_EQ(skin->Height, 55);
  EXPECT_EQ(skin->MenuList().Count(), 0);  // the built-in skin has no menu text
  ASSERT_NE(skin->SkinData(), nullptr);
  // The built-in skin has the same picture for the grip's highlight as for the plain corner.
  EXPECT_EQ(skin->SkinData()->Bitmap(TSkinData::BottomRightHighlight),
            skin->SkinData()->Bitmap(TSkinData::Bottomright));
  // The right and bottom edges are the 550 by 55 form less one pixel. The frame widths are read
  // from the loaded skin, so the table holds only the offsets from the ini.
  ExpectPlaced(kMain, std::size(kMain), 549, 54, skin->SkinData()->Bitmap(TSkinData::Right).Width(),
               skin->SkinData()->Bitmap(TSkinData::Bottom).Height());
  // Object10 is the slider with action 12001. Being anchored left, right and bottom, it stretches
  // with the width and keeps its distance from the bottom edge.
  auto* position = dynamic_cast<vcl::TControl*>(skin->FindComponent("Object10"));
  EXPECT_EQ(position->Anchors, vcl::akLeft | vcl::akRight | vcl::akBottom);
}

TEST_F(DefaultSkinTest, TheControlBarSkinHasEveryObjectAtItsPlace) {
  Load("controlbar.ini");
  EXPECT_EQ(skin->SkinMode(), ui::smControlbar);
  EXPECT_FALSE(skin->SkinAvailable());
  EXPECT_EQ(skin->Width, 550);
  EXPECT_EQ(skin->Height, 111);
  // The frame widths are zero in control bar mode, so a top of -46 must end at 110 - 46 = 64.
  ExpectPlaced(kBar, std::size(kBar), 549, 110, 0, 0);
}

// The lookup ignores case but needs both keys: the right name with another type, or the two
// swapped, finds nothing.
TEST_F(DefaultSkinTest, TheResourceIsFoundByNameAndTypeTogether) {
  EXPECT_FALSE(ui::FindUiResource("DEFAULT", "SKIN").empty());
  EXPECT_FALSE(ui::FindUiResource("default", "skin").empty());
  EXPECT_TRUE(ui::FindUiResource("DEFAULT", "BITMAP").empty());
  EXPECT_TRUE(ui::FindUiResource("SKIN", "DEFAULT").empty());
  // Built by hand because Load expects success. A failed load must also leave the form without an
  // available skin.
  skin = new TSkinForm(nullptr);
  EXPECT_FALSE(skin->LoadSkinFromResource("DEFAULT", "RCDATA", "skin.ini"));
  EXPECT_FALSE(skin->SkinAvailable());
}

TEST_F(DefaultSkinTest, Snapshots) {
  Load("skin.ini");
  // Raised from the loaded height of 55 so that objects placed far above the bottom edge, such as
  // the slider at -94, have room in the picture.
  skin->SetBounds(0, 0, 550, 160);
  skin->SetColor(gdi::clBlack);  // as the main window is
  skin->SetSkinningActive(true);
  skin->Show();
  // Pending messages are handled before the framebuffer is compared with the stored picture.
  win::ProcessMessages();
  EXPECT_TRUE(testing_support::MatchesSnapshot(skin->Framebuffer(), std::string(UI_SOURCE_DIR) +
                                                                         "/skin/tests/data/snapshots/default_skin_window.png"));
  // Load replaces the pointer, so the first form has to be freed here.
  delete skin;
  Load("controlbar.ini");
  skin->SetSkinningActive(true);
  skin->Show();
  win::ProcessMessages();
  EXPECT_TRUE(testing_support::MatchesSnapshot(skin->Framebuffer(), std::string(UI_SOURCE_DIR) +
                                                                         "/skin/tests/data/snapshots/default_skin_controlbar.png"));
}

}  // namespace
}  // namespace defaultskin_test

namespace defaultskin_test {
namespace {

// Keeps each logged line as source, a space and the text, so a test can count lines and search
// them. The number passed first is dropped.
class SkinLogLines : public core::TBaseLogger {
public:
  void LogText(int32_t, std::string_view source, std::string_view text) override {
    lines.push_back(std::string(source) + " " + std::string(text));
  }
  std::vector<std::string> lines;
};

std::string PackOf(std::vector<testing_support::TSkinPackMember> members) {
  return testing_support::WriteSkinPack(std::move(members));
}

TEST_F(DefaultSkinTest, APackThatDoesNotLoadGivesTheBuiltInSkinAndOneLogLine) {
  testing_support::TempDir dir;
  const std::string good = "[Frame]\nSkinWidth=300\nSkinHeight=90\nTop=top.bmp\n[Object0]\nType=video\n";
  // The picture is the last member given to the builder, so cutting three bytes off the end
  // damages it and leaves skin.ini readable. The log line must therefore name top.bmp.
  std::string cut = PackOf({{"skin.ini", good}, {"top.bmp", "x"}});
  cut.resize(cut.size() - 3);
  struct Case {
    const char* what;
    std::string pack;
    const char* member;  // named in the log line; null: the pack loads
  };
  const Case cases[] = {
      {"no skin.ini", PackOf({{"other.ini", good}}), "skin.ini"},
      {"a picture gdi refuses", PackOf({{"skin.ini", good}, {"top.bmp", "not a bitmap"}}), "top.bmp"},
      {"a member cut short", cut, "top.bmp"},
      {"not a pack", "MZ\x90\x00 garbage", "skin.ini"},
      {"a good pack", PackOf({{"skin.ini", good}}), nullptr},  // a missing picture is no failure
  };
  // Every case writes the same file name and starts with a fresh log and form, so the line count
  // belongs to one load only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("skin.skin", c.pack);
    SkinLogLines log;
    skin = new TSkinForm(nullptr, &log);
    EXPECT_TRUE(skin->LoadProgramSkin(dir.file("skin.skin"), "skin.ini"));
    // A load that falls back still returns true, so the file name is what tells the two outcomes
    // apart: "DEFAULT" for the built-in skin, the full path for the user's pack.
    if (c.member) {
      EXPECT_EQ(skin->Filename(), "DEFAULT");
      EXPECT_TRUE(skin->SkinAvailable());
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_NE(log.lines[0].find(dir.file("skin.skin")), std::string::npos) << log.lines[0];
      // The member is looked for with its quotation marks, so a match inside the pack's path
      // cannot pass for it.
      EXPECT_NE(log.lines[0].find(std::string("\"") + c.member + "\""), std::string::npos) << log.lines[0];
    } else {
      EXPECT_EQ(skin->Filename(), dir.file("skin.skin"));
      // The width comes from SkinWidth=300 in the ini text, not the built-in skin's 550, which
      // shows the pack itself was applied.
      EXPECT_EQ(skin->Width, 300);
      EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(dir.read("skin.skin"), c.pack);  // the user's file is left as it was
    // The form keeps a plain pointer to the log, so it is deleted while the log is still in scope.
    // Clearing the pointer keeps TearDown from deleting it again.
    delete skin;
    skin = nullptr;
  }
  // A pack file that does not exist also ends in the built-in skin, here on a form without a
  // logger.
  skin = new TSkinForm(nullptr);
  EXPECT_TRUE(skin->LoadProgramSkin(dir.file("absent.skin"), "skin.ini"));
  EXPECT_EQ(skin->Filename(), "DEFAULT");
}

}  // namespace
}  // namespace defaultskin_test
