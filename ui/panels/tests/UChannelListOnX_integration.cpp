// The channel list panel shown in the main window, in a real window under an
// X server of its own (SDL back-end): inside the window's shape the screen
// shows what the window drew.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "platform/win/Messages.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/panels/tests/ChannelListFixture.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UStartup.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

TEST(ChannelListOnX, ThePanelInTheMainWindowShowsOnScreen) {
  ScopedGlobals globals;
  testing_support::TempDir dir;
  dir.write("prog/.keep", "");
  dir.write("common/.keep", "");
  dir.write("objects/.keep", "");
  // Set before the program units are made, so that they find the temporary folders and the
  // simulated world instead of the user's own.
  testing_support::ScopedEnv user("ORVANTA_USER_APPDATA", dir.file("common")),
      common("ORVANTA_COMMON_APPDATA", dir.file("common")), objects("ORV_NAMED_OBJECTS_DIR", dir.file("objects")),
      world("ORVANTA_SIM_WORLD", std::string(ORVANTA_DEMO_DIR) + "/world.ini");
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  {
    // The inner block ends the units' life before the log is freed and while the X server still
    // runs.
    ui::TProgramUnits units(dir.file("prog") + "/", SimulatedMachine());
    ui::CreateProgramForms();
    ui::frmMain->CommandLine.clear();
    ui::frmMain->Show();
    ASSERT_TRUE(ui::frmMain->Activated());
    panels_test::FillDemoList();
    // The list was filled directly, behind the window's back, so the change is announced by hand.
    uNotify::GetNotifier().Notify(uNotify::NotifyKindChannels, -1, -1);
    // Room for the panel below the control bar.
    ui::frmMain->SetBounds(ui::frmMain->Left, ui::frmMain->Top, 640, 420);
    ui::frmMain->actChannelList->Execute();
    ui::TframeDVBChannelList* panel = ui::frmMain->tvChannels;
    ASSERT_TRUE(panel->Visible);
    EXPECT_EQ(panel->ShownCount(), 12);
    EXPECT_EQ(panel->tvChannels->StateImages, ui::frmMain->ilImages);
    win::ProcessMessages();
    const gdi::Bitmap& drawn = ui::frmMain->Framebuffer();
    const gdi::Region* shape = ui::frmMain->WindowRegion();
    int top = 0, bottom = drawn.Height();
    // A row counts as whole when the window's region covers each of its pixels; with no region
    // every row does. The two loops below trim cut rows from the top and bottom, because outside
    // the shape the screen shows whatever lies behind the window.
    auto whole = [&](int y) {
      for (int xx = 0; xx < drawn.Width(); ++xx)
        if (shape && !shape->Contains(xx, y)) return false;
      return true;
    };
    while (top < bottom && !whole(top)) ++top;
    while (bottom > top && !whole(bottom - 1)) --bottom;
    // Guards the comparison: if trimming left few rows or none, matching pixels would prove
    // little.
    ASSERT_GT(bottom - top, drawn.Height() / 2);
    // The right part of the window, where the panel sits.
    const int from = drawn.Width() - panel->Width;
    // Copies only the panel's columns, so the pixel at from, top lands at 0, 0. With a 640 wide
    // picture and a panel of 200, from would be 440.
    gdi::Bitmap inner(panel->Width, bottom - top);
    for (int y = top; y < bottom; ++y)
      for (int xx = 0; xx < panel->Width; ++xx) inner.SetColor(xx, y - top, drawn.GetColor(from + xx, y));
    // The same corner in screen coordinates, where the server's picture is read.
    const int left = ui::frmMain->Left + from, winTop = ui::frmMain->Top + top;
    // The server shows the drawing with a delay, so messages are pumped until no pixel differs; on
    // a timeout the count of differing pixels is printed.
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(left, winTop, inner) == 0; }))
        << x.Differences(left, winTop, inner) << " pixels differ";
    core::GlobalChannelList().Clear();
    ui::DestroyProgramForms();
  }
  core::FreeLog();
}
