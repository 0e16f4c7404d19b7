/*
 * Tests of the skin form that build small skin packs in memory from ini text and generated
 * bitmaps, load them into a headless form, and check what comes out. Loading sets sizes and
 * creates the controls; switching skinning on then applies the frame's region and client area;
 * showing the form lets the framebuffer be read pixel by pixel. The fixture holds one form per
 * test, so a second load goes into the same window and replaces the first skin's controls. Mouse
 * input is simulated in form coordinates, which makes the expected numbers follow from the bitmap
 * sizes given in each ini.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/UConfigDir.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/vcl/forms/Input.h"
#include "testing/SkinPackBuilder.h"
#include "testing/TempDir.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinScroller.h"
#include "ui/skin/USkinSlider.h"
#include "ui/skin/UVxSkin.h"
#include "ui/skin/tests/KeyedSkinPack.h"
#include "ui/skin/tests/SkinControlFixture.h"

namespace vxskin_test {
namespace {

using testing_support::TSkinPackMember;
using ui::TSkinData;
using ui::TSkinForm;
namespace input = vcl::input;

// Pixels of this colour in a frame bitmap are cut out of the window region, so the tests paint it
// where they expect a hole.
constexpr gdi::TColor kKey = gdi::clFuchsia;

using skin_test_support::BmpFile;

gdi::Bitmap Solid(int w, int h, gdi::TColor c) { return skin_test_support::SolidPicture(w, h, c); }

// Owns the one form of a test, made either by Load or by the test itself.
class SkinFormTest : public HeadlessForms {
protected:
  // The form has to go before the base fixture takes down its own set-up. Deleting a null pointer
  // is harmless, so a test need not create a form.
  void TearDown() override {
    delete form;
    HeadlessForms::TearDown();
  }
  // Loads a pack of skin.ini and the pictures.
  void Load(const std::string& ini, std::vector<TSkinPackMember> members = {}) {
    // An existing form is kept, so calling this twice tests the change from one skin to another. A
    // test that wants a fresh window deletes the form and sets the pointer to null first.
    if (!form) form = new TSkinForm(nullptr);
    members.push_back({"skin.ini", ini});
    const std::string bytes = testing_support::WriteSkinPack(members);
    auto pack = ui::TSkinFile::CreateFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "test.skin");
    form->LoadSkinFromPack(*pack, "test.skin", "skin.ini");
  }
  // Walks the form's components in order and keeps the skin objects only, so other components on
  // the form do not disturb the comparison.
  std::vector<std::string> ControlNames() {
    std::vector<std::string> names;
    for (int i = 0; i < form->ComponentCount(); ++i)
      if (dynamic_cast<ui::TSkinObject*>(form->Components(i))) names.push_back(form->Components(i)->Name());
    return names;
  }
  // Owning raw pointer, released in TearDown.
  TSkinForm* form = nullptr;
};

TEST_F(SkinFormTest, ObjectsAreReadUpToTheFirstGapInAnyCaseSkippingUnknownTypes) {
  // Object1 is missing, so reading stops there and Object2 is never reached.
  Load("[Object0]\nType=Button\nAction=5\n[Object2]\nType=button\n");
  EXPECT_EQ(ControlNames(), (std::vector<std::string>{"Object0"}));
  // An unknown type differs from a gap: Object2 is a "knob" and yields no control, but Object3 to
  // Object5 are still read. Mixed case in type names and in the "type" key makes no difference.
  Load("[Object0]\nType=Button\n[Object1]\nType=BUTTON\n[Object2]\nType=knob\n[Object3]\ntype=Label\n"
       "[Object4]\nType=video\n[Object5]\nType=Slider\nAction=12000\n");
  EXPECT_EQ(ControlNames(), (std::vector<std::string>{"Object0", "Object1", "Object3", "Object4", "Object5"}));
  vcl::TControl* c = nullptr;
  EXPECT_EQ(form->FindSkinControl(12000, c), com::S_OK);
  EXPECT_NE(dynamic_cast<ui::TVxResizableSlider*>(c), nullptr);
  // The pointer still holds the slider from the search above, so finding null afterwards shows
  // that a failed search clears it.
  EXPECT_EQ(form->FindSkinControl(7, c), com::E_FAIL);
  EXPECT_EQ(c, nullptr);
  // Loading alone neither turns skinning on nor shows the first component.
  EXPECT_FALSE(form->SkinningActive());
  EXPECT_FALSE(form->Components(0) && dynamic_cast<vcl::TControl*>(form->Components(0))->Visible);
}

TEST_F(SkinFormTest, ControlsArePlacedFromTheEdgesTheirCoordinatesCountFrom) {
  Load("[Frame]\nSkinWidth=550\nSkinHeight=55\nTop=top.bmp\nRight=right.bmp\nBottom=bottom.bmp\n"
       "[Object0]\nType=button\nLeft=-55\nTop=-46\nNormal=b.bmp\n"
       "[Object1]\nType=button\nLeft=-55\nTop=3\nCentered=0\nNormal=b.bmp\n"
       "[Object2]\nType=video\nLeft=20\nTop=4\nWidth=64\nHeight=20\n",
       {{"top.bmp", BmpFile(Solid(30, 4, gdi::clRed))},
        {"right.bmp", BmpFile(Solid(8, 10, gdi::clRed))},
        {"bottom.bmp", BmpFile(Solid(30, 6, gdi::clRed))},
        {"b.bmp", BmpFile(Solid(10, 10, gdi::clBlue))}});
  EXPECT_EQ(form->Width, 550);
  EXPECT_EQ(form->Height, 55);
  auto* b0 = dynamic_cast<vcl::TControl*>(form->FindComponent("Object0"));
  auto* b1 = dynamic_cast<vcl::TControl*>(form->FindComponent("Object1"));
  auto* v = dynamic_cast<vcl::TControl*>(form->FindComponent("Object2"));
  ASSERT_TRUE(b0 && b1 && v);
  // A negative Left counts back from the last column, 549, and the Right bitmap's width is added:
  // 549 - 55 + 8 = 502. Top works the same way with the Bottom bitmap: 54 - 46 + 6 = 14.
  EXPECT_EQ(b0->Left, 549 - 55 + 8);
  EXPECT_EQ(b0->Top, 54 - 46 + 6);
  EXPECT_EQ(b0->Anchors, vcl::akRight | vcl::akBottom);
  // The same Left of -55 gives the same 502, but with Centered=0 in its section this button is
  // anchored to the top only, not to the right.
  EXPECT_EQ(b1->Left, 502);
  EXPECT_EQ(b1->Anchors, vcl::akTop);
  EXPECT_EQ(v->BoundsRect(), gdi::Bounds(20, 4, 64, 20));
  EXPECT_EQ(v->Anchors, vcl::akLeft | vcl::akTop);
  EXPECT_EQ(v->Color, gdi::clBlack);
  form->SetSkinningActive(true);
  EXPECT_EQ(b0->Left, 502);  // switching the skin on moves nothing
  // The form grows by 10 columns, so the right-anchored button goes from 502 to 512 while the
  // left-anchored video stays at 20.
  form->SetBounds(0, 0, 560, 70);
  EXPECT_EQ(b0->Left, 512);  // the anchors follow a resize
  EXPECT_EQ(v->Left, 20);
}

TEST_F(SkinFormTest, TheFrameRegionTilesEveryEdgeAndSkipsEmptyOnes) {
  gdi::Bitmap top = Solid(30, 4, gdi::clRed);
  // One key pixel in the last column of the tile marks where each copy of it ends.
  top.SetColor(29, 0, kKey);
  Load("[Frame]\nSkinWidth=100\nSkinHeight=40\nTop=top.bmp\n", {{"top.bmp", BmpFile(top)}});
  form->SetSkinningActive(true);
  ASSERT_TRUE(form->SkinAvailable());
  const gdi::Region r = form->BuildFrameRegion(100, 40);
  // After the tile at 60 ten columns are left, so the last tile is pulled back to 70 to end at the
  // edge, where 70 + 29 = 99 is cut. It overlaps the tile at 60, yet column 89 stays cut although
  // the later tile is opaque there.
  for (int x : {29, 59, 89, 99}) EXPECT_FALSE(r.Contains(x, 0)) << x;  // tiles at 0, 30, 60 and 70
  for (int x : {0, 28, 30, 69, 98}) EXPECT_TRUE(r.Contains(x, 0)) << x;
  EXPECT_TRUE(r.Contains(50, 39));  // no Bottom, Left or Right bitmap: nothing cut there
  ASSERT_NE(form->WindowRegion(), nullptr);
  EXPECT_EQ(*form->WindowRegion(), r);
  form->Show();
  form->Framebuffer();  // the frame paints with the empty edges skipped
  EXPECT_EQ(form->Framebuffer().GetColor(10, 1), gdi::clRed);
  form->SetSkinningActive(false);
  // Switching off gives a region covering the whole window, not a null one.
  EXPECT_EQ(*form->WindowRegion(), gdi::Region(gdi::Rect(0, 0, 100, 40)));
}

TEST_F(SkinFormTest, CornersReplaceTheirRectangleWithTheirOpaquePixels) {
  // Only the pixel at (3, 3) is opaque, so a corner placed wrongly by even one pixel fails the
  // checks below.
  gdi::Bitmap corner = Solid(4, 4, kKey);
  corner.SetColor(3, 3, gdi::clRed);
  Load("[Frame]\nSkinWidth=50\nSkinHeight=20\nTop=top.bmp\nTopLeft=c.bmp\nBottomright=c.bmp\nLeft=l.bmp\n",
       {{"top.bmp", BmpFile(Solid(10, 4, gdi::clRed))}, {"c.bmp", BmpFile(corner)}, {"l.bmp", BmpFile(Solid(3, 7, kKey))}});
  form->SetSkinningActive(true);
  const gdi::Region r = form->BuildFrameRegion(50, 20);
  EXPECT_FALSE(r.Contains(0, 0));
  EXPECT_TRUE(r.Contains(3, 3));
  // The bottom right corner starts at (50 - 4, 20 - 4) = (46, 16), which puts its one opaque pixel
  // at (49, 19).
  EXPECT_FALSE(r.Contains(46, 16));
  EXPECT_TRUE(r.Contains(49, 19));
  EXPECT_FALSE(r.Contains(0, 10));  // the key-coloured Left edge, tiled down
  EXPECT_FALSE(r.Contains(2, 19));
  EXPECT_TRUE(r.Contains(3, 10));
}

TEST_F(SkinFormTest, TheClientRectangleFollowsTheFrameOnlyWhileSkinning) {
  Load("[Frame]\nSkinWidth=120\nSkinHeight=60\nTop=t.bmp\nLeft=l.bmp\nRight=r.bmp\nBottom=b.bmp\n",
       {{"t.bmp", BmpFile(Solid(10, 12, gdi::clRed))}, {"l.bmp", BmpFile(Solid(3, 10, gdi::clRed))},
        {"r.bmp", BmpFile(Solid(5, 10, gdi::clRed))}, {"b.bmp", BmpFile(Solid(10, 7, gdi::clRed))}});
  // Without skinning there is a one-pixel outline on each side: 120 by 60 leaves 1 to 119 and 1 to
  // 59.
  EXPECT_EQ(form->GetClientRect(), gdi::Rect(1, 1, 119, 59));
  form->SetColor(gdi::clLime);
  form->Show();
  const gdi::Bitmap& fb = form->Framebuffer();
  EXPECT_EQ(fb.GetColor(0, 0), gdi::clLime);  // the outline in the form's colour
  EXPECT_EQ(fb.GetColor(119, 30), gdi::clLime);
  EXPECT_EQ(fb.GetColor(1, 1), gdi::clBlack);
  EXPECT_EQ(fb.GetColor(60, 30), gdi::clBlack);
  form->SetSkinningActive(true);
  // Each side now gives way to its own bitmap: left 3, top 12, right 120 - 5 = 115, bottom 60 - 7
  // = 53.
  EXPECT_EQ(form->GetClientRect(), gdi::Rect(3, 12, 115, 53));
  // Only the Bottom bitmap's 7 rows are added to the height asked for, not the Top's 12, so 100
  // gives a form of 107.
  form->SetClientHeight(100);
  EXPECT_EQ(form->Height, 107);
  EXPECT_EQ(form->SkinClientHeight(), 100);
  // The minimum size: the corners and one Top tile, raised to the skin's size.
  EXPECT_EQ(form->MinWidth, 120);
  EXPECT_EQ(form->MinHeight, 60);
  // A size below the minimum is raised to it, not refused.
  form->SetBounds(0, 0, 50, 20);
  EXPECT_EQ(form->Width, 120);
  EXPECT_EQ(form->Height, 60);
  Load("[Frame]\nSkinWidth=20\nSkinHeight=10\nTopLeft=t.bmp\nTopRight=t.bmp\nMinHeight=3\n",
       {{"t.bmp", BmpFile(Solid(10, 12, gdi::clRed))}});
  // The two corners of 10 columns, with no Top tile between them, make 20, which equals the skin's
  // width.
  EXPECT_EQ(form->MinWidth, 20);
  EXPECT_EQ(form->MinHeight, 3);  // the ini's value replaces the computed one
}

TEST_F(SkinFormTest, EmptyEdgeBitmapsAreSkippedWhilePaintingAndCutting) {
  gdi::Bitmap corner = Solid(6, 6, gdi::clRed);
  corner.SetColor(0, 0, kKey);
  // The edge bitmap is 0 columns wide and 5 rows high. A width of 0 cannot serve as a tiling step,
  // so such an edge has to be passed over both when painting and when cutting.
  Load("[Frame]\nSkinWidth=60\nSkinHeight=40\nTopLeft=c.bmp\nTopRight=c.bmp\nBottomleft=c.bmp\nBottomright=c.bmp\n"
       "Top=empty.bmp\nLeft=empty.bmp\n",
       {{"c.bmp", BmpFile(corner)}, {"empty.bmp", BmpFile(gdi::Bitmap(0, 5))}});
  EXPECT_FALSE(form->SkinAvailable());  // no Top bitmap
  form->SetSkinningActive(true);
  form->SetColor(gdi::clBlue);
  const gdi::Region r = form->BuildFrameRegion(60, 40);
  EXPECT_FALSE(r.Contains(0, 0));
  // The top right corner starts at 60 - 6 = 54, and its own first pixel is the key-coloured one.
  EXPECT_FALSE(r.Contains(54, 0));
  EXPECT_TRUE(r.Contains(30, 20));
  form->Show();
  // Skinning was switched on although the skin does not count as available, and the corners are
  // painted all the same. This point is pixel (3, 3) of the bottom right corner.
  EXPECT_EQ(form->Framebuffer().GetColor(57, 37), gdi::clRed);  // corners drawn
  EXPECT_EQ(form->Framebuffer().GetColor(30, 20), gdi::clBlue);
  form->SetClearBack(true);  // the inner area, here all of the form, black
  EXPECT_EQ(form->Framebuffer().GetColor(30, 20), gdi::clBlack);
}

TEST_F(SkinFormTest, AHugeSkinSizeIsCappedAndThinEdgesCutQuickly) {
  gdi::Bitmap top(1, 3);
  top.Fill(gdi::clRed);
  top.SetColor(0, 0, kKey);  // every column of the top row cut
  // Both ends of the range are covered: the width is cut to the largest bitmap side and the
  // negative height becomes 0.
  Load("[Frame]\nSkinWidth=2000000000\nSkinHeight=-5\nTop=t.bmp\n", {{"t.bmp", BmpFile(top)}});
  EXPECT_EQ(form->Width, gdi::Bitmap::MaxSide);
  EXPECT_EQ(form->Height, 0);
  Load("[Frame]\nSkinWidth=2000000000\nSkinHeight=50\nTop=t.bmp\n", {{"t.bmp", BmpFile(top)}});
  EXPECT_EQ(form->Width, gdi::Bitmap::MaxSide);
  EXPECT_EQ(form->MinWidth, gdi::Bitmap::MaxSide);
  // A minimum width given in the ini passes through the same cap as the skin's width.
  Load("[Frame]\nSkinWidth=20\nSkinHeight=50\nMinWidth=2000000000\nTop=t.bmp\n", {{"t.bmp", BmpFile(top)}});
  EXPECT_EQ(form->MinWidth, gdi::Bitmap::MaxSide);
  form->SetSkinningActive(true);
  // A tile one column wide is repeated 1920 times here, cutting the whole of row 0 and leaving row
  // 1 intact.
  const gdi::Region r = form->BuildFrameRegion(1920, 50);
  EXPECT_FALSE(r.Contains(1919, 0));
  EXPECT_TRUE(r.Contains(1919, 1));
}

TEST_F(SkinFormTest, AlphaIsClampedAndBecomesTheOpacityByte) {
  struct Case {
    const char* alpha;
    int kept;
    uint8_t opacity;
  };
  // Percent becomes a byte by scaling and dropping the fraction: 50 * 255 / 100 = 127.5 gives 127.
  // Values outside 0 to 100 are clamped first, and "$64" is hexadecimal for 100.
  for (const Case& c : {Case{"150", 100, 255}, Case{"50", 50, 127}, Case{"-3", 0, 0}, Case{"$64", 100, 255}}) {
    SCOPED_TRACE(c.alpha);
    // Each case starts from a new form, so no value left by the one before can satisfy the checks.
    delete form;
    form = nullptr;
    Load(std::string("[Frame]\nAlpha=") + c.alpha + "\nShadow=1\n");
    EXPECT_EQ(form->Alpha(), c.kept);
    EXPECT_EQ(form->Opacity(), c.opacity);
    EXPECT_TRUE(form->Shadow());
    EXPECT_TRUE(form->DropShadow());
  }
}

TEST_F(SkinFormTest, TheGripHoversTwentySquareButPressesItsWholeWidth) {
  // Far wider than the 20-pixel hover square, so that the hover and press areas can be told apart.
  gdi::Bitmap grip = Solid(150, 10, vcl::clYellow);
  Load("[Frame]\nSkinWidth=300\nSkinHeight=100\nTop=t.bmp\nBottomRightHighlight=g.bmp\n",
       {{"t.bmp", BmpFile(Solid(10, 12, gdi::clRed))}, {"g.bmp", BmpFile(grip)}});
  form->SetSkinningActive(true);
  form->Show();
  // Column 279 lies one short of the square, which covers columns 280 to 299 and rows 80 to 99,
  // although the grip bitmap itself is drawn from column 150 on.
  input::MouseMove(*form, 300 - 21, 95);
  EXPECT_FALSE(form->GripHovered());
  input::MouseMove(*form, 300 - 20, 100 - 20);
  EXPECT_TRUE(form->GripHovered());
  EXPECT_EQ(form->Cursor, vcl::TCursor::crSizeNWSE);
  EXPECT_EQ(form->Framebuffer().GetColor(200, 95), vcl::clYellow);  // the highlight is drawn
  input::MouseMove(*form, 100, 50);
  EXPECT_FALSE(form->GripHovered());
  EXPECT_EQ(form->Cursor, vcl::TCursor::crDefault);
  // A press 140 pixels from the right edge still starts sizing.
  input::MouseDown(*form, 300 - 140, 95);
  // The pointer goes from (160, 95) to (170, 105), so the form grows by 10 in each direction.
  input::MouseMove(*form, 300 - 130, 105, vcl::ssLeft);
  input::MouseUp(*form, 300 - 130, 105);
  EXPECT_EQ(form->Width, 310);
  EXPECT_EQ(form->Height, 110);
  // Above the Top bitmap's height the window moves.
  const int left = form->Left;
  // Row 5 lies within the Top bitmap's 12 rows, so the drag changes the position and leaves the
  // size alone.
  input::MouseDown(*form, 50, 5);
  input::MouseMove(*form, 60, 5, vcl::ssLeft);
  input::MouseUp(*form, 60, 5);
  EXPECT_EQ(form->Left, left + 10);
  EXPECT_EQ(form->Width, 310);
}

TEST_F(SkinFormTest, ControlsReportTheirActions) {
  Load("[Object0]\nType=button\nAction=34\nNormal=b.bmp\nLeft=10\nTop=10\n"
       "[Object1]\nType=slider\nAction=12000\nEmpty=e.bmp\nFull=e.bmp\nLeft=10\nTop=40\n",
       {{"b.bmp", BmpFile(Solid(10, 10, gdi::clBlue))}, {"e.bmp", BmpFile(Solid(50, 6, gdi::clRed))}});
  std::vector<std::pair<int, int>> seen;  // action, value (-99: unset)
  // An unset value is recorded as -99 because -1 is a value the slider really reports.
  form->NotifySkinAction = [&](int action, std::optional<int>& value) { seen.push_back({action, value.value_or(-99)}); };
  // The ini has no Frame section to give a size, so the form is made large enough by hand for the
  // slider, which ends at row 46.
  form->SetBounds(0, 0, 100, 60);
  form->SetSkinningActive(true);
  form->Show();
  input::Click(*form, 14, 14);
  input::MouseDown(*form, 20, 42);
  input::MouseMove(*form, 30, 42, vcl::ssLeft);
  input::MouseUp(*form, 30, 42);
  // The button sends its action once, with no value. Pressing, dragging and releasing the slider
  // send four notifications, each with a value, and their order is part of the check.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{34, -99}, {12000, 0}, {12000, -1}, {12000, 1}, {12000, -1}}));
}

TEST_F(SkinFormTest, ALabelTakesItsSettingsAndAFontThatDoesNotParseFallsBack) {
  // The size "nine" spoils the whole font text, so the name Tahoma is dropped along with it.
  // Colours are written blue, green, red, which makes $0000FF red.
  Load("[Object0]\nType=label\nWidth=80\nHeight=30\nBackcolor=$0000FF\nAlignment=0\nFont=Tahoma|$00FF00|nine|0|\n"
       "Moveable=1\nDirection=1\nStretch=1\nOffset=4\n");
  auto* l = dynamic_cast<ui::TVxScrollingText*>(form->FindComponent("Object0"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Width, 80);
  EXPECT_EQ(l->Height, 30);
  EXPECT_EQ(l->BackColor(), gdi::clRed);
  EXPECT_EQ(l->Alignment(), ui::taLeftJustify);
  EXPECT_EQ(l->Font.Name, "Arial Black");
  EXPECT_TRUE(l->ScrollWhenSmaller());
  EXPECT_EQ(l->Direction(), ui::sldRightToLeft);
  EXPECT_EQ(l->OffsetY(), 4);
  EXPECT_EQ(l->Text(), "");
  EXPECT_TRUE(l->Active());
  // Anchored to both sides, the label changes its width with the form.
  EXPECT_EQ(l->Anchors, vcl::akLeft | vcl::akTop | vcl::akRight);
}

TEST_F(SkinFormTest, TheLogoOfTheBuiltInSkinComesFromTheProgramFolderNotTheWorkingFolder) {
  testing_support::TempDir program, work;
  const std::string logo = BmpFile(Solid(6, 5, gdi::clLime));
  // A decoy in the working folder: if file names were resolved against it, the first load would
  // give a button 6 wide.
  work.write("logo.bmp", std::vector<uint8_t>(logo.begin(), logo.end()));
  const auto oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  // Makes the temporary folder count as the program's folder for the logo lookup.
  core::InitConfigDir(program.str());
  const std::string ini = "[Frame]\nTop=t.bmp\n[Object0]\nType=button\nAction=65535\nNormal=n.bmp\n";
  const std::vector<TSkinPackMember> members = {{"t.bmp", BmpFile(Solid(10, 4, gdi::clRed))},
                                                {"n.bmp", BmpFile(Solid(3, 3, gdi::clBlue))}};
  form = new TSkinForm(nullptr);
  // Builds and loads the same pack again under the name DEFAULT and looks the button up afresh,
  // since a load replaces the controls and a pointer from the earlier one must not be used.
  auto loadBuiltIn = [&] {
    const std::string bytes = testing_support::WriteSkinPack([&] {
      auto m = members;
      m.push_back({"skin.ini", ini});
      return m;
    }());
    auto pack = ui::TSkinFile::CreateFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "DEFAULT");
    form->LoadSkinFromPack(*pack, "DEFAULT", "skin.ini");
    return dynamic_cast<ui::TSkinButton*>(form->FindComponent("Object0"));
  };
  auto* b = loadBuiltIn();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width, 3);  // the planted file is not read
  program.write("logo.bmp", std::vector<uint8_t>(logo.begin(), logo.end()));
  b = loadBuiltIn();
  ASSERT_NE(b, nullptr);
  // The 6 by 5 logo takes the place of the 3 by 3 Normal picture, and the hot, pressed and
  // disabled images follow it.
  EXPECT_EQ(b->Width, 6);
  EXPECT_EQ(b->HotImage().GetColor(2, 2), gdi::clLime);
  EXPECT_EQ(b->DownImage().Width(), 6);
  EXPECT_EQ(b->DisabledImage().Width(), 6);
  // The working folder and the configured folder belong to the whole process, so both are put back
  // for the tests that follow.
  std::filesystem::current_path(oldCwd);
  core::InitConfigDir(rtl::ProgramFolder().value_or(""));
}

TEST_F(SkinFormTest, FixedAndControlBarModes) {
  gdi::Bitmap bg = Solid(40, 20, gdi::clBlue);
  bg.SetColor(0, 0, kKey);
  Load("[Frame]\nBackground=bg.bmp\n", {{"bg.bmp", BmpFile(bg)}});
  EXPECT_EQ(form->SkinMode(), ui::smFixed);
  EXPECT_TRUE(form->SkinAvailable());
  EXPECT_EQ(form->Width, 40);
  // In fixed mode loading is enough to cut the window; skinning has not been switched on here.
  ASSERT_NE(form->WindowRegion(), nullptr);
  EXPECT_FALSE(form->WindowRegion()->Contains(0, 0));
  EXPECT_TRUE(form->WindowRegion()->Contains(1, 0));
  form->Show();
  const int left = form->Left;
  input::MouseDown(*form, 20, 10);  // moved wherever it is pressed
  input::MouseMove(*form, 25, 10, vcl::ssLeft);
  input::MouseUp(*form, 25, 10);
  EXPECT_EQ(form->Left, left + 5);

  Load("[Frame]\nSkinWidth=100\nSkinHeight=30\nMiddle=m.bmp\nLeft=l.bmp\nRight=r.bmp\n",
       {{"m.bmp", BmpFile(Solid(2, 30, vcl::clGreen))}, {"l.bmp", BmpFile(Solid(5, 30, gdi::clRed))},
        {"r.bmp", BmpFile(Solid(6, 30, gdi::clBlue))}});
  EXPECT_EQ(form->SkinMode(), ui::smControlbar);
  EXPECT_FALSE(form->SkinAvailable());  // a control bar never counts as available
  // One row more than the SkinHeight of 30.
  EXPECT_EQ(form->Height, 31);
  const gdi::Bitmap& fb = form->Framebuffer();
  // Left covers columns 0 to 4 and Right the last six, 94 to 99; the two-column Middle is repeated
  // between them.
  EXPECT_EQ(fb.GetColor(2, 5), gdi::clRed);
  EXPECT_EQ(fb.GetColor(50, 5), vcl::clGreen);
  EXPECT_EQ(fb.GetColor(96, 5), gdi::clBlue);
}

TEST_F(SkinFormTest, ALoadedFolderSkinAndAMissingPackLeaveWhatIsThere) {
  testing_support::TempDir dir;
  const std::string top = BmpFile(Solid(10, 4, gdi::clRed));
  dir.write("top.bmp", std::vector<uint8_t>(top.begin(), top.end()));
  // The Left bitmap does not exist in the folder, which must not make the load fail.
  dir.write("skin.ini", "[Frame]\nSkinWidth=80\nSkinHeight=30\nTop=top.bmp\nLeft=missing.bmp\n[Object0]\nType=video\n");
  dir.write("MenuList.ini", "[Menu0]\nView\n");
  form = new TSkinForm(nullptr);
  EXPECT_TRUE(form->LoadSkinFromFolder(dir.file("skin.ini")));
  EXPECT_TRUE(form->SkinAvailable());
  EXPECT_EQ(form->Filename(), dir.file("skin.ini"));
  // The section line and the entry below it are both counted.
  EXPECT_EQ(form->MenuList().Count(), 2);
  EXPECT_EQ(ControlNames().size(), 1u);
  // A pack that cannot be opened is reported by the result alone: picture, file name and controls
  // of the loaded skin all stay.
  EXPECT_FALSE(form->LoadSkinFromFile(dir.file("none.skin"), "skin.ini"));
  EXPECT_TRUE(form->SkinAvailable());
  EXPECT_EQ(form->Filename(), dir.file("skin.ini"));
  EXPECT_EQ(ControlNames().size(), 1u);
}

TEST_F(SkinFormTest, AKeyedSkinSnapshot) {
  form = new TSkinForm(nullptr);
  form->SetColor(gdi::clBlack);
  const std::string bytes = skin_test_support::KeyedSkinPack();
  auto pack = ui::TSkinFile::CreateFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "keyed.skin");
  form->LoadSkinFromPack(*pack, "keyed.skin", "skin.ini");
  form->SetSkinningActive(true);
  // A label starts with empty text after loading, so the text for the snapshot is set here.
  dynamic_cast<ui::TVxScrollingText*>(form->FindComponent("Object1"))->SetText("KEYED");
  form->Show();
  // Lets waiting messages be handled before the picture is compared.
  win::ProcessMessages();
  ASSERT_NE(form->WindowRegion(), nullptr);
  EXPECT_FALSE(form->WindowRegion()->Contains(0, 0));
  EXPECT_FALSE(form->WindowRegion()->Contains(29, 0));  // a notch of the top edge (tiles from x = 0)
  EXPECT_TRUE(form->WindowRegion()->Contains(29, 3));
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(),
                                               std::string(UI_SOURCE_DIR) + "/skin/tests/data/snapshots/keyed_skin_form.png"));
}

}  // namespace
}  // namespace vxskin_test
