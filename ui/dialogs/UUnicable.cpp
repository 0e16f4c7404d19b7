// The Unicable dialog.
#include "ui/dialogs/UUnicable.h"

#include <limits>

#include "core/UTranslator.h"
#include "core/uLangConst.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace {

// The edits take digits only; anything else (an empty edit, a pasted word, a
// number too long for 32 bits) counts as 0.
int64_t UnicableEditValue(const vcl::TEdit& edit) {
  // Nine digits give at most 999999999, which fits in 32 bits. The length alone decides, so
  // "0000000950" counts as 0 too.
  const std::string& t = edit.Text;
  if (t.empty() || t.size() > 9) return 0;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Setting the key to 0 drops it. Codes below 32 pass, so control keys such as Backspace keep
// working.
void UnicableDigitsOnly(char32_t& key) {
  if (key >= 32 && (key < '0' || key > '9')) key = 0;
}

}  // namespace

// Creates the controls and handlers first, then translates the form and sets the enabled states,
// which read both check boxes and so need them to exist. The values come later, from
// LoadFromEntry.
TfrmUnicable::TfrmUnicable(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("frmUnicable");
  SetCaption("Unicable Settings");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poOwnerFormCenter;
  SetBounds(0, 0, 320, 200);

  lblDevice = PlaceControl<vcl::TLabel>(this, this, "lblDevice", 12, 12, 290, 16);
  lblDevice->SetCaption("Device");
  cbUseSlot = PlaceControl<vcl::TCheckBox>(this, this, "cbUseSlot", 12, 42, 220, 18);
  cbUseSlot->SetCaption("Use &Unicable Slot (1..8):");
  cbUseSlot->OnClick = [this] { cbUseSlotClick(); };
  edSlot = PlaceControl<vcl::TEdit>(this, this, "edSlot", 240, 40, 40, 21);
  edSlot->MaxLength = 1;
  udSlot = PlaceControl<vcl::TUpDown>(this, this, "udSlot", 280, 40, 16, 21);
  udSlot->Min = 1;
  udSlot->Max = 8;
  udSlot->SetAssociate(edSlot);
  udSlot->SetPosition(1);
  lblFrequency = PlaceControl<vcl::TLabel>(this, this, "lblFrequency", 30, 72, 200, 16);
  lblFrequency->SetCaption("Slot &Frequency (950..2150 MHz):");
  edFrequency = PlaceControl<vcl::TEdit>(this, this, "edFrequency", 240, 68, 56, 21);
  edFrequency->MaxLength = 4;
  cbUsePIN = PlaceControl<vcl::TCheckBox>(this, this, "cbUsePIN", 30, 100, 200, 18);
  cbUsePIN->SetCaption("Use &PIN (0..255):");
  cbUsePIN->OnClick = [this] { cbUsePINClick(); };
  edPIN = PlaceControl<vcl::TEdit>(this, this, "edPIN", 240, 98, 56, 21);
  edPIN->MaxLength = 3;
  for (vcl::TEdit* e : {edSlot, edFrequency, edPIN}) {
    e->OnKeyPress = UnicableDigitsOnly;
    e->Tag = 1;  // values, not texts
  }
  // Shows the device's name once LoadFromEntry has run, so it is marked like the value edits.
  lblDevice->Tag = 1;

  btnOK = PlaceControl<vcl::TButton>(this, this, "btnOK", 140, 138, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->Default = true;
  btnOK->ModalResult = vcl::mrOk;
  btnCancel = PlaceControl<vcl::TButton>(this, this, "btnCancel", 224, 138, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->Cancel = true;
  btnCancel->ModalResult = vcl::mrCancel;
  OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };

  core::TranslateForm(*this);
  UpdateEnabled();
}

// The PIN edit needs both boxes checked. Switching the slot off only disables the PIN box and
// leaves its check mark, so the choice is still there when the slot is switched on again.
void TfrmUnicable::UpdateEnabled() {
  const bool slot = cbUseSlot->Checked;
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{edSlot, udSlot, lblFrequency, edFrequency, cbUsePIN})
    c->SetEnabled(slot);
  edPIN->SetEnabled(slot && cbUsePIN->Checked);
}

// A slot frequency of 0 stands for "no slot used". Slots are stored from 0 and shown from 1, so a
// stored 2 appears as 3.
void TfrmUnicable::LoadFromEntry(const hardware::TDeviceEntry& entry) {
  // Setting the boxes runs their click handlers; the rule runs once more below.
  cbUseSlot->SetChecked(entry.SlotFrequency != 0);
  lblDevice->SetCaption(entry.Name);
  udSlot->SetPosition(entry.Slot + 1);
  edSlot->SetText(std::to_string(entry.Slot + 1));
  edFrequency->SetText(std::to_string(entry.SlotFrequency));
  cbUsePIN->SetChecked(entry.Options.Contains(core::UseUnicablePIN));
  edPIN->SetText(std::to_string(entry.UnicablePIN));
  UpdateEnabled();
}

// Starts from zeros and fills in only what a checked box enables, so text left in a disabled edit
// has no effect.
TUnicableInput TfrmUnicable::ReadInput() const {
  TUnicableInput in;
  if (!cbUseSlot->Checked) return in;
  in.UseSlot = 1;
  // A slot outside 1..256 would wrap into a valid index; it stays refused.
  const int64_t slot = UnicableEditValue(*edSlot);
  // Slot 3 gives index 2; slot 9 gives 8, which InputValid refuses. Without the upper bound, 257
  // would wrap to index 0 and pass as slot 1.
  in.SlotIndex = slot >= 1 && slot <= 256 ? uint8_t(slot - 1) : 255;
  const int64_t freq = UnicableEditValue(*edFrequency);
  in.SlotFrequency = freq <= std::numeric_limits<int32_t>::max() ? int32_t(freq) : 0;
  if (cbUsePIN->Checked) {
    in.UsePIN = 1;
    const int64_t pin = UnicableEditValue(*edPIN);
    // Capped before narrowing: 65536 would wrap to 0 and pass, but as 65535 it is refused by
    // InputValid.
    in.PIN = pin <= 0xFFFF ? uint16_t(pin) : 0xFFFF;
  }
  return in;
}

// With no slot used the other values are not looked at; ReadInput leaves the frequency at 0 then,
// which the range test would refuse.
bool TfrmUnicable::InputValid() const {
  const TUnicableInput in = ReadInput();
  if (in.UseSlot == 0) return true;
  return in.SlotIndex <= 7 && in.SlotFrequency >= 950 && in.SlotFrequency <= 2150 && (!in.UsePIN || in.PIN <= 255);
}

// Keeps a copy of the entry to compare with after writing. With the slot box off, ReadInput gives
// zeros, so the entry's earlier slot, frequency and PIN are cleared and the PIN option is removed.
// Ranges are not checked here; FormCloseQuery does that before the dialog closes with OK.
bool TfrmUnicable::StoreToEntry(hardware::TDeviceEntry& entry) const {
  const TUnicableInput in = ReadInput();
  const hardware::TDeviceEntry before = entry;
  entry.SlotFrequency = in.SlotFrequency;
  entry.Slot = in.SlotIndex;
  if (in.UsePIN)
    entry.Options.Include(core::UseUnicablePIN);
  else
    entry.Options.Exclude(core::UseUnicablePIN);
  entry.UnicablePIN = uint8_t(in.PIN & 0xFF);
  return entry.SlotFrequency != before.SlotFrequency || entry.Slot != before.Slot ||
         entry.Options.Contains(core::UseUnicablePIN) != before.Options.Contains(core::UseUnicablePIN) ||
         entry.UnicablePIN != before.UnicablePIN;
}

// Only OK is held back; Cancel closes whatever the edits contain. After the message the dialog
// stays open with the typed values, ready to be corrected.
void TfrmUnicable::FormCloseQuery(bool& canClose) {
  if (ModalResult != vcl::mrOk || InputValid()) return;
  vcl::MessageBox(core::DialogTexts()[0], Caption, vcl::MB_OK | vcl::MB_ICONERROR);
  canClose = false;
}

}  // namespace ui
