// The control bar in the main window: a bottom band that shows only in full
// screen while the mouse is near the bottom.
#include <gtest/gtest.h>

#include "platform/vcl/forms/Input.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

using ui::frmMain;

class ControlBarInMainWindow : public ShellFixture {};

TEST_F(ControlBarInMainWindow, ShowsInFullScreenOnlyNearTheBottom) {
  Start();
  frmMain->Show();
  win::ProcessMessages();
  vcl::TControl* bar = ui::frmControl;
  ASSERT_EQ(bar->Parent(), frmMain);
  EXPECT_FALSE(bar->Visible);
  const gdi::TRect r = frmMain->GetClientRect();
  EXPECT_GT(bar->Height, 0);
  EXPECT_EQ(bar->Top, r.Bottom - bar->Height);
  EXPECT_EQ(bar->Width, r.Width());

  const int x = r.Left + r.Width() / 2;
  vcl::input::MouseMove(*frmMain, x, r.Bottom - 5);
  EXPECT_FALSE(bar->Visible);  // windowed

  frmMain->SetFullScreen(true);
  frmMain->FormResize();
  const gdi::TRect f = frmMain->GetClientRect();
  ASSERT_GT(f.Height(), bar->Height);
  EXPECT_EQ(bar->Top, f.Bottom - bar->Height);
  vcl::input::MouseMove(*frmMain, x, f.Top + 10);
  EXPECT_FALSE(bar->Visible);
  vcl::input::MouseMove(*frmMain, x, f.Bottom - 5);
  EXPECT_TRUE(bar->Visible);
  // Moving up out of the band over the picture hides it again.
  vcl::input::MouseMove(*frmMain, x, f.Bottom - bar->Height - 5);
  EXPECT_FALSE(bar->Visible);
}

}  // namespace
