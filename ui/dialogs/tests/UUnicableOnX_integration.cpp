// The Unicable dialog in a real window under an X server of the test's own:
// the screen shows the headless picture.
#include <gtest/gtest.h>

#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/dialogs/tests/UnicableScene.h"

namespace {

class UnicableOnX : public ConfigFixture {
protected:
  ~UnicableOnX() override { core::FreeSettings(); }
};

TEST_F(UnicableOnX, TheDialogOnScreenIsTheHeadlessPicture) {
  Start();
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_DIALOGS_TEST_DATA) + "/unicable.png", gdi::PictureFormat::Png,
                                       expected, &error))
      << error;
  auto form = std::make_unique<ui::TfrmUnicable>(nullptr);
  ui::test::PrepareUnicable(*form);
  form->Show();
  win::ProcessMessages();
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form->Left, form->Top, expected) == 0; }))
      << x.Differences(form->Left, form->Top, expected) << " pixels differ";
  form.reset();
  win::ProcessMessages();
}

}  // namespace
