// The recorder window in a real window under an X server of the test's own:
// the screen shows the headless picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/panels/tests/RecorderScene.h"

namespace ui::test {
namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;

class RecorderOnX : public RecorderScene {};

TEST_F(RecorderOnX, TheWindowOnScreenIsTheHeadlessPicture) {
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_PANELS_TEST_DATA) + "/recorder.png", gdi::PictureFormat::Png,
                                       expected, &error))
      << error;
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  ThreeTimers();
  MakeForm().Show();
  form->lstRecorder->SetFocusedNode(nullptr);
  form->lstRecorder->ClearSelection();
  win::ProcessMessages();
  // The window is wider than the test screen (640 x 480): the part on it.
  const vcl::TForm& f = *form;
  ASSERT_EQ(expected.Width(), f.Width);
  const int left = std::max(0, f.Left), top = std::max(0, f.Top);
  const int right = std::min(kScreenWidth, f.Left + f.Width), bottom = std::min(kScreenHeight, f.Top + f.Height);
  ASSERT_GT(right - left, f.Width / 2);
  ASSERT_GT(bottom - top, f.Height / 2);
  gdi::Bitmap shown(right - left, bottom - top);
  for (int y = top; y < bottom; ++y)
    for (int xx = left; xx < right; ++xx) shown.SetColor(xx - left, y - top, expected.GetColor(xx - f.Left, y - f.Top));
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(left, top, shown) == 0; }))
      << x.Differences(left, top, shown) << " pixels differ";
  // The form goes before the back-end it is drawn on.
  form.reset();
  win::ProcessMessages();
}

}  // namespace
}  // namespace ui::test
