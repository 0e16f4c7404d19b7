// A skinned form with a colour-keyed frame in a real window under an X server
// of its own (SDL back-end): the shape the server holds is the frame region,
// and the window's pixels inside it are the headless snapshot's.
#include <gtest/gtest.h>

#include "platform/gdi/Picture.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/XClient.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/skin/USkinScroller.h"
#include "ui/skin/UVxSkin.h"
#include "ui/skin/tests/KeyedSkinPack.h"

TEST(SkinFormOnX, TheServersShapeIsTheFrameRegionAndThePixelsAreTheHeadlessOnes) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  xtest::XClient d(x.Name());
  ASSERT_TRUE(d.Connected());
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_SOURCE_DIR) + "/skin/tests/data/snapshots/keyed_skin_form.png",
                                       gdi::PictureFormat::Png, expected, &error))
      << error;
  {
    ui::TSkinForm form(nullptr);
    form.SetColor(gdi::clBlack);
    const std::string bytes = skin_test_support::KeyedSkinPack();
    auto pack = ui::TSkinFile::CreateFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "keyed.skin");
    form.LoadSkinFromPack(*pack, "keyed.skin", "skin.ini");
    form.SetSkinningActive(true);
    dynamic_cast<ui::TVxScrollingText*>(form.FindComponent("Object1"))->SetText("KEYED");
    form.SetBounds(60, 50, form.Width, form.Height);
    form.Show();
    ASSERT_TRUE(form.Window());
    const unsigned long w = form.Window()->NativeHandle();
    ASSERT_NE(w, 0u);
    win::ProcessMessages();
    d.Sync();
    ASSERT_NE(form.WindowRegion(), nullptr);
    EXPECT_EQ(d.ShapeRects(w), form.BuildFrameRegion(form.Width, form.Height).Rects());
    // Below the cut rows the window is whole: the screen shows the snapshot there.
    const int cut = skin_test_support::kKeyedSkinCutRows;
    gdi::Bitmap inner(expected.Width(), expected.Height() - cut);
    for (int y = 0; y < inner.Height(); ++y)
      for (int xx = 0; xx < inner.Width(); ++xx) inner.SetColor(xx, y, expected.GetColor(xx, y + cut));
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left, form.Top + cut, inner) == 0; }))
        << x.Differences(form.Left, form.Top + cut, inner) << " pixels differ";
  }
}
