// The media-type selection dialog.
#include "ui/dialogs/USelectMediatype.h"

#include <memory>

#include "platform/com/Guid.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

// Lets the user pick a name from a table or type a text, and hands that text back. SelectMediaType
// creates the form for one modal run, has Fill load the combo box and reads the box after OK; the
// form is freed on return. The buttons close the dialog through their modal results, so they need
// no click handlers.
TFIMediaType::TFIMediaType(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("FIMediaType");
  SetCaption("Select Media Type");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poScreenCenter;
  SetFont({"Tahoma", 11, 0, gdi::EASTEUROPE_CHARSET, vcl::clBtnText});
  SetBounds(0, 0, 339, 81);
  MTCombo = PlaceControl<vcl::TComboBox>(this, this, "MTCombo", 8, 16, 321, 21);
  MTCombo->Style = vcl::TComboBoxStyle::csDropDown;
  MTCombo->DropDownCount = 20;
  MTCombo->Tag = 1;  // holds names and GUIDs, not texts to translate
  BOk = PlaceControl<vcl::TButton>(this, this, "BOk", 176, 48, 75, 22);
  BOk->SetCaption("Ok");
  BOk->Default = true;
  BOk->ModalResult = vcl::mrOk;
  BCancel = PlaceControl<vcl::TButton>(this, this, "BCancel", 256, 48, 75, 22);
  BCancel->SetCaption("Cancel");
  BCancel->Cancel = true;
  BCancel->ModalResult = vcl::mrCancel;
}

void TFIMediaType::Fill(const std::vector<playback::graph::TNamedGuid>& table) {
  rtl::TStringList names;
  names.SetSorted(true);
  for (const auto& row : table) names.Add(row.Name);
  MTCombo->SetItems(std::move(names));
  // The starting text, so OK pressed without a choice returns the null GUID's text and not an
  // empty string.
  MTCombo->SetText(com::GUIDToString(com::GUID_NULL));
}

bool SelectMediaType(const std::vector<playback::graph::TNamedGuid>& table, std::string& text) {
  text.clear();
  auto form = std::make_unique<TFIMediaType>(nullptr);
  form->Fill(table);
  if (form->ShowModal() != vcl::mrOk) return false;
  text = form->MTCombo->Text;
  return true;
}

}  // namespace ui
