// The CAM menu dialog.
#include "ui/dialogs/UCIMenu.h"

#include <algorithm>

#include "core/Globals.h"
#include "core/UDvbMessages.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace {

// CAM text as the labels take it: UTF-8 stays, other bytes are Windows-1252.
std::string CamDisplayText(std::string_view text) {
  // Plain ASCII passes the UTF-8 test and comes back unchanged. A lone 0xE9 fails it and is
  // converted to the two-byte UTF-8 form of é.
  return rtl::IsValidUtf8(text) ? std::string(text) : rtl::CodePageToUtf8(text, 1252);
}

}  // namespace

std::string CleanMMIText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The cast matters where char is signed: without it every byte from 0x80 up would be negative,
    // pass the b <= 0x1F test and be dropped along with the control codes.
    const auto b = uint8_t(ch);
    if (b <= 0x1F || b == 0x8C || b == 0x8E || (b >= 0x96 && b <= 0x98)) continue;
    out += ch;
  }
  return out;
}

TfrmCIMenu::TfrmCIMenu(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetName("frmCIMenu");
  SetCaption("CAM Interface");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poScreenCenter;
  gdi::TFont formFont = Font;
  formFont.Name = "Tahoma";
  SetFont(formFont);
  SetBounds(0, 0, 400, 420);

  Image1 = PlaceControl<vcl::TImage>(this, this, "Image1", 0, 0, 400, 55);
  Image1->Stretch = true;
  Image1->SetPicture(core::Globals().DividerBitmap);
  Label1 = PlaceControl<vcl::TLabel>(this, this, "Label1", 12, 10, 300, 36);
  Label1->Transparent = true;
  Label1->Tag = 1;
  Label1->SetCaption("CAM Interface");
  gdi::TFont headerFont = Label1->Font;
  headerFont.Name = "Arial Narrow";
  headerFont.SetSize(24);
  headerFont.Color = core::Globals().DialogHeaderTextColor;
  Label1->SetFont(headerFont);

  gbCam = PlaceControl<vcl::TGroupBox>(this, this, "gbCam", 8, 62, 384, 312);
  gbCam->SetCaption("CAM");
  lblHeader = PlaceControl<vcl::TLabel>(gbCam, this, "lblHeader", 10, 20, 364, 16);
  lblHeader->AutoSize = false;
  lblHeader->Tag = 1;
  gdi::TFont bold = lblHeader->Font;
  bold.Style |= gdi::fsBold;
  lblHeader->SetFont(bold);
  lblSubheader = PlaceControl<vcl::TLabel>(gbCam, this, "lblSubheader", 10, 38, 364, 16);
  lblSubheader->AutoSize = false;
  lblSubheader->Tag = 1;
  lbMain = PlaceControl<vcl::TListBox>(gbCam, this, "lbMain", 10, 58, 364, 160);
  lblBottomline = PlaceControl<vcl::TLabel>(gbCam, this, "lblBottomline", 10, 222, 364, 16);
  lblBottomline->AutoSize = false;
  lblBottomline->Tag = 1;
  Label2 = PlaceControl<vcl::TLabel>(gbCam, this, "Label2", 10, 248, 120, 16);
  Label2->SetCaption("Please Enter Code:");
  btnEdit = PlaceControl<vcl::TEdit>(gbCam, this, "btnEdit", 130, 244, 244, 21);
  btnEdit->Tag = 1;
  // The answer goes into a 256-byte field with its terminator.
  btnEdit->MaxLength = int(hardware::MMITextSize - 1);
  btnSend = PlaceControl<vcl::TButton>(gbCam, this, "btnSend", 130, 276, 75, 25);
  btnSend->SetCaption("&OK");
  // Send and Return start disabled because there is no CAM object to answer yet; ShowMMIObject and
  // btnEditChange switch them on.
  btnSend->Enabled = false;
  btnBack = PlaceControl<vcl::TButton>(gbCam, this, "btnBack", 214, 276, 75, 25);
  btnBack->SetCaption("&Return");
  btnBack->Enabled = false;
  btnMenu = PlaceControl<vcl::TButton>(gbCam, this, "btnMenu", 298, 276, 75, 25);
  btnMenu->SetCaption("&Menu");

  btOK = PlaceControl<vcl::TButton>(this, this, "btOK", 236, 384, 75, 25);
  btOK->SetCaption("O&K");
  btOK->Default = true;
  btOK->ModalResult = vcl::mrOk;
  Button1 = PlaceControl<vcl::TButton>(this, this, "Button1", 317, 384, 75, 25);
  Button1->SetCaption("&Cancel");
  Button1->Cancel = true;
  Button1->ModalResult = vcl::mrCancel;

  // Connected only after all the controls exist, since the handlers reach across them:
  // btnEditChange uses btnSend and lbMainClick uses btnEdit.
  lbMain->OnClick = [this] { lbMainClick(); };
  lbMain->OnDblClick = [this] { lbMainDblClick(); };
  btnEdit->OnChange = [this] { btnEditChange(); };
  btnSend->OnClick = [this] { btnSendClick(); };
  btnBack->OnClick = [this] { btnBackClick(); };
  btnMenu->OnClick = [this] { btnMenuClick(); };
  OnShow = [this] { FormShow(); };
  OnClose = [this](vcl::TCloseAction& action) { FormClose(action); };

  ClearDisplay();
}

// Empties the list and the labels, but leaves mmi_, kind_ and the edit box alone. lineNumbers_ is
// cleared with the list because its entries stand for list lines.
void TfrmCIMenu::ClearDisplay() {
  lbMain->ClearItems();
  lineNumbers_.clear();
  lblHeader->SetCaption("");
  lblSubheader->SetCaption("");
  lblBottomline->SetCaption("");
  // An empty name is the signal for FormShow and CamEvent to ask the module for it again, so a
  // different CAM does not keep the old name.
  camName_.clear();
}

// A count of 40 becomes 32 and -1 becomes 0. ShowMMIObject loops up to this value and btnSendClick
// checks the typed number against it, so both agree on which entries exist.
int32_t TfrmCIMenu::ItemCount() const {
  return std::clamp<int32_t>(mmi_.ItemCount, 0, int32_t(hardware::MMIMaxItems));
}

// Shows the object the module already holds, if it has one of a known kind. Otherwise it asks the
// CAM to enter its menu, and what comes of that is displayed when CamEvent runs.
void TfrmCIMenu::FormShow() {
  hardware::TDVBCIModule* module = Module();
  if (!module) return;
  // Reset before the query, so that if it fails there is no earlier menu or enquiry left for the
  // Send button to answer.
  kind_ = kindNothing;
  mmi_ = hardware::TMMIObject{};
  int32_t kind = kindNothing;
  if (com::SUCCEEDED(module->GetMMIObject(mmi_, kind)) && kind >= kindMenu && kind <= kindEnquiry) {
    kind_ = kind;
    ShowMMIObject();
    return;
  }
  module->EnterMenu();
  if (camName_.empty()) module->GetCAMName(camName_);
}

// The argument is not used: the module is taken from Host, so the event is handled against the
// tuner the main window holds now. Without a module the event is dropped.
void TfrmCIMenu::CamEvent(hardware::TDVBCIModule&) {
  hardware::TDVBCIModule* module = Module();
  if (!module) return;
  if (!module->CAMPresent()) {
    if (Visible) Close();
    return;
  }
  // Read into locals first, so a failed call leaves mmi_ and kind_ still describing what is on
  // screen.
  hardware::TMMIObject object{};
  int32_t kind = kindNothing;
  if (!com::SUCCEEDED(module->GetMMIObject(object, kind))) return;
  mmi_ = object;
  kind_ = kind >= kindMenu && kind <= kindEnquiry ? kind : kindNothing;
  if (camName_.empty()) module->GetCAMName(camName_);
  ShowMMIObject();
  // Only an enquiry opens the dialog by itself; menus and lists that arrive while it is hidden
  // just update its contents. ShowModal does not return until the dialog closes, so it has to come
  // last.
  if (!Visible && kind_ == kindEnquiry) ShowModal();
}

// Redraws everything from mmi_ and kind_, which the caller must set first. Each new object allows
// Return again and holds Send back until the edit box changes.
void TfrmCIMenu::ShowMMIObject() {
  rtl::TStringList lines;
  lineNumbers_.clear();
  if (!camName_.empty()) gbCam->SetCaption(CamDisplayText(camName_));
  lblHeader->SetCaption(CamDisplayText(CleanMMIText(hardware::FieldText(mmi_.Title))));
  lblSubheader->SetCaption(CamDisplayText(CleanMMIText(hardware::FieldText(mmi_.SubTitle))));
  lblBottomline->SetCaption(CamDisplayText(CleanMMIText(hardware::FieldText(mmi_.BottomLine))));
  btnBack->SetEnabled(true);
  btnSend->SetEnabled(false);
  if (kind_ == kindMenu || kind_ == kindList) {
    std::string joined;
    // Never past the 32 slots, whatever count the CAM module passed on.
    for (int32_t i = 1; i <= ItemCount(); ++i) {
      const std::string t = CamDisplayText(CleanMMIText(hardware::FieldText(mmi_.Items[size_t(i - 1)])));
      // Skipping keeps the CAM's numbering. Items "A", "", "C" in a menu give the lines "[1] A"
      // and "[3] C", with lineNumbers_ holding 1 and 3.
      if (t.empty()) continue;
      if (kind_ == kindMenu) {
        lines.Add("[" + std::to_string(i) + "] " + t);
      } else {
        lines.Add(t);
        if (!joined.empty()) joined += '|';
        joined += t;
      }
      lineNumbers_.push_back(i);
    }
    lbMain->SetItems(std::move(lines));
    // A list is also put on the video for seven seconds, its entries joined as "A|C", so it can be
    // read without the dialog.
    if (kind_ == kindList && Host.ShowInfoText) Host.ShowInfoText(joined, 7000);
    return;
  }
  if (kind_ == kindEnquiry) {
    lines.Add(CamDisplayText(CleanMMIText(hardware::FieldText(mmi_.EnquiryText))) + " (" +
              std::to_string(mmi_.AnswerLength) + " bytes)");
    // Posted rather than sent, so the main window handles it later from its message queue and this
    // method finishes first.
    if (!Visible && Host.MainWindow) win::PostMessage(Host.MainWindow(), core::WM_DVBNOTIFY, core::DVBN_SHOW_CAM_MENU, 0);
  }
  // Reached for an enquiry, with its single line, and for kindNothing, where the empty list wipes
  // what was there before.
  lbMain->SetItems(std::move(lines));
}

void TfrmCIMenu::lbMainClick() {
  const int line = lbMain->ItemIndex();
  // The number the line shows, which is the CAM's entry even past empty items.
  if (kind_ == kindMenu && line >= 0 && size_t(line) < lineNumbers_.size())
    btnEdit->SetText(std::to_string(lineNumbers_[size_t(line)]));
}

void TfrmCIMenu::lbMainDblClick() {
  // The handler is called directly, so the disabled state that would stop a real button click has
  // to be checked here.
  if (btnSend->Enabled) btnSendClick();
}

void TfrmCIMenu::btnEditChange() { btnSend->SetEnabled(!btnEdit->Text.empty()); }

void TfrmCIMenu::btnSendClick() {
  hardware::TDVBCIModule* module = Module();
  if (!module) return;
  // Copied before the box is cleared, because the branches below still need the typed text.
  const std::string t = btnEdit->Text;
  btnEdit->SetText("");
  btnBack->SetEnabled(false);
  if (kind_ == kindMenu) {
    // With five entries " 3 " gives 3, while "abc", "0" and "9" all give 0, the same answer value
    // that btnBackClick sends.
    const int32_t n = rtl::StrToIntDef(rtl::Trim(t), 0);
    mmi_.Answer = n >= 1 && n <= ItemCount() ? n : 0;
    module->SendMMIAnswer(mmi_, kind_, false);
  } else if (kind_ == kindList) {
    mmi_.Answer = 0;
    module->SendMMIAnswer(mmi_, kind_, false);
  } else if (kind_ == kindEnquiry) {
    // An empty reply to an enquiry ends the MMI session instead of sending an answer.
    if (t.empty()) {
      module->CloseMMI();
      return;
    }
    // Cut to the field, leaving room for the terminator.
    hardware::SetFieldText(mmi_.AnswerText, std::string_view(t).substr(0, hardware::MMITextSize - 1));
    mmi_.Answer = 3;
    module->SendMMIAnswer(mmi_, kind_, false);
  }
}

void TfrmCIMenu::btnBackClick() {
  hardware::TDVBCIModule* module = Module();
  if (!module) return;
  mmi_.Answer = 0;
  module->SendMMIAnswer(mmi_, kind_, true);
  // Stays off until ShowMMIObject displays the next object, so one object gets at most one Return.
  btnBack->SetEnabled(false);
  btnEdit->SetText("");
}

void TfrmCIMenu::btnMenuClick() {
  hardware::TDVBCIModule* module = Module();
  if (!module) return;
  // The current session is closed before the menu is requested, so the CAM starts again from its
  // menu instead of continuing the open dialogue.
  module->CloseMMI();
  module->EnterMenu();
}

void TfrmCIMenu::FormClose(vcl::TCloseAction&) {
  if (hardware::TDVBCIModule* module = Module()) module->CloseMMI();
  // With kindNothing no branch of btnSendClick matches, so nothing can be sent for the session
  // just closed.
  kind_ = kindNothing;
  ClearDisplay();
}

}  // namespace ui
