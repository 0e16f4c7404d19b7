// The options dialog's Decoder page in a real window under an X server of the
// test's own: the screen shows the headless picture.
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
#include "ui/dialogs/tests/OptionsRendererScene.h"

namespace {

class DecoderPageOnX : public ConfigFixture {
protected:
  ~DecoderPageOnX() override {
    hardware::FreeDVBDevices();
    core::FreeSettings();
    playback::graph::LoadDefaultMediaTypeGroups();
  }
};

TEST_F(DecoderPageOnX, TheDecoderPageOnScreenIsTheHeadlessPicture) {
  Start();
  dir_.write("install/prog/Language/English.lng", "[Dialog]\n");
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  playback::graph::testing::TScriptRegistry reg;
  ui::test::PrepareDecoderScene(reg, core::GetSettings().Ini());
  auto form = std::make_unique<ui::TfrmOptions>(nullptr);
  ui::test::PrepareRendererDecoderForm(*form, form->TabSheet6);
  ui::test::ExpectFormOnScreen(x, std::move(form), "options_decoder.png");
}

}  // namespace
