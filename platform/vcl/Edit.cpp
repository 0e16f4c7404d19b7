/*
 * Implements a single-line edit on top of a text line object that holds the characters, caret and
 * selection. Text is the published value and line_ the editing state: Line() reloads line_ when
 * the two differ, and Edited() copies line_ back after a change, then repaints and notifies.
 * Keyboard, mouse and clipboard actions all work through Line(). Painting also settles the scroll
 * offset, which PosAt uses to turn a mouse position into a character position.
 */
#include "platform/vcl/Edit.h"

#include "platform/vcl/Forms.h"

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
  // Reloads only on a real difference, so that caret and selection are not disturbed by each
  // access.
  if (line_.Utf8() != Text) line_.Set(Text);
}

TTextLine& TCustomEdit::Line() {
  Sync();
  return line_;
}

const TTextLine& TCustomEdit::Line() const {
  if (line_.Utf8() != Text) line_.Set(Text);
  return line_;
}

void TCustomEdit::SetText(std::string text) {
  // Assigning the same text stops here, so OnChange does not fire and the selection stays as it
  // was.
  if (text == Text) return;
  Text = std::move(text);
  line_.Set(Text);
  Invalidate();
  Change();
}

void TCustomEdit::StringPropertyChanged(std::string_view name) {
  TCustomControl::StringPropertyChanged(name);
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
  // Text has to be updated before Change(): a handler reading the selection would otherwise make
  // Line() see a difference and reload the old text over the edit.
  Text = line_.Utf8();
  Invalidate();
  Change();
}

void TCustomEdit::SetSelText(std::string_view text) {
  if (Line().Replace(gdi::DecodeUtf8(text), MaxLength)) Edited();
}

void TCustomEdit::CopyToClipboard() {
  if (SelLength() > 0 && !PasswordChar) Clipboard().AsText = SelText();
}

void TCustomEdit::CutToClipboard() {
  // A password field must stop here, because CopyToClipboard would copy nothing and the selected
  // text would then be deleted.
  if (ReadOnly || PasswordChar) return;
  CopyToClipboard();
  SetSelText("");
}

void TCustomEdit::PasteFromClipboard() {
  if (ReadOnly) return;
  // One line: a pasted line break ends what is taken.
  std::string text = Clipboard().AsText;
  // With no line break the search returns npos and the whole text is kept; "ab\r\ncd" gives "ab".
  text = text.substr(0, text.find_first_of("\r\n"));
  SetSelText(text);
}

void TCustomEdit::DoKeyDown(win::WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  // Fetched after the base call, so a Text changed by the owner's handler is picked up first.
  TTextLine& l = Line();
  const bool extend = s & ssShift;
  const int len = int(l.Chars().size());
  switch (key) {
    // Without Shift, an existing selection collapses to its left edge instead of moving the caret
    // by one: with 2 to 5 selected, Left goes to 2 and Right to 5.
    case win::VK_LEFT: l.MoveTo(extend || l.SelLength() == 0 ? l.Caret() - 1 : l.SelStart(), extend); break;
    case win::VK_RIGHT: l.MoveTo(extend || l.SelLength() == 0 ? l.Caret() + 1 : l.SelStart() + l.SelLength(), extend); break;
    case win::VK_HOME: l.MoveTo(0, extend); break;
    case win::VK_END: l.MoveTo(len, extend); break;
    case win::VK_DELETE:
      if (s & ssShift) CutToClipboard();
      else if (!ReadOnly && l.DeleteForward()) Edited();
      break;
    case win::VK_INSERT:
      if (s & ssCtrl) CopyToClipboard();
      else if (s & ssShift) PasteFromClipboard();
      break;
    default:
      if (s & ssCtrl) {
        if (key == 'A') SelectAll();
        else if (key == 'C') CopyToClipboard();
        else if (key == 'X') CutToClipboard();
        else if (key == 'V') PasteFromClipboard();
        else return;
        break;
      }
      // Unhandled keys leave without a repaint, including a key the owner's handler has set to 0.
      return;
  }
  Invalidate();
}

void TCustomEdit::DoKeyPress(char32_t& key) {
  TCustomControl::DoKeyPress(key);  // the owner's filter first
  if (key == 0 || ReadOnly) return;
  // Backspace arrives as character 8; Delete is dealt with in DoKeyDown.
  if (key == 8) {
    if (Line().DeleteBack()) Edited();
    return;
  }
  if (key < 32 || key == 127) return;  // other control characters type nothing
  const char32_t one[1] = {key};
  if (Line().Replace(std::u32string_view(one, 1), MaxLength)) Edited();
}

std::u32string TCustomEdit::Shown() const {
  const std::u32string& chars = Line().Chars();
  // One mask character per real character keeps caret and selection positions valid for the shown
  // text.
  return PasswordChar ? std::u32string(chars.size(), PasswordChar) : chars;
}

int TCustomEdit::PosAt(int x) const {
  const std::u32string shown = Shown();
  const int target = x - TextRect().Left + scroll_;
  int pen = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const int w = gdi::TextExtent(Font, ToUtf8(std::u32string_view(shown).substr(i, 1))).cx;
    // The nearer edge wins: for a character 10 wide starting at 20, a target of 24 lands before it
    // and 25 after it.
    if (target < pen + w / 2) return int(i);
    pen += w;
  }
  return int(shown.size());
}

void TCustomEdit::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  if (s & ssDouble) SelectAll();
  else Line().MoveTo(PosAt(x), s & ssShift);
  Invalidate();
}

void TCustomEdit::DoMouseMove(TShiftState s, int x, int y) {
  TCustomControl::DoMouseMove(s, x, y);
  // Dragging extends the selection from its anchor, but just while this control has the focus.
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
  bmp.FillRect(inner, IsEnabled() && !ReadOnly ? Color : (IsEnabled() ? Color : clBtnFace));
  const gdi::TRect r = TextRect();
  const std::u32string shown = Shown();
  const TTextLine& l = Line();
  auto xOf = [&](int pos) { return gdi::TextExtent(Font, ToUtf8(std::u32string_view(shown).substr(0, size_t(pos)))).cx; };
  // Keep the caret in view.
  const int caretX = xOf(l.Caret());
  // With a width of 100 and the caret at 150, scroll_ becomes 51, which puts the caret in the last
  // visible column, 99. The next line handles a caret left of the view.
  if (caretX - scroll_ > r.Width() - 1) scroll_ = caretX - r.Width() + 1;
  if (caretX < scroll_) scroll_ = caretX;
  const int lineH = gdi::TextExtent(Font, "").cy;
  const int y = r.Top + (r.Height() - lineH) / 2;
  const int x0 = r.Left - scroll_;
  gdi::TFont font = Font;
  if (!IsEnabled()) font.Color = clGrayText;
  gdi::DrawText(bmp, r, x0, y, font, ToUtf8(shown), gdi::PixelOf(font.Color));
  const bool focused = Focused();
  if (focused && l.SelLength() > 0) {
    const int a = xOf(l.SelStart()), b = xOf(l.SelStart() + l.SelLength());
    const gdi::TRect sel = gdi::IntersectRect(gdi::Rect(x0 + a, y, x0 + b, y + lineH), r);
    bmp.FillRect(sel, clHighlight);
    // The whole line is drawn again from the same x0, confined to sel, so the highlighted glyphs
    // fall exactly on the normal ones.
    gdi::DrawText(bmp, sel, x0, y, font, ToUtf8(shown), gdi::PixelOf(clHighlightText));
  }
  if (focused) VLine(bmp, x0 + caretX, y, y + lineH, clWindowText);
}

}  // namespace vcl
