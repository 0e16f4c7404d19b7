// The guide window in a real window under an X server of the test's own: the
// screen shows the headless picture.
#include <gtest/gtest.h>

#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/panels/tests/EPGFixture.h"

namespace {

class EPGOnX : public ui::test::EPGFixture {};

TEST_F(EPGOnX, TheGuideOnScreenIsTheHeadlessPicture) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_PANELS_TEST_DATA) + "/epg_window.png", gdi::PictureFormat::Png,
                                       expected, &error))
      << error;
  ShowChannel("Eins");
  form->lvEvents->SetItemIndex(0);
  win::ProcessMessages();
  const vcl::TForm& f = *form;
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(f.Left, f.Top, expected) == 0; }))
      << x.Differences(f.Left, f.Top, expected) << " pixels differ";
  form.reset();
}

}  // namespace
