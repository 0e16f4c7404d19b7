// The favourites pop-up parented into the main window, once on the headless
// back-end and once in a real window under an X server of its own (SDL
// back-end): the screen shows what the headless framebuffer holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ULog.h"
#include "platform/vcl/backends/Headless.h"
#include "testing/ScopedEnv.h"
#include "testing/Snapshot.h"
#include "testing/TempDir.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UStartup.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

struct TFavouritesShot {
  gdi::Bitmap Picture;  // the pop-up's part of the main window
  int Left = 0, Top = 0;  // its place on the screen
};

// Starts the program's forms, shows three favourites in the main window and
// takes the pop-up's pixels from the window's framebuffer.
TFavouritesShot ShowFavouritesInMain() {
  TFavouritesShot shot;
  ui::CreateProgramForms();
  ui::frmMain->CommandLine.clear();
  ui::frmMain->Show();
  EXPECT_TRUE(ui::frmMain->Activated());
  for (const char* name : {"Eins", "Zwei", "Drei"}) {
    auto ch = std::make_unique<core::TBaseChannel>();
    ch->Name = name;
    ch->Tuning.Frequency = 11000;
    ch->Tuning.SID = uint16_t(500 + core::GlobalChannelList().Count());
    core::TBaseChannel* added = ch.get();
    core::GlobalChannelList().Add(std::move(ch));
    ui::frmFavourites->AddChannel(*added);
  }
  ui::frmFavourites->BuildLogos();
  EXPECT_EQ(ui::frmFavourites->Parent(), ui::frmMain);
  ui::frmMain->ShowFavourites = true;
  ui::frmFavourites->Show();
  // Room for the rows: the window starts as small as its skin allows.
  ui::frmMain->SetBounds(ui::frmMain->Left, ui::frmMain->Top, ui::frmMain->Width, 360);
  ui::frmMain->FormResize();
  win::ProcessMessages();
  const gdi::Bitmap& fb = ui::frmMain->Framebuffer();
  const int fx = ui::frmFavourites->Left, fy = ui::frmFavourites->Top;
  shot.Picture = gdi::Bitmap(ui::frmFavourites->Width, ui::frmFavourites->Height);
  for (int y = 0; y < shot.Picture.Height(); ++y)
    for (int x = 0; x < shot.Picture.Width(); ++x) shot.Picture.SetColor(x, y, fb.GetColor(fx + x, fy + y));
  shot.Left = ui::frmMain->Left + fx;
  shot.Top = ui::frmMain->Top + fy;
  return shot;
}

TEST(FavouritesOnX, TheScreenShowsTheHeadlessPopUp) {
  testing_support::TempDir dir;
  dir.write("prog/.keep", "");
  dir.write("common/.keep", "");
  dir.write("objects/.keep", "");
  testing_support::ScopedEnv user("ORVANTA_USER_APPDATA", dir.file("common")),
      common("ORVANTA_COMMON_APPDATA", dir.file("common")), objects("ORV_NAMED_OBJECTS_DIR", dir.file("objects")),
      world("ORVANTA_SIM_WORLD", std::string(ORVANTA_DEMO_DIR) + "/world.ini");
  TFavouritesShot headless;
  {
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    ui::TProgramUnits units(dir.file("prog") + "/", SimulatedMachine());
    headless = ShowFavouritesInMain();
    ui::DestroyProgramForms();
  }
  vcl::SetBackend(nullptr);
  core::FreeLog();
  ASSERT_GT(headless.Picture.Height(), 27);
  EXPECT_TRUE(testing_support::MatchesSnapshot(headless.Picture,
                                               std::string(SHELL_TEST_DATA) + "/snapshots/favourites_in_main.png"));
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  {
    ui::TProgramUnits units(dir.file("prog") + "/", SimulatedMachine());
    const TFavouritesShot real = ShowFavouritesInMain();
    EXPECT_TRUE(real.Picture == headless.Picture);
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(real.Left, real.Top, headless.Picture) == 0; }))
        << x.Differences(real.Left, real.Top, headless.Picture) << " pixels differ";
    ui::DestroyProgramForms();
  }
  core::FreeLog();
}

}  // namespace
