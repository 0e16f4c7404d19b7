/*
 * Runs a single-line edit field that holds its content twice: Text, the public string, and line_,
 * which adds caret and selection. Keys, typed characters and clipboard calls change line_, and
 * Edited then copies it back to Text, repaints and fires OnChange. In the other direction, Line()
 * refreshes line_ whenever Text was assigned directly.
 */
#include "platform/vcl/controls/Edit.h"

#include "platform/vcl/forms/Forms.h"

namespace vcl {

TCustomEdit::TCustomEdit(TComponent* owner) : TCustomControl(owner) {
  PublishString("Text", Text);
  TabStop = true;
  Color = clWindow;
  Cursor = TCursor::crIBeam;
  ClickOnMouseUp = true;
  Width = 121;
  Height = 21;
}

void TCustomEdit::Sync() {
  // Sets the line only on a difference, so merely reading it does not disturb the caret or
  // selection.
  if (line_.Utf8() != Text) line_.Set(Text);
}

TTextLine& TCustomEdit::Line() {
  Sync();
  return line_;
}

const TTextLine& TCustomEdit::Line() const {
  // Const readers such as SelStart need a fresh line as well, so line_ has to stay mutable.
  if (line_.Utf8() != Text) line_.Set(Text);
  return line_;
}

void TCustomEdit::SetText(std::string text) {
  if (text == Text) return;
  Text = std::move(text);
  line_.Set(Text);
  Invalidate();
  Change();
}

void TCustomEdit::StringPropertyChanged(std::string_view name) {
  TCustomControl::StringPropertyChanged(name);
  // Text already holds the new value here, so SetText would see no difference and do nothing.
  if (name == "Text") {
    line_.Set(Text);
    Change();
  }
}

void TCustomEdit::Change() {
  if (OnChange) OnChange();
}

int TCustomEdit::SelStart() const { return Line().SelStart(); }
int TCustomEdit::SelLength() const { return Line().SelLength(); }
std::string TCustomEdit::SelText() const { return Line().SelText(); }

void TCustomEdit::SetSelStart(int pos) {
  // Moves the caret without extending, which drops the selection; callers set SelStart first and
  // SelLength after it.
  Line().MoveTo(pos, false);
  Invalidate();
}

void TCustomEdit::SetSelLength(int length) {
  Line().Select(Line().SelStart(), length);
  Invalidate();
}

void TCustomEdit::SelectAll() {
  Line().Select(0, int(Line().Chars().size()));
  Invalidate();
}

void TCustomEdit::Edited() {
  // Must follow a change to line_ before anything calls Line() again: that would find the two
  // unequal and overwrite the edit with the old Text. Storing Text before Change lets the handler
  // read the new value.
  Text = line_.Utf8();
  Invalidate();
  Change();
}

void TCustomEdit::SetSelText(std::string_view text) {
  // Only MaxLength is passed on, so ReadOnly does not stop a replacement made from code.
  if (Line().Replace(gdi::DecodeUtf8(text), MaxLength)) Edited();
}

TEditOptions TCustomEdit::Options() const { return {ReadOnly, PasswordChar != 0, MaxLength}; }

// The clipboard methods replay the classic shortcuts, Ctrl+Insert, Shift+Delete and Shift+Insert,
// so they follow the same options as the keyboard.
void TCustomEdit::CopyToClipboard() { EditKeyDown(Line(), win::VK_INSERT, ssCtrl, Options()); }

void TCustomEdit::CutToClipboard() {
  if (EditKeyDown(Line(), win::VK_DELETE, ssShift, Options()) == TEditResult::Changed) Edited();
}

void TCustomEdit::PasteFromClipboard() {
  if (EditKeyDown(Line(), win::VK_INSERT, ssShift, Options()) == TEditResult::Changed) Edited();
}

void TCustomEdit::DoKeyDown(win::WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  switch (EditKeyDown(Line(), key, s, Options())) {
    case TEditResult::Changed: Edited(); break;
    case TEditResult::Moved: Invalidate(); break;
    case TEditResult::None: break;
  }
}

void TCustomEdit::DoKeyPress(char32_t& key) {
  TCustomControl::DoKeyPress(key);  // the owner's filter first
  if (EditChar(Line(), key, Options()) == TEditResult::Changed) Edited();
}

// Uses the same rectangle, font and password character as Paint, so a click is matched to the
// characters as drawn.
int TCustomEdit::PosAt(int x) const { return view_.PosAt(Line(), Font, TextRect(), x, PasswordChar); }

void TCustomEdit::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  if (s & ssDouble) SelectAll();
  else Line().MoveTo(PosAt(x), s & ssShift);
  Invalidate();
}

void TCustomEdit::DoMouseMove(TShiftState s, int x, int y) {
  TCustomControl::DoMouseMove(s, x, y);
  // Dragging with the left button extends the selection from where the press put the caret.
  if (!(s & ssLeft) || !Focused()) return;
  Line().MoveTo(PosAt(x), true);
  Invalidate();
}

void TCustomEdit::DoEnter() {
  // A mouse click places the caret itself; keyboard focus selects everything.
  if (AutoSelect && !(Form() && Form()->MouseCapture() == this)) SelectAll();
  TCustomControl::DoEnter();
}

void TCustomEdit::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect inner = DrawEdge(bmp, ClientRect(), TEdge::Sunken);
  bmp.FillRect(inner, IsEnabled() ? Color : clBtnFace);
  // Going through Line() makes a directly assigned Text show up at the next repaint.
  view_.Paint(bmp, TextRect(), Line(), Font, IsEnabled(), Focused(), PasswordChar);
}

}  // namespace vcl
