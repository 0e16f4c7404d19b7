/*
 * Holds and edits one line of text as code points, and draws it. The selection is the stretch
 * between anchor_ and caret_; typing, pasting and deleting go through Replace, which leaves the
 * two equal. EditKeyDown and EditChar turn keys into these calls and report None, Moved or
 * Changed. TLineView keeps the scroll offset set by Paint, and PosAt reads it, so a point is
 * measured against what was last drawn.
 */
#include "platform/vcl/controls/TextEditing.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/Canvas.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/forms/Painting.h"

namespace vcl {

std::string ToUtf8(std::u32string_view s) {
  std::string out;
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so each becomes U+FFFD.
  for (char32_t c : s) rtl::AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? char32_t(0xFFFD) : c);
  return out;
}

void TTextLine::Set(std::string_view utf8) {
  text_ = gdi::DecodeUtf8(utf8);
  caret_ = anchor_ = int(text_.size());
}

std::string TTextLine::SelText() const { return ToUtf8(std::u32string_view(text_).substr(size_t(SelStart()), size_t(SelLength()))); }

void TTextLine::MoveTo(int pos, bool extend) {
  // Clamping here lets the key handlers pass Caret() - 1 at the start or Caret() + 1 at the end.
  caret_ = std::clamp(pos, 0, int(text_.size()));
  if (!extend) anchor_ = caret_;
}

void TTextLine::Select(int start, int length) {
  anchor_ = std::clamp(start, 0, int(text_.size()));
  // A negative length selects nothing. Select(3, 10) on five characters gives 3 to 5.
  caret_ = std::clamp(start + std::max(length, 0), 0, int(text_.size()));
}

bool TTextLine::Replace(std::u32string_view s, int maxLength) {
  const int start = SelStart(), length = SelLength();
  std::u32string insert(s);
  // The selection is about to go, so it frees room: with a limit of 10, ten characters and three
  // selected, room is 3 and a longer insertion is cut to that. A limit of 0 or less means none.
  if (maxLength > 0) {
    const int room = maxLength - (int(text_.size()) - length);
    if (room < int(insert.size())) insert.resize(size_t(std::max(room, 0)));
  }
  if (length == 0 && insert.empty()) return false;
  text_.replace(size_t(start), size_t(length), insert);
  caret_ = anchor_ = start + int(insert.size());
  return true;
}

bool TTextLine::DeleteBack() {
  if (SelLength() == 0) {
    if (caret_ == 0) return false;
    anchor_ = caret_ - 1;
  }
  return Replace(U"");
}

bool TTextLine::DeleteForward() {
  if (SelLength() == 0) {
    if (caret_ >= int(text_.size())) return false;
    anchor_ = caret_ + 1;
  }
  return Replace(U"");
}

namespace {

// Returns false because copying leaves the text as it was, so the key reports None.
bool Copy(const TTextLine& l, const TEditOptions& o) {
  if (l.SelLength() > 0 && !o.Secret) Clipboard().AsText = l.SelText();
  return false;
}

bool Paste(TTextLine& l, const TEditOptions& o) {
  if (o.ReadOnly) return false;
  // One line: a pasted line break ends what is taken.
  const std::string& text = Clipboard().AsText;
  return l.Replace(gdi::DecodeUtf8(text.substr(0, text.find_first_of("\r\n"))), o.MaxLength);
}

bool Cut(TTextLine& l, const TEditOptions& o) {
  // A secret line is refused outright, since Copy would store nothing and the text would be lost.
  if (o.ReadOnly || o.Secret) return false;
  Copy(l, o);
  return l.Replace(U"");
}

}  // namespace

TEditResult EditKeyDown(TTextLine& l, uint16_t key, uint8_t shift, const TEditOptions& o) {
  constexpr uint8_t kShift = 1, kCtrl = 4;  // TShiftState bits
  const bool extend = shift & kShift;
  const int len = int(l.Chars().size());
  auto changed = [](bool c) { return c ? TEditResult::Changed : TEditResult::None; };
  switch (key) {
    case 0x25:  // left
      // Without Shift, a selection collapses to the side of the arrow: with 2 to 5 selected, left
      // goes to 2 and right to 5.
      l.MoveTo(extend || l.SelLength() == 0 ? l.Caret() - 1 : l.SelStart(), extend);
      return TEditResult::Moved;
    case 0x27:  // right
      l.MoveTo(extend || l.SelLength() == 0 ? l.Caret() + 1 : l.SelStart() + l.SelLength(), extend);
      return TEditResult::Moved;
    case 0x24: l.MoveTo(0, extend); return TEditResult::Moved;    // home
    case 0x23: l.MoveTo(len, extend); return TEditResult::Moved;  // end
    case 0x2E:  // delete
      if (shift & kShift) return changed(Cut(l, o));
      return changed(!o.ReadOnly && l.DeleteForward());
    case 0x2D:  // insert
      if (shift & kCtrl) return changed(Copy(l, o));
      if (shift & kShift) return changed(Paste(l, o));
      return TEditResult::None;
    default: break;
  }
  if (!(shift & kCtrl)) return TEditResult::None;
  switch (key) {
    case 'A': l.Select(0, len); return TEditResult::Moved;
    case 'C': return changed(Copy(l, o));
    case 'X': return changed(Cut(l, o));
    case 'V': return changed(Paste(l, o));
    default: return TEditResult::None;
  }
}

TEditResult EditChar(TTextLine& l, char32_t key, const TEditOptions& o) {
  if (key == 0 || o.ReadOnly) return TEditResult::None;
  if (key == 8) return l.DeleteBack() ? TEditResult::Changed : TEditResult::None;
  if (key < 32 || key == 127) return TEditResult::None;  // other control characters type nothing
  const char32_t one[1] = {key};
  return l.Replace(std::u32string_view(one, 1), o.MaxLength) ? TEditResult::Changed : TEditResult::None;
}

namespace {
std::u32string Shown(const TTextLine& l, char32_t passwordChar) {
  // One mask character per code point keeps positions in the shown text equal to those in the
  // line.
  return passwordChar ? std::u32string(l.Chars().size(), passwordChar) : l.Chars();
}
}  // namespace

int TLineView::PosAt(const TTextLine& l, const gdi::TFont& font, const gdi::TRect& r, int x, char32_t pw) const {
  const std::u32string shown = Shown(l, pw);
  const int target = x - r.Left + scroll_;
  int pen = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const int w = gdi::TextExtent(font, ToUtf8(std::u32string_view(shown).substr(i, 1))).cx;
    // A point in the right half of a character belongs to the gap after it: with width 10, offset
    // 4 gives 0 and 5 gives 1.
    if (target < pen + w / 2) return int(i);
    pen += w;
  }
  return int(shown.size());
}

void TLineView::Paint(gdi::Bitmap& bmp, const gdi::TRect& r, const TTextLine& l, const gdi::TFont& fontIn,
                      bool enabled, bool focused, char32_t pw) {
  const std::u32string shown = Shown(l, pw);
  auto xOf = [&](int pos) { return gdi::TextExtent(fontIn, ToUtf8(std::u32string_view(shown).substr(0, size_t(pos)))).cx; };
  const int caretX = xOf(l.Caret());
  // Scrolls just far enough to show the caret: with a width of 100, scroll_ 0 and caretX 130,
  // scroll_ becomes 31 and the caret lands on the last column, 99.
  if (caretX - scroll_ > r.Width() - 1) scroll_ = caretX - r.Width() + 1;
  if (caretX < scroll_) scroll_ = caretX;
  const int lineH = gdi::TextExtent(fontIn, "").cy;
  const int y = r.Top + (r.Height() - lineH) / 2;
  const int x0 = r.Left - scroll_;
  gdi::TFont font = fontIn;
  if (!enabled) font.Color = clGrayText;
  const std::string text = ToUtf8(shown);
  gdi::DrawText(bmp, r, x0, y, font, text, gdi::PixelOf(font.Color));
  if (focused && l.SelLength() > 0) {
    const int a = xOf(l.SelStart()), b = xOf(l.SelStart() + l.SelLength());
    const gdi::TRect sel = gdi::IntersectRect(gdi::Rect(x0 + a, y, x0 + b, y + lineH), r);
    bmp.FillRect(sel, clHighlight);
    // Drawing the whole text again from x0, clipped to sel, puts the highlighted glyphs exactly
    // over the plain ones.
    gdi::DrawText(bmp, sel, x0, y, font, text, gdi::PixelOf(clHighlightText));
  }
  if (focused) VLine(bmp, x0 + caretX, std::max(y, r.Top), std::min(y + lineH, r.Bottom), clWindowText);
}

TClipboard& Clipboard() {
  // Built on the first call and shared by all later ones.
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace vcl
