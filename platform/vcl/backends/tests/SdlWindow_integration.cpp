// A form in a real window: an X server of its own (Xvfb), the SDL2 back-end,
// a click and typing through the X server (xdotool), and the screen's pixels
// compared with the form's framebuffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/backends/SdlBackend.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"

using xtest::RunProgram;

namespace vcl {
TEST(SdlWindow, ClickAndTypeThroughTheXServerAndShowTheFramebuffer) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  ASSERT_EQ(Backend().Name(), "sdl");
  ASSERT_FALSE(Screen().Monitors().empty());
  EXPECT_EQ(Screen().PrimaryMonitor().Bounds, gdi::Rect(0, 0, 640, 480));
  {
    TForm form(nullptr);
    form.Caption = "Scan channels";
    form.SetFont({gdi::TestFontName, 10, 0, gdi::DEFAULT_CHARSET, clBtnText});
    form.SetBounds(40, 30, 220, 120);
    auto* button = form.Create<TButton>();
    button->SetParent(&form);
    button->SetBounds(20, 20, 80, 25);
    button->Caption = "&Scan";
    auto* edit = form.Create<TEdit>();
    edit->SetParent(&form);
    edit->SetBounds(20, 60, 100, 21);
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    form.Show();
    ASSERT_TRUE(form.Window());
    // The window is up when the screen shows the framebuffer.
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left, form.Top, form.Framebuffer()) == 0; }))
        << x.Differences(form.Left, form.Top, form.Framebuffer()) << " pixels differ before any input";

    const TPoint c = {form.Left + 60, form.Top + 32};
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(c.X), std::to_string(c.Y), "click", "1"}), 0)
        << "xdotool failed";
    EXPECT_TRUE(xtest::PumpUntil([&] { return clicks == 1; }));
    EXPECT_EQ(form.ActiveControl(), button);

    ASSERT_EQ(RunProgram({"xdotool", "key", "Tab"}), 0);
    ASSERT_EQ(RunProgram({"xdotool", "type", "105"}), 0);
    EXPECT_TRUE(xtest::PumpUntil([&] { return edit->Text == "105"; })) << "edit holds \"" << edit->Text << "\"";
    EXPECT_EQ(form.ActiveControl(), edit);

    // The window system resizes the window: the form follows, its anchored edit too.
    edit->Anchors = akLeft | akTop | akRight;
    ASSERT_EQ(RunProgram({"xdotool", "search", "--name", "^Scan channels$", "windowsize", "--sync", "260", "140"}), 0);
    EXPECT_TRUE(xtest::PumpUntil([&] { return form.Width == 260 && form.Height == 140; }))
        << "form is " << form.Width << "x" << form.Height;
    EXPECT_EQ(edit->Width, 140);

    // What the form painted is what the screen shows, pixel for pixel.
    EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(form.Left, form.Top, form.Framebuffer()) == 0; }))
        << x.Differences(form.Left, form.Top, form.Framebuffer()) << " pixels differ";
    EXPECT_GT(x.Differences(form.Left + 1, form.Top, form.Framebuffer()), 0);  // the comparison can fail
  }
}

}  // namespace vcl
