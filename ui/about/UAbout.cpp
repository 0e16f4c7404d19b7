/*
 * Builds the About dialog in code and wires its events. The constructor places the controls and
 * handlers, then calls FormCreate, which fills in what depends on the running program: theme
 * picture and color, version text and the final button layout. The credit label opens a
 * configurable link, and a click on the logo with Ctrl and Shift held opens a game. The key
 * handlers and the logo click share ctrlShift_ for that.
 */
#include "ui/about/UAbout.h"

#include <memory>

#include "core/Globals.h"
#include "core/SysInfo.h"
#include "core/USettings.h"
#include "platform/vcl/dialogs/Shell.h"
#include "ui/about/UEasterEgg.h"
#include "ui/about/USupport.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace {

// The bits that count when testing for Ctrl+Shift. Mouse buttons are among them, so a held button
// spoils the combination, while other bits in the shift state are ignored.
constexpr vcl::TShiftState kAboutAnyModifier = vcl::ssShift | vcl::ssCtrl | vcl::ssAlt | vcl::ssLeft | vcl::ssRight | vcl::ssMiddle;

}  // namespace

TfrmAbout::TfrmAbout(vcl::TComponent* owner, const std::string& programFile) : vcl::TForm(owner) {
  SetName("frmAbout");
  SetCaption("About");
  BorderStyle = vcl::TFormBorderStyle::bsDialog;
  Position = vcl::TPosition::poMainFormCenter;
  SetBounds(0, 0, 351, 284);
  gdi::TFont font = Font;
  font.Name = "MS Sans Serif";
  SetFont(font);

  imgTop = PlaceControl<vcl::TImage>(this, this, "imgTop", 0, 0, 351, 62);
  imgTop->Stretch = true;
  lblDescription = PlaceControl<vcl::TLabel>(this, this, "lblDescription", 12, 1, 200, 30);
  lblDescription->Transparent = true;
  gdi::TFont header;
  header.Name = "Arial Narrow";
  header.Height = 24;
  lblDescription->SetFont(header);
  lblDescription->SetCaption("About");

  GroupBox1 = PlaceControl<vcl::TGroupBox>(this, this, "GroupBox1", 8, 68, 335, 208);
  Image1 = PlaceControl<vcl::TImage>(GroupBox1, this, "Image1", 14, 20, 57, 49);
  gdi::Bitmap logo = AboutLogoPicture();
  logo.Transparent = true;
  Image1->SetPicture(std::move(logo));
  lblAppname = PlaceControl<vcl::TLabel>(GroupBox1, this, "lblAppname", 84, 36, 230, 16);
  // Fonts are changed on a copy and handed back through SetFont, here and in the hover handlers.
  gdi::TFont bold = lblAppname->Font;
  bold.Style = gdi::fsBold;
  lblAppname->SetFont(bold);
  Bevel1 = PlaceControl<vcl::TBevel>(GroupBox1, this, "Bevel1", 10, 80, 315, 2);
  Bevel1->Shape = vcl::TBevelShape::bsTopLine;
  Label5 = PlaceControl<vcl::TLabel>(GroupBox1, this, "Label5", 40, 94, 254, 30);
  // Keeps the label at its placed size so that a longer credit text from the settings wraps inside
  // it.
  Label5->AutoSize = false;
  Label5->WordWrap = true;
  Label5->Cursor = vcl::TCursor::crHandPoint;
  Label5->SetCaption(core::GetSettings().ReadString(kAboutSection, "CreditText", kDefaultCreditText));
  Bevel2 = PlaceControl<vcl::TBevel>(GroupBox1, this, "Bevel2", 10, 134, 315, 2);
  Bevel2->Shape = vcl::TBevelShape::bsTopLine;
  Button1 = PlaceControl<vcl::TButton>(GroupBox1, this, "Button1", 160, 160, 75, 25);
  Button1->SetCaption("Ok");
  Button1->ModalResult = vcl::mrOk;
  btnSupport = PlaceControl<vcl::TButton>(GroupBox1, this, "btnSupport", 244, 160, 75, 25);
  btnSupport->SetCaption("Support");
  btnSupport->ModalResult = vcl::mrOk;

  OnKeyDown = [this](win::WORD& key, vcl::TShiftState shift) { FormKeyDown(key, shift); };
  OnKeyUp = [this](win::WORD& key, vcl::TShiftState shift) { FormKeyUp(key, shift); };
  Image1->OnClick = [this] { Image1Click(); };
  Label5->OnClick = [this] { Label5Click(); };
  Label5->OnMouseEnter = [this] { Label5MouseEnter(); };
  Label5->OnMouseLeave = [this] { Label5MouseLeave(); };
  btnSupport->OnClick = [this] { btnSupportClick(); };
  OnClose = [this](vcl::TCloseAction& action) { FormClose(action); };
  // Presses on the form, the header and the group box do nothing.
  const vcl::TMouseEvent ignore = [](vcl::TMouseButton, vcl::TShiftState, int, int) {};
  OnMouseDown = ignore;
  imgTop->OnMouseDown = ignore;
  GroupBox1->OnMouseDown = ignore;

  // Must stay last, since it uses the controls created above.
  FormCreate(programFile);
}

void TfrmAbout::FormCreate(const std::string& programFile) {
  const core::TGlobals& globals = core::Globals();
  imgTop->SetPicture(globals.DividerBitmap);
  gdi::TFont header = lblDescription->Font;
  header.Color = globals.DialogHeaderTextColor;
  lblDescription->SetFont(header);
  // The form has to see keys before the focused button does, or ctrlShift_ would not follow them.
  KeyPreview = true;
  // Without a given file the version is read from the running executable, through its /proc link.
  const core::TFileVersionText v = core::GetFileVersionText(programFile.empty() ? "/proc/self/exe" : programFile);
  lblAppname->SetCaption("Orvanta " + v.versionText + v.buildText);
  btnSupport->Hide();
  // Ok moves from 160 to 244, the place of the button just hidden, keeping its own top and size.
  Button1->SetBounds(btnSupport->Left, Button1->Top, Button1->Width, Button1->Height);
}

// Read from the settings at each call, so a changed link takes effect at the next click.
std::string TfrmAbout::CreditURL() const {
  return core::GetSettings().ReadString(kAboutSection, "CreditURL", kDefaultCreditURL);
}

void TfrmAbout::FormKeyDown(win::WORD&, vcl::TShiftState shift) {
  // The masked state must equal Ctrl+Shift exactly: with Alt added the result is false. Each key
  // press decides anew, so pressing another combination also clears the flag.
  ctrlShift_ = (shift & kAboutAnyModifier) == (vcl::ssShift | vcl::ssCtrl);
}

// Any key going up ends the combination, even when Ctrl and Shift are still held.
void TfrmAbout::FormKeyUp(win::WORD&, vcl::TShiftState) { ctrlShift_ = false; }

void TfrmAbout::Image1Click() {
  if (!ctrlShift_) return;
  std::unique_ptr<TfrmEasterEgg> game(Create<TfrmEasterEgg>());
  // Counted before the modal call, which returns only when the game closes, so the count already
  // includes a game that is open.
  ++gamesShown_;
  game->ShowModal();
}

void TfrmAbout::Label5Click() { vcl::Shell().OpenDocument(CreditURL()); }

void TfrmAbout::Label5MouseEnter() {
  gdi::TFont f = Label5->Font;
  f.Color = gdi::clBlue;
  f.Style = gdi::fsUnderline;
  Label5->SetFont(f);
}

void TfrmAbout::Label5MouseLeave() {
  gdi::TFont f = Label5->Font;
  f.Color = gdi::clBlack;
  // Clears all style bits, not just the underline set on entering.
  f.Style = 0;
  Label5->SetFont(f);
}

void TfrmAbout::btnSupportClick() {
  rtl::TStringList report;
  // The report is built anew for each click and goes out as the text of the mail; the remaining
  // fields stay empty.
  BuildSupportReport(report);
  SendMapiMail("Orvanta Support", report.Text(), "", "", "", "", "");
}

// Leaves the close action as it came and only resets the cursor, which belongs to the whole screen
// and would outlast the form.
void TfrmAbout::FormClose(vcl::TCloseAction&) { vcl::Screen().SetCursor(vcl::TCursor::crDefault); }

}  // namespace ui
