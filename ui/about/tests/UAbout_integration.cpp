// The about box and the game in real windows under an X server of the
// test's own (SDL back-end): the screen shows the headless pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Messages.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/VersionElf.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/about/UAbout.h"
#include "ui/about/UEasterEgg.h"

namespace ui::test {
namespace {

gdi::Bitmap Reference(const char* name) {
  gdi::Bitmap expected;
  std::string error;
  EXPECT_TRUE(gdi::LoadPictureFromFile(std::string(ABOUT_TEST_DATA) + "/" + name, gdi::PictureFormat::Png, expected,
                                       &error))
      << error;
  return expected;
}

class AboutOnX : public ::testing::Test {
protected:
  AboutOnX() {
    std::filesystem::create_directories(dir.file("prog"));
    core::InitConfigDir(dir.file("prog") + "/");
  }
  ~AboutOnX() override { core::FreeSettings(); }

  testing_support::TempDir dir;
  testing_support::ScopedEnv common{"ORVANTA_COMMON_APPDATA", dir.file("common")};
  testing_support::ScopedEnv user{"ORVANTA_USER_APPDATA", dir.file("user")};
  // The game's clock stands still, so its time text is the snapshot's.
  rtl::VirtualClock clock{46000.0, false};
  rtl::ScopedClock useClock{clock};
};

TEST_F(AboutOnX, TheAboutBoxOnScreenIsTheHeadlessPicture) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  const gdi::Bitmap expected = Reference("about_box.png");
  dir.write("prog/orvanta", testing_support::MakeElf(".orvanta_version", testing_support::VersionRecord(3, 5, 0, 417, 0)));
  TfrmAbout about(nullptr, dir.file("prog/orvanta"));
  about.SetBounds(40, 30, about.Width, about.Height);
  about.Show();
  win::ProcessMessages();
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(about.Left, about.Top, expected) == 0; }))
      << x.Differences(about.Left, about.Top, expected) << " pixels differ";
}

TEST_F(AboutOnX, TheGameOnScreenIsTheHeadlessPicture) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  // The window is taller than the server's 640 x 480 screen: its top part is compared.
  const gdi::Bitmap whole = Reference("easter_egg.png");
  gdi::Bitmap expected(whole.Width(), 460);
  expected.Draw(0, 0, whole);
  TfrmEasterEgg game(nullptr, 7u);
  for (int n = 1; n <= game.Game().TileCount(); ++n)
    if (game.Game().Tile(n).Free) {
      game.Game().Click(n);
      break;
    }
  game.Position = vcl::TPosition::poDesigned;
  game.SetBounds(20, 10, game.Width, game.Height);  // rows 10 to 469 on the screen
  game.Show();
  win::ProcessMessages();
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(game.Left, game.Top, expected) == 0; }))
      << x.Differences(game.Left, game.Top, expected) << " pixels differ";
}

}  // namespace
}  // namespace ui::test
