// A shaped, semi-transparent form that stays on top, in a real window under an
// X server of its own: the shape read back through the SHAPE extension is the
// form's region, and a pop-up menu of its own windows is clicked with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/vcl/backends/SdlBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/menus/MenuWindow.h"
#include "testing/xtest/XClient.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"


using namespace vcl;
using xtest::RunProgram;

TEST(SdlShape, ShapedTranslucentTopmostFormAndAPopupMenuClickedThroughTheXServer) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  xtest::XClient d(x.Name());
  ASSERT_TRUE(d.Connected());
  {
    TForm form(nullptr);
    form.Caption = "Shaped";
    form.BorderStyle = TFormBorderStyle::bsNone;
    form.SetBounds(50, 40, 200, 120);
    const gdi::Region shape = gdi::Region::FromRects({gdi::Rect(20, 0, 180, 120), gdi::Rect(0, 20, 200, 100)});
    form.SetWindowRegion(&shape);
    form.SetOpacity(128);
    form.SetTopmost(true);
    auto* menu = form.Create<TPopupMenu>();
    menu->Font = {gdi::TestFontName, 10, 0, gdi::DEFAULT_CHARSET, clBtnText};
    std::string chosen;
    menu->Items()->AddNew("First", [&] { chosen = "first"; });
    menu->Items()->AddNew("Second", [&] { chosen = "second"; });
    form.PopupMenu = menu;
    form.Show();
    ASSERT_TRUE(form.Window());
    const unsigned long w = form.Window()->NativeHandle();
    ASSERT_NE(w, 0u);
    win::ProcessMessages();
    d.Sync();

    EXPECT_EQ(d.ShapeRects(w), shape.Rects());
    const auto opacity = d.Property32(w, "_NET_WM_WINDOW_OPACITY");
    ASSERT_EQ(opacity.size(), 1u);
    EXPECT_NEAR(double(opacity[0] & 0xFFFFFFFFu) / 0xFFFFFFFFu, 128.0 / 255.0, 0.01);  // 32-bit items come sign-extended
    const auto states = d.Property32(w, "_NET_WM_STATE");
    EXPECT_NE(std::find(states.begin(), states.end(), d.Atom("_NET_WM_STATE_ABOVE")), states.end());

    // Right click inside the shape opens the menu there; the second entry is clicked.
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "150", "100", "click", "3"}), 0);
    ASSERT_TRUE(xtest::PumpUntil([&] { return menu->IsOpen(); })) << "no menu";
    TMenuWindow* mw = menu->Windows()[0];
    EXPECT_EQ(mw->Left, 150);
    EXPECT_EQ(mw->Top, 100);
    const gdi::TRect row = mw->RowRect(1);
    ASSERT_TRUE(xtest::PumpUntil([&] { return x.Differences(mw->Left, mw->Top, mw->Framebuffer()) == 0; })) << "menu not shown";
    const int cx = mw->Left + row.Left + 10, cy = mw->Top + row.Top + row.Height() / 2;
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(cx), std::to_string(cy), "click", "1"}), 0);
    EXPECT_TRUE(xtest::PumpUntil([&] { return chosen == "second"; })) << "chosen: \"" << chosen << "\"";
    EXPECT_FALSE(menu->IsOpen());

    form.SetWindowRegion(nullptr);
    d.Sync();
    EXPECT_EQ(d.ShapeRects(w), (std::vector<gdi::TRect>{gdi::Rect(0, 0, 200, 120)}));
  }
}
