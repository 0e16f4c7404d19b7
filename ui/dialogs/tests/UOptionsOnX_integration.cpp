// The options dialog in a real window under an X server of the test's own:
// the screen shows the headless picture of the General page.
#include <gtest/gtest.h>

#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "ui/dialogs/tests/FormOnX.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/dialogs/tests/OptionsScene.h"

namespace {

class OptionsOnX : public ConfigFixture {
protected:
  ~OptionsOnX() override {
    hardware::FreeDVBDevices();
    core::FreeSettings();
  }
};

TEST_F(OptionsOnX, TheGeneralPageOnScreenIsTheHeadlessPicture) {
  Start();
  dir_.write("install/prog/Language/English.lng", "[Dialog]\n");  // the language the picture shows
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  auto form = std::make_unique<ui::TfrmOptions>(nullptr);
  ui::test::PrepareGeneralPage(*form);
  ui::test::ExpectFormOnScreen(x, std::move(form), "options_general.png");
}

}  // namespace
