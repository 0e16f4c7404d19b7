// The Unicable dialog in a real window under an X server of the test's own:
// the screen shows the headless picture.
#include <gtest/gtest.h>

#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "ui/dialogs/tests/FormOnX.h"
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
  auto form = std::make_unique<ui::TfrmUnicable>(nullptr);
  ui::test::PrepareUnicable(*form);
  ui::test::ExpectFormOnScreen(x, std::move(form), "unicable.png");
}

}  // namespace
