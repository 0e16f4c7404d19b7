// The mouse through an X server of the test's own (SDL back-end): a double
// click on the picture puts the main window into full screen on the screen
// it is on, and a second one brings the old bounds back.
#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/forms/Forms.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/tests/MainWindowFixture.h"

namespace {

using xtest::RunProgram;

class MainMouseOnX : public MainWindowFixture {};

TEST_F(MainMouseOnX, DoubleClickIntoFullScreenAndBack) {
  XTEST_SDL_ON_X(on);
  Open();
  main->Show();
  main->SetBounds(40, 30, 400, 300);
  ASSERT_TRUE(main->Window());
  ASSERT_TRUE(xtest::PumpUntil([&] {
    return RunProgram({"xdotool", "search", "--sync", "--name", main->Caption, "windowfocus", "--sync"}) == 0;
  }));
  const gdi::TRect windowed = main->BoundsRect();
  auto doubleClickOnThePicture = [&] {
    const gdi::TRect b = main->BoundsRect();
    const int x = b.Left + main->pnlVideo->Left + main->pnlVideo->Width / 2;
    const int y = b.Top + main->pnlVideo->Top + main->pnlVideo->Height / 2;
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}), 0);
    ASSERT_EQ(RunProgram({"xdotool", "click", "--repeat", "2", "--delay", "50", "1"}), 0);
  };
  doubleClickOnThePicture();
  EXPECT_TRUE(xtest::PumpUntil([&] { return main->FullScreen; }));
  EXPECT_EQ(main->BoundsRect(), vcl::Screen().MonitorFromRect(windowed).Bounds);
  EXPECT_FALSE(main->SkinningActive());
  doubleClickOnThePicture();
  EXPECT_TRUE(xtest::PumpUntil([&] { return !main->FullScreen; }));
  EXPECT_EQ(main->BoundsRect(), windowed);
  EXPECT_TRUE(main->SkinningActive());
  // The window goes while its X server is still there.
  ui::DestroyProgramForms();
  main = nullptr;
}

TEST_F(MainMouseOnX, RightClickOpensThePopupMenuAsItIsDrawn) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  Open();
  main->Show();
  main->SetBounds(40, 30, 400, 300);
  ASSERT_TRUE(xtest::PumpUntil([&] {
    return RunProgram({"xdotool", "search", "--sync", "--name", main->Caption, "windowfocus", "--sync"}) == 0;
  }));
  const gdi::TRect b = main->BoundsRect();
  const int px = b.Left + main->pnlVideo->Left + 20, py = b.Top + main->pnlVideo->Top + 20;
  ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)}), 0);
  ASSERT_EQ(RunProgram({"xdotool", "click", "3"}), 0);
  ASSERT_TRUE(xtest::PumpUntil([&] { return vcl::Screen().OpenMenu() != nullptr; }));
  vcl::TCustomForm* menu = vcl::Screen().OpenMenu();
  // The screen shows the menu window as it drew itself, where it stands.
  const gdi::Bitmap drawn = menu->Framebuffer();
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(menu->Left, menu->Top, drawn) == 0; }))
      << x.Differences(menu->Left, menu->Top, drawn) << " pixels differ";
  vcl::Screen().CloseMenus();
  ui::DestroyProgramForms();
  main = nullptr;
}

}  // namespace
