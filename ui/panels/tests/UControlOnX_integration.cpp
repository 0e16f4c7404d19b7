// The control bar in a real window under an X server of the test's own: the
// screen shows the headless picture.
#include <gtest/gtest.h>

#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/panels/tests/ControlBarScene.h"

namespace {

TEST(ControlBarOnX, TheFullScreenBandOnScreenIsTheHeadlessPicture) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_PANELS_TEST_DATA) + "/controlbar_fullscreen.png",
                                       gdi::PictureFormat::Png, expected, &error))
      << error;
  ui::test::ControlBarScene scene;
  scene.screen->Show();
  win::ProcessMessages();
  const vcl::TForm& s = *scene.screen;
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(s.Left, s.Top, expected) == 0; }))
      << x.Differences(s.Left, s.Top, expected) << " pixels differ";
}

}  // namespace
