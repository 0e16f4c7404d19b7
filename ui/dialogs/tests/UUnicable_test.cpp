/*
 * Tests the dialog for a tuner's slot, frequency and PIN against a headless backend, with message
 * boxes recorded instead of shown. Values go in through Enter or a device entry and come out
 * through InputValid, ReadInput or StoreToEntry. Keyboard tests send keys to the form itself, and
 * the modal one posts them before the loop starts.
 */
#include "ui/dialogs/UUnicable.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/forms/Input.h"
#include "testing/Snapshot.h"
#include "ui/dialogs/tests/UnicableScene.h"

namespace {

namespace input = vcl::input;

class UnicableDialog : public ConfigFixture {
protected:
  UnicableDialog() {
    Start();
    // Backend and dialogs have to be in place before the form is created. The raw dialogs pointer
    // is kept because ownership moves to the VCL layer, and it is valid until the destructor
    // clears the dialogs.
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    auto d = std::make_unique<vcl::THeadlessDialogs>();
    dialogs = d.get();
    vcl::SetDialogs(std::move(d));
    form = std::make_unique<ui::TfrmUnicable>(nullptr);
  }
  ~UnicableDialog() override {
    // The form is destroyed while its backend still exists, and messages left over are handled
    // before that backend goes.
    form.reset();
    win::ProcessMessages();
    vcl::SetDialogs(nullptr);
    vcl::SetBackend(nullptr);
    core::FreeSettings();
  }
  // The controls as a user leaves them: slot, frequency and PIN texts.
  void Enter(bool useSlot, const std::string& slot, const std::string& freq, bool usePin, const std::string& pin) {
    form->cbUseSlot->SetChecked(useSlot);
    form->edSlot->SetText(slot);
    form->edFrequency->SetText(freq);
    form->cbUsePIN->SetChecked(usePin);
    form->edPIN->SetText(pin);
  }

  // The clock is declared before useClock, which refers to it, and both are in place before the
  // constructor body builds the form.
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock useClock{clock};
  vcl::THeadlessDialogs* dialogs = nullptr;
  std::unique_ptr<ui::TfrmUnicable> form;
};

// Accepted are slots 1 to 8, frequencies 950 to 2150 and, if its box is checked, PINs up to 255.
// The rows stand on both sides of these limits.
TEST_F(UnicableDialog, InputValidRefusesWhatNoSwitchCanTake) {
  struct Row {
    bool useSlot;
    const char *slot, *freq;
    bool usePin;
    const char* pin;
    bool valid;
  } const rows[] = {
      {true, "1", "1210", false, "", true},
      {true, "0", "1210", false, "", false},  // slot 0: index 255
      {true, "8", "1210", false, "", true},
      {true, "9", "1210", false, "", false},
      {true, "1", "949", false, "", false},
      {true, "1", "950", false, "", true},
      {true, "1", "2150", false, "", true},
      {true, "1", "2151", false, "", false},
      {true, "1", "", false, "", false},  // empty counts as 0
      {true, "1", "12x", false, "", false},
      {true, "1", "1210", true, "255", true},
      {true, "1", "1210", true, "256", false},
      {true, "1", "1210", false, "256", true},  // the PIN edit is ignored without its box
      {true, "", "1210", false, "", false},
      {true, "257", "1210", false, "", false},  // would wrap into slot 1
      {true, "1", "99999999999", false, "", false},
      {false, "0", "", true, "999", true},  // no slot: nothing to check
  };
  for (const Row& r : rows) {
    Enter(r.useSlot, r.slot, r.freq, r.usePin, r.pin);
    EXPECT_EQ(form->InputValid(), r.valid) << r.slot << " " << r.freq << " " << r.usePin << " " << r.pin;
  }
  Enter(true, "0", "1210", false, "7");
  // Slots are entered from 1 and kept from 0, so "0" becomes 0 - 1, which wraps to 255. The PIN
  // reads as 0 because its box is not checked.
  EXPECT_EQ(form->ReadInput().SlotIndex, 255);
  EXPECT_EQ(form->ReadInput().PIN, 0);
  Enter(false, "3", "1210", true, "7");
  const ui::TUnicableInput none = form->ReadInput();
  // With the slot box clear, none of the entered texts gets through. The sum lets one check cover
  // the five fields.
  EXPECT_EQ(none.UseSlot + none.SlotIndex + none.SlotFrequency + none.UsePIN + none.PIN, 0);
}

TEST_F(UnicableDialog, LoadingEnablesByTheBoxesAndStoringWritesTheFourValues) {
  hardware::TDeviceEntry e{};
  e.Name = "Tuner A";
  // A frequency of 0 means that the entry uses no slot, so the box stays clear and the other
  // controls are disabled although a slot and a PIN are stored.
  e.SlotFrequency = 0;
  e.Slot = 5;
  e.UnicablePIN = 9;
  e.Options.Include(core::UseUnicablePIN);
  form->LoadFromEntry(e);
  EXPECT_EQ(form->lblDevice->Caption, "Tuner A");
  EXPECT_FALSE(form->cbUseSlot->Checked);
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{form->edSlot, form->udSlot, form->lblFrequency,
                                                                 form->edFrequency, form->cbUsePIN, form->edPIN})
    EXPECT_FALSE(c->Enabled) << c->Name();

  form->cbUseSlot->SetChecked(true);  // the box's click runs the rule
  EXPECT_TRUE(form->edFrequency->Enabled);
  // The PIN box was already set from the entry's option while disabled, so enabling it brings the
  // PIN edit along.
  EXPECT_TRUE(form->cbUsePIN->Checked);
  EXPECT_TRUE(form->edPIN->Enabled);
  form->cbUsePIN->SetChecked(false);
  EXPECT_FALSE(form->edPIN->Enabled);

  e.SlotFrequency = 1420;
  form->LoadFromEntry(e);
  // The entry counts slots from 0 and the edit from 1, so 5 is shown as 6.
  EXPECT_EQ(form->edSlot->Text, "6");
  EXPECT_EQ(form->edFrequency->Text, "1420");
  EXPECT_EQ(form->edPIN->Text, "9");
  EXPECT_TRUE(form->edPIN->Enabled);
  // A copy, so that e stays as loaded for the next step. False means that storing changed nothing.
  hardware::TDeviceEntry same = e;
  EXPECT_FALSE(form->StoreToEntry(same));

  // Unchecking the slot box makes the entry no Unicable tuner.
  form->cbUseSlot->SetChecked(false);
  // Frequency, slot, PIN and the PIN option are all cleared, while the device's name is left
  // alone.
  EXPECT_TRUE(form->StoreToEntry(e));
  EXPECT_EQ(e.SlotFrequency, 0);
  EXPECT_EQ(e.Slot, 0);
  EXPECT_EQ(e.UnicablePIN, 0);
  EXPECT_FALSE(e.Options.Contains(core::UseUnicablePIN));
  EXPECT_EQ(e.Name, "Tuner A");
}

TEST_F(UnicableDialog, TheEditsTakeDigitsOnly) {
  // The edits are disabled until this box is checked, and a disabled edit would not take the
  // focus.
  form->cbUseSlot->SetChecked(true);
  form->Show();
  form->edFrequency->SetText("");
  form->edFrequency->SetFocus();
  // The letter, the minus and the dot are dropped, which leaves 12345. The limit of four
  // characters then drops the 5.
  input::Type(*form, "1a2-3.45");
  EXPECT_EQ(form->edFrequency->Text, "1234");  // four characters at most
  form->edSlot->SetText("");
  form->edSlot->SetFocus();
  input::Type(*form, "x7");
  EXPECT_EQ(form->edSlot->Text, "7");
}

TEST_F(UnicableDialog, AnInvalidOKShowsTheErrorBoxAndStaysOpen) {
  Enter(true, "1", "949", false, "");
  // Enter presses OK (refused with the box), Escape then cancels.
  win::PostMessage(form->Handle(), win::WM_KEYDOWN, win::VK_RETURN);
  // Both keys are queued before ShowModal, which does not return until the form closes. Had the
  // first one closed the form, the result would be mrOk.
  win::PostMessage(form->Handle(), win::WM_KEYDOWN, win::VK_ESCAPE);
  EXPECT_EQ(form->ShowModal(), vcl::mrCancel);
  ASSERT_EQ(dialogs->Requests.size(), 1u);
  EXPECT_EQ(dialogs->Requests[0].Kind, "message");
  EXPECT_EQ(dialogs->Requests[0].Text, "Insufficient input!");
  EXPECT_EQ(dialogs->Requests[0].Caption, "Unicable Settings");
  EXPECT_EQ(dialogs->Requests[0].Flags & vcl::MB_ICONERROR, vcl::MB_ICONERROR);

  // The lowest frequency allowed. This time Enter closes the form, and the request count of 1
  // shows that no second box came up.
  form->edFrequency->SetText("950");
  win::PostMessage(form->Handle(), win::WM_KEYDOWN, win::VK_RETURN);
  EXPECT_EQ(form->ShowModal(), vcl::mrOk);
  EXPECT_EQ(dialogs->Requests.size(), 1u);
}

TEST_F(UnicableDialog, Picture) {
  ui::test::PrepareUnicable(*form);
  form->Show();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/unicable.png"));
}

}  // namespace
