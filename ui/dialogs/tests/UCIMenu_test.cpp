/*
 * Drives the CAM menu dialog without a screen, through a scripted CI module, and checks the lines
 * it shows and the calls it makes back. An MMI object goes in through the module, whose OnMMI
 * event passes it to the form's CamEvent; the buttons then leave their trace as text in
 * module->calls. A modal dialog blocks the code that opens it, so steps meant for the open dialog
 * are queued with WhileShown before ShowModal or Deliver runs.
 */
#include "ui/dialogs/UCIMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/UDvbMessages.h"
#include "ui/dialogs/tests/CIMenuScene.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/forms/Timer.h"
#include "platform/win/Messages.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"

namespace {

using hardware::TMMIObject;
namespace input = vcl::input;

using ui::test::TScriptedCIModule;

TMMIObject MenuOf(int32_t kind, std::vector<std::string> items, int32_t count = -1) {
  TMMIObject o = ui::test::CamMenuOf(kind, items);
  if (count >= 0) o.ItemCount = count;
  return o;
}

TMMIObject EnquiryOf(const std::string& text, int32_t length) {
  TMMIObject o;
  o.Kind = hardware::mkEnquiry;
  hardware::SetFieldText(o.EnquiryText, text);
  o.AnswerLength = length;
  return o;
}

// The main window's side: counts the requests to show the dialog.
class TMainStub : public vcl::TForm {
public:
  using vcl::TForm::TForm;
  void WndProc(win::TMessage& msg) override {
    if (msg.Msg == core::WM_DVBNOTIFY && msg.WParam == core::DVBN_SHOW_CAM_MENU) ++showRequests;
    vcl::TForm::WndProc(msg);
  }
  int showRequests = 0;
};

class CIMenuDialog : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    module = hardware::MakeCIModule<TScriptedCIModule>(device);
    main = std::make_unique<TMainStub>(nullptr);
    form = std::make_unique<ui::TfrmCIMenu>(nullptr);
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    // Reads attached on each call, so a test can take the tuner away while the form lives on.
    form->Host.CIModule = [this]() -> hardware::TDVBCIModule* { return attached ? module.get() : nullptr; };
    form->Host.ShowInfoText = [this](const std::string& t, int ms) { info.push_back(t + " @" + std::to_string(ms)); };
    form->Host.MainWindow = [this] { return main->Handle(); };
    module->OnMMI = [this](hardware::TDVBCIModule& m) { form->CamEvent(m); };
    timer = main->Create<vcl::TTimer>();
    timer->SetInterval(10);
    timer->SetEnabled(false);
  }
  void TearDown() override {
    // The form goes first, while the module and main window that its Host callbacks reach still
    // exist.
    form.reset();
    module.reset();
    main.reset();
    HeadlessForms::TearDown();
  }
  // Steps run once the modal dialog is up.
  void WhileShown(std::function<void()> steps) {
    // Disabled before the steps run: they may pump messages, and a second tick would start them
    // again inside themselves.
    timer->OnTimer = [this, steps] {
      timer->SetEnabled(false);
      steps();
    };
    timer->SetEnabled(true);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < form->lbMain->Items().Count(); ++i) out.push_back(form->lbMain->Items()[i]);
    return out;
  }
  void ClickLine(int index) {
    // ItemRect counts from the list box's corner, Click from the form's. Centre minus half the
    // size gives that corner: a box 200 wide centred at 150 starts at 50, so an item from 0 to 180
    // is clicked at 50 + 90 = 140.
    const gdi::TRect r = form->lbMain->ItemRect(index);
    const vcl::TPoint c = input::CenterOf(*form->lbMain);
    const int x = c.X - form->lbMain->Width / 2 + (r.Left + r.Right) / 2;
    const int y = c.Y - form->lbMain->Height / 2 + (r.Top + r.Bottom) / 2;
    input::Click(*form, x, y);
  }

  hardware::test::TFakeDevice device;
  std::unique_ptr<TScriptedCIModule> module;
  std::unique_ptr<TMainStub> main;
  std::unique_ptr<ui::TfrmCIMenu> form;
  vcl::TTimer* timer = nullptr;
  std::vector<std::string> info;
  bool attached = true;
};

TEST(CleanMMIText, DropsControlCodesOnly) {
  // $01, $1F, $8C, $8E and $96 to $98 go; $86, $87, $99 and $E9 stay. The literal is split after
  // some escapes so that the A or B behind them isn't read as another hex digit.
  EXPECT_EQ(ui::CleanMMIText("\x01" "A\x1F\x86" "B\x87\x8C\x8E\x96\x97\x98\x99 \x20\xE9"), "A\x86" "B\x87\x99  \xE9");
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  EXPECT_EQ(ui::CleanMMIText(std::string("\0x", 2)), "x");
}

TEST_F(CIMenuDialog, AMenuSkipsEmptyItemsButAnswersWithTheNumbersItShows) {
  WhileShown([&] {
    module->Deliver(MenuOf(hardware::mkMenu, {"One", "", "Three"}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[1] One", "[3] Three"}));
    EXPECT_EQ(form->gbCam->Caption, "Test CAM");
    // Emphasis codes stay (shown as their Windows-1252 signs); $8C goes.
    EXPECT_EQ(form->lblHeader->Caption, "Main \u2020menu\u2021");
    EXPECT_EQ(form->lblSubheader->Caption, "Sub");
    EXPECT_TRUE(form->btnBack->Enabled);
    EXPECT_FALSE(form->btnSend->Enabled);
    // A click on "[3] Three" answers entry 3, not the second line.
    ClickLine(1);
    EXPECT_EQ(form->btnEdit->Text, "3");
    EXPECT_TRUE(form->btnSend->Enabled);
    form->btnSend->Click();
    EXPECT_EQ(form->btnEdit->Text, "");
    EXPECT_FALSE(form->btnBack->Enabled);
    // Typed numbers: 3 is entry 3, 9 is out of range and goes as 0.
    for (const char* typed : {"3", "9", "x"}) {
      form->btnEdit->SetText(typed);
      form->btnSend->Click();
    }
    form->btnBack->Click();
    form->btnMenu->Click();
    form->Button1->Click();
  });
  EXPECT_EQ(form->ShowModal(), vcl::mrCancel);
  // The first menu call comes from opening the dialog. Then one answer per Send: 3 from the click,
  // 3 typed, 0 for the 9 and 0 for the x, which is no number. Back, Menu and Button1 account for
  // the last four.
  EXPECT_EQ(module->calls, (std::vector<std::string>{"menu", "answer 1 3", "answer 1 3", "answer 1 0", "answer 1 0",
                                                     "back 1 0", "close", "menu", "close"}));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(form->Kind(), 0);
  EXPECT_EQ(form->lblHeader->Caption, "");
}

TEST_F(CIMenuDialog, AMenuClaimingMoreItemsThanItsSlotsShowsThirtyTwo) {
  TMMIObject o = MenuOf(hardware::mkMenu, {}, 0);
  for (size_t i = 0; i < hardware::MMIMaxItems; ++i) hardware::SetFieldText(o.Items[i], "Item " + std::to_string(i + 1));
  // Runs past the 32 slots of Items, so the dialog has to stop at the array's end; a typed 40 is
  // then out of range and goes as 0.
  o.ItemCount = 40;
  module->Deliver(o);
  ASSERT_EQ(Lines().size(), hardware::MMIMaxItems);
  EXPECT_EQ(Lines().back(), "[32] Item 32");
  form->btnEdit->SetText("40");
  form->btnSend->Click();
  form->btnEdit->SetText("32");
  form->btnSend->Click();
  EXPECT_EQ(module->calls, (std::vector<std::string>{"answer 1 0", "answer 1 32"}));
}

TEST_F(CIMenuDialog, AListGoesToTheInfoBandJoined) {
  // The second item is empty once cleaned, so it is missing from the lines and from the joined
  // text. List lines carry no numbers, and a typed 1 goes as 0.
  module->Deliver(MenuOf(hardware::mkList, {"Slot 1", "\x01", "Valid to 2030"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Slot 1", "Valid to 2030"}));
  EXPECT_EQ(info, std::vector<std::string>{"Slot 1|Valid to 2030 @7000"});
  form->btnEdit->SetText("1");
  form->btnSend->Click();
  EXPECT_EQ(module->calls, std::vector<std::string>{"answer 2 0"});
  EXPECT_FALSE(form->Visible);
}

TEST_F(CIMenuDialog, AnEnquiryWhileClosedOpensTheDialogAndAnEmptyOKClosesTheMMI) {
  bool shown = false;
  WhileShown([&] {
    shown = form->Visible;
    EXPECT_EQ(Lines(), std::vector<std::string>{"Enter PIN (4 bytes)"});
    EXPECT_FALSE(form->btnSend->Enabled);
    form->btOK->Click();
  });
  // Comes back once the dialog has been closed, because the enquiry opens it from within this
  // call. The main stub opens nothing; it counts the request, which may still be queued until the
  // messages are pumped.
  module->Deliver(EnquiryOf("Enter PIN", 4));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(form->Visible);
  EXPECT_EQ(module->calls, std::vector<std::string>{"close"});
  win::ProcessMessages();
  EXPECT_EQ(main->showRequests, 1);
}

TEST_F(CIMenuDialog, AnAnswerIsCutToItsFieldWithTheTerminator) {
  EXPECT_EQ(form->btnEdit->MaxLength, 255);
  WhileShown([&] {
    form->btnEdit->SetText("1234");
    form->btnSend->Click();
    form->btnEdit->SetText(std::string(300, '7'));
    form->btnSend->Click();
    form->Button1->Click();
  });
  module->Keep(EnquiryOf("PIN", 4));
  form->ShowModal();
  ASSERT_EQ(module->answers.size(), 2u);
  EXPECT_EQ(module->answers[0].Answer, 3);
  EXPECT_EQ(hardware::FieldText(module->answers[0].AnswerText), "1234");
  const auto& longer = module->answers[1].AnswerText;
  // Of the 300 sevens MMITextSize - 1 fit, because the field's last byte is kept for the closing
  // zero.
  EXPECT_EQ(hardware::FieldText(longer).size(), hardware::MMITextSize - 1);
  EXPECT_EQ(longer.back(), 0);
}

TEST_F(CIMenuDialog, RemovingTheCAMClosesTheDialogAndNoTunerLeavesItEmpty) {
  WhileShown([&] {
    module->SetCAMPresent(false);
    module->DoMMIEvent();
  });
  EXPECT_EQ(form->ShowModal(), vcl::mrCancel);
  EXPECT_FALSE(form->Visible);

  // From here Host.CIModule returns null: a menu that still reaches CamEvent adds no line, and the
  // Menu button makes no call.
  attached = false;
  module->calls.clear();
  module->Deliver(MenuOf(hardware::mkMenu, {"One"}));
  form->btnMenu->Click();
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(module->calls.empty());
}

using CIMenuPicture = HeadlessForms;

// CIMenuOnX compares a real window with the same cam_menu.png, so replacing the picture changes
// what that test expects too.
TEST_F(CIMenuPicture, MenuSnapshot) {
  ui::test::CIMenuScene scene;
  scene.ShowMenu();
  win::ProcessMessages();
  EXPECT_TRUE(testing_support::MatchesSnapshot(scene.form->Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/cam_menu.png"));
}

}  // namespace
