// Keys typed through an X server of the test's own (SDL back-end) reach the
// main window's actions: Up and Down switch channels and show the OSD with
// the new channel's name, M mutes.
#include <gtest/gtest.h>

#include <string>

#include "playback/scene/UOSD.h"
#include "testing/xtest/PumpUntil.h"
#include "testing/xtest/SdlOnX.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/tests/MainWindowFixture.h"

namespace {

using xtest::RunProgram;

class MainKeysOnX : public MainWindowFixture {};

TEST_F(MainKeysOnX, UpDownAndMuteFromTheKeyboard) {
  XTEST_SDL_ON_X(on);
  Open();
  main->Show();
  ASSERT_TRUE(main->Window());
  ASSERT_TRUE(main->PlayChannel(Ch(0), true));
  ASSERT_TRUE(xtest::PumpUntil([&] {
    return RunProgram({"xdotool", "search", "--sync", "--name", main->Caption, "windowfocus", "--sync"}) == 0;
  }));
  playback::GetOSD()->SetVisible(false);
  ASSERT_EQ(RunProgram({"xdotool", "key", "Up"}), 0);
  EXPECT_TRUE(xtest::PumpUntil([&] { return main->Channel() && main->Channel()->Name == "Zwei"; }));
  EXPECT_TRUE(playback::GetOSD()->Visible());
  ASSERT_EQ(RunProgram({"xdotool", "key", "Down"}), 0);
  EXPECT_TRUE(xtest::PumpUntil([&] { return main->Channel() && main->Channel()->Name == "Eins"; }));
  ASSERT_EQ(main->VolumeBeforeMute, -1.0);
  ASSERT_EQ(RunProgram({"xdotool", "key", "m"}), 0);
  EXPECT_TRUE(xtest::PumpUntil([&] { return main->VolumeBeforeMute != -1.0; }));
  // The window goes while its X server is still there.
  main->StopVideo(true);
  playback::GetOSD()->SetVisible(false);
  ui::DestroyProgramForms();
  main = nullptr;
}

}  // namespace
