// The main window after its first activation in a real window under an X
// server of its own (SDL back-end): inside its shape the screen shows the
// headless snapshot.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ULog.h"
#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UStartup.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

TEST(MainWindowOnX, InsideItsShapeTheScreenShowsTheHeadlessSnapshot) {
  testing_support::TempDir dir;
  dir.write("prog/.keep", "");
  dir.write("common/.keep", "");
  dir.write("objects/.keep", "");
  testing_support::ScopedEnv user("ORVANTA_USER_APPDATA", dir.file("common")),
      common("ORVANTA_COMMON_APPDATA", dir.file("common")), objects("ORV_NAMED_OBJECTS_DIR", dir.file("objects")),
      world("ORVANTA_SIM_WORLD", std::string(ORVANTA_DEMO_DIR) + "/world.ini");
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(SHELL_TEST_DATA) + "/snapshots/main_window_first.png",
                                       gdi::PictureFormat::Png, expected, &error))
      << error;
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  {
    ui::TProgramUnits units(dir.file("prog") + "/", SimulatedMachine());
    ui::CreateProgramForms();
    ui::frmMain->CommandLine.clear();
    ui::frmMain->Show();
    ASSERT_TRUE(ui::frmMain->Activated());
    ASSERT_TRUE(ui::frmMain->Window());
    ASSERT_EQ(expected.Width(), ui::frmMain->Width);
    ASSERT_EQ(expected.Height(), ui::frmMain->Height);
    // The rows the window's shape holds whole (the frame's colour key cuts
    // the corners; outside it the server's background shows).
    const gdi::Region* shape = ui::frmMain->WindowRegion();
    int top = 0, bottom = expected.Height();
    auto whole = [&](int y) {
      for (int xx = 0; xx < expected.Width(); ++xx)
        if (shape && !shape->Contains(xx, y)) return false;
      return true;
    };
    while (top < bottom && !whole(top)) ++top;
    while (bottom > top && !whole(bottom - 1)) --bottom;
    ASSERT_GT(bottom - top, expected.Height() / 2);
    gdi::Bitmap inner(expected.Width(), bottom - top);
    for (int y = top; y < bottom; ++y)
      for (int xx = 0; xx < expected.Width(); ++xx) inner.SetColor(xx, y - top, expected.GetColor(xx, y));
    const int left = ui::frmMain->Left, winTop = ui::frmMain->Top + top;
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(left, winTop, inner) == 0; }))
        << x.Differences(left, winTop, inner) << " pixels differ";
    ui::DestroyProgramForms();
  }
  core::FreeLog();
}
