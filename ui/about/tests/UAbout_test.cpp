// The about box: the logo opens the game only while Ctrl and Shift alone are
// held, the version text with its pre-release mark, the hidden Support
// button, the credit line and the picture.
#include "ui/about/UAbout.h"

#include <gtest/gtest.h>

#include "hardware/tuner/UDVBDevice.h"
#include "platform/vcl/forms/Timer.h"
#include "testing/Snapshot.h"
#include "ui/about/UEasterEgg.h"
#include "ui/about/tests/AboutFixture.h"

namespace ui::test {
namespace {

using vcl::input::KeyDown;
using vcl::input::KeyUp;

class AboutBox : public AboutForms {
protected:
  void SetUp() override {
    AboutForms::SetUp();
    about = std::make_unique<TfrmAbout>(nullptr, ProgramFile(3, 5, 0, 417, 0));
    about->Show();
    // The responder: a game that comes up is noted and closed again.
    responder = std::make_unique<vcl::TTimer>(nullptr);
    responder->SetInterval(50);
    // The cast gives null when the active form is not the game, so such ticks do nothing. The
    // count is a second witness beside the box's own GamesShown().
    responder->OnTimer = [this] {
      if (auto* game = dynamic_cast<TfrmEasterEgg*>(vcl::Screen().ActiveForm())) {
        ++gamesSeen;
        game->Close();
      }
    };
  }
  void TearDown() override {
    // The timer's callback uses this fixture, so it goes first; the box follows while the shell
    // and settings of the base fixture still exist.
    responder.reset();
    about.reset();
    AboutForms::TearDown();
  }

  std::unique_ptr<TfrmAbout> about;
  std::unique_ptr<vcl::TTimer> responder;
  int gamesSeen = 0;
};

// Every case runs on the same box, so each one must leave the keys as it found them.
TEST_F(AboutBox, TheLogoOpensTheGameOnlyWithCtrlAndShiftAloneHeld) {
  struct Case {
    const char* name;
    std::vector<win::WORD> down, up;  // pressed in order, then released in order before the click
    bool opens;
  } cases[] = {
      {"ctrl+shift", {win::VK_CONTROL, win::VK_SHIFT}, {}, true},
      {"shift+ctrl", {win::VK_SHIFT, win::VK_CONTROL}, {}, true},
      {"ctrl+shift+alt", {win::VK_CONTROL, win::VK_SHIFT, win::VK_MENU}, {}, false},
      {"ctrl only", {win::VK_CONTROL}, {}, false},
      {"shift released", {win::VK_CONTROL, win::VK_SHIFT}, {win::VK_SHIFT}, false},
      {"ctrl released", {win::VK_CONTROL, win::VK_SHIFT}, {win::VK_CONTROL}, false},
      {"nothing held", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gamesSeen = 0;
    // The box's counter runs on from case to case, so only the difference belongs to this click.
    const int before = about->GamesShown();
    for (win::WORD k : c.down) KeyDown(*about, k);
    for (win::WORD k : c.up) KeyUp(*about, k);
    vcl::input::Click(*about->Image1);
    EXPECT_EQ(about->GamesShown() - before, c.opens ? 1 : 0);
    EXPECT_EQ(gamesSeen, c.opens ? 1 : 0);
    // All three keys are released, even those never pressed, so the next case starts with nothing
    // held; the check below confirms it.
    for (win::WORD k : {win::VK_CONTROL, win::VK_SHIFT, win::VK_MENU}) KeyUp(*about, k);
    EXPECT_FALSE(about->CtrlShift());
  }
  // The game is the about box's own and gone once closed.
  EXPECT_EQ(about->FindComponent("frmEasterEgg"), nullptr);
}

// The flags value 2 brings the "(beta)" mark and 0 brings none. A program file that does not exist
// shows -1 in place of the version.
TEST_F(AboutBox, VersionTextCarriesTheBuildAndThePreReleaseMark) {
  EXPECT_EQ(about->lblAppname->Caption, "Orvanta 3.5.0.417");
  TfrmAbout beta(nullptr, ProgramFile(3, 6, 1, 9, 2));
  EXPECT_EQ(beta.lblAppname->Caption, "Orvanta 3.6.1.9 (beta)");
  TfrmAbout missing(nullptr, dir.file("prog/none"));
  EXPECT_EQ(missing.lblAppname->Caption, "Orvanta -1");
}

TEST_F(AboutBox, TheSupportButtonIsNeverVisibleAndOkTakesItsPlace) {
  EXPECT_FALSE(about->btnSupport->Visible);
  EXPECT_FALSE(about->btnSupport->Showing());
  EXPECT_EQ(about->Button1->Left, about->btnSupport->Left);
  // Showing the box a second time must not bring the button back.
  about->Hide();
  about->Show();
  EXPECT_FALSE(about->btnSupport->Showing());
  EXPECT_TRUE(about->Button1->Showing());
  EXPECT_EQ(about->Button1->ModalResult, vcl::mrOk);
  EXPECT_TRUE(about->KeyPreview);
}

TEST_F(AboutBox, TheCreditLineOpensTheConfiguredPageAndLightsUpUnderThePointer) {
  vcl::input::Click(*about->Label5);
  ASSERT_EQ(shell->Requests.size(), 1u);
  EXPECT_EQ(shell->Requests[0].Kind, "open");
  EXPECT_EQ(shell->Requests[0].Target, kDefaultCreditURL);
  // The box is not rebuilt after this write, so the second click proves that the address is read
  // from the settings at the time of the click.
  core::GetSettings().WriteString(kAboutSection, "CreditURL", "https://example.net/orvanta");
  vcl::input::Click(*about->Label5);
  ASSERT_EQ(shell->Requests.size(), 2u);
  EXPECT_EQ(shell->Requests[1].Target, "https://example.net/orvanta");

  about->Label5MouseEnter();
  EXPECT_EQ(about->Label5->Font.Color, gdi::clBlue);
  EXPECT_EQ(about->Label5->Font.Style, gdi::fsUnderline);
  about->Label5MouseLeave();
  EXPECT_EQ(about->Label5->Font.Color, gdi::clBlack);
  EXPECT_EQ(about->Label5->Font.Style, 0);
}

TEST_F(AboutBox, TheSupportHandlerMailsTheReportWithoutRecipient) {
  // Nothing in the box reaches it; called directly it composes the mail.
  about->btnSupportClick();
  ASSERT_EQ(shell->Requests.size(), 1u);
  EXPECT_EQ(shell->Requests[0].Kind, "mail");
  EXPECT_EQ(shell->Requests[0].Mail.Subject, "Orvanta Support");
  EXPECT_EQ(shell->Requests[0].Mail.To, "");
  EXPECT_TRUE(shell->Requests[0].Mail.Attachments.empty());
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // beginning of the report without fixing the machine-dependent rest.
  EXPECT_EQ(shell->Requests[0].Mail.Body.rfind("General\r\n Version Number: ", 0), 0u);
  // The report lists the tuners, so the device registry is emptied before the next test.
  hardware::FreeDVBDevices();
}

TEST_F(AboutBox, ClosingRestoresTheScreenCursor) {
  // A cursor other than the default is set first; otherwise the check would pass even if closing
  // did nothing.
  vcl::Screen().SetCursor(vcl::TCursor::crHourGlass);
  about->Close();
  EXPECT_EQ(vcl::Screen().Cursor(), vcl::TCursor::crDefault);
}

// The picture includes the version caption, so it depends on the numbers given in SetUp. The
// integration test compares the real window with the same file and writes the same version; a
// change of layout or version affects both.
TEST_F(AboutBox, PictureMatchesTheReference) {
  EXPECT_TRUE(testing_support::MatchesSnapshot(about->Framebuffer(), std::string(ABOUT_TEST_DATA) + "/about_box.png"));
}

}  // namespace
}  // namespace ui::test
