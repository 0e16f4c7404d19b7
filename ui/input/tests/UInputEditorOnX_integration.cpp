// The Input Editor in a real window under an X server of the test's own:
// the screen shows the headless picture.
#include <gtest/gtest.h>

#include "platform/gdi/Picture.h"
#include "platform/win/Messages.h"
#include "testing/TempDir.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/input/tests/InputEditorScene.h"

namespace {

TEST(InputEditorOnX, TheEditorOnScreenIsTheHeadlessPicture) {
  XTEST_SDL_ON_X(on);
  xtest::Xvfb& x = on.Server();
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(std::string(UI_INPUT_TEST_DATA) + "/input_editor.png", gdi::PictureFormat::Png,
                                       expected, &error))
      << error;
  testing_support::TempDir dir;
  ui::test::InputEditorScene scene(dir.file("Database.remote"));
  scene.editor->Show();
  win::ProcessMessages();
  const vcl::TForm& e = *scene.editor;
  EXPECT_TRUE(xtest::PumpUntil([&] { return x.Differences(e.Left, e.Top, expected) == 0; }))
      << x.Differences(e.Left, e.Top, expected) << " pixels differ";
}

}  // namespace
