// The CAM dialog in a real window under an X server of the test's own: the
// screen shows the headless picture.
#include <gtest/gtest.h>

#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/dialogs/tests/CIMenuScene.h"

namespace {

TEST(CIMenuOnX, TheMenuOnScreenIsTheHeadlessPicture) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_DIALOGS_TEST_DATA) + "/cam_menu.png", gdi::PictureFormat::Png,
                                       expected, &error))
      << error;
  ui::test::CIMenuScene scene;
  scene.ShowMenu();
  win::ProcessMessages();
  const vcl::TForm& f = *scene.form;
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(f.Left, f.Top, expected) == 0; }))
      << x.Differences(f.Left, f.Top, expected) << " pixels differ";
}

}  // namespace
