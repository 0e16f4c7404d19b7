/*
 * Edits text kept as a list of lines in code points and shows it as wrapped rows. Keys, typing and
 * the mouse change lines_ or move the caret; caret and anchor together bound the selection, which
 * is empty when they meet. A change to lines_ has to be followed by Edited, which marks the row
 * layout stale, repaints and fires OnChange; Rows lays the text out again when next asked. lines_
 * holds at least one line at all times, which the caret and the calls to lines_.back() rely on.
 */
#include "platform/vcl/controls/Memo.h"

#include <algorithm>

#include "platform/vcl/controls/TextEditing.h"

namespace vcl {

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  Color = clWindow;
  Cursor = TCursor::crIBeam;
  Width = 185;
  Height = 89;
}

std::string TCustomMemo::Text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += "\r\n";
    out += ToUtf8(lines_[i]);
  }
  return out;
}

// Leaves one line more than there are breaks: empty text gives one empty line, and 'a' with a
// break after it gives 'a' and an empty line. The caret and the scroll position return to the
// start.
void TCustomMemo::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of("\r\n", start);
    lines_.push_back(gdi::DecodeUtf8(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  caretLine_ = caretCol_ = anchorLine_ = anchorCol_ = top_ = 0;
  Edited();
}

rtl::TStringList TCustomMemo::Lines() const {
  rtl::TStringList out;
  for (const auto& l : lines_) out.Add(ToUtf8(l));
  return out;
}

void TCustomMemo::AddLine(std::string_view line) {
  // The single empty line of a cleared memo is replaced rather than kept as a blank first line.
  if (lines_.size() == 1 && lines_[0].empty()) lines_.clear();
  lines_.push_back(gdi::DecodeUtf8(line));
  Edited();
}

int TCustomMemo::TotalLength() const {
  int n = 0;
  for (const auto& l : lines_) n += int(l.size());
  return n;
}

void TCustomMemo::Edited() {
  rowsWidth_ = -1;
  Invalidate();
  if (OnChange) OnChange();
}

void TCustomMemo::DoResize() {
  rowsWidth_ = -1;
  TCustomControl::DoResize();
}

gdi::TRect TCustomMemo::TextArea() const {
  const int right = ScrollBars == TScrollStyle::ssVertical ? Width - 2 - ScrollBarSize : Width - 2;
  return gdi::Rect(4, 3, right - 2, Height - 3);
}

// The layout is kept for one text width and reused while that is unchanged. The result refers to
// rows_ itself, so a later layout overwrites what the caller holds. An empty line still gets a
// row, which gives the caret a place to stand.
const std::vector<TCustomMemo::TRow>& TCustomMemo::Rows() {
  const int width = TextArea().Width();
  if (rowsWidth_ == width) return rows_;
  rowsWidth_ = width;
  rows_.clear();
  for (int li = 0; li < int(lines_.size()); ++li) {
    const std::u32string& line = lines_[size_t(li)];
    if (!WordWrap || line.empty()) {
      rows_.push_back({li, 0, int(line.size())});
      continue;
    }
    // Greedy: as many words as fit; a word longer than the width is cut.
    int start = 0;
    while (start < int(line.size())) {
      int end = start, lastBreak = -1, pen = 0;
      while (end < int(line.size())) {
        pen += gdi::TextExtent(Font, ToUtf8(std::u32string_view(line).substr(size_t(end), 1))).cx;
        // The test end > start lets the first character in whatever its width, so each row
        // advances and the loop ends.
        if (pen > width && end > start) break;
        if (line[size_t(end)] == ' ') lastBreak = end + 1;
        ++end;
      }
      // 'one two three' with room for nine equal characters stops at 9, goes back to the break at
      // 8 and gives 'one two ' and 'three'; the space stays at the end of its row.
      if (end < int(line.size()) && lastBreak > start) end = lastBreak;
      rows_.push_back({li, start, end - start});
      start = end;
    }
  }
  return rows_;
}

int TCustomMemo::RowCount() { return int(Rows().size()); }
int TCustomMemo::VisibleRows() const { return std::max(1, TextArea().Height() / std::max(1, RowHeight())); }

void TCustomMemo::SetTopRow(int row) {
  row = std::clamp(row, 0, std::max(0, RowCount() - VisibleRows()));
  if (row == top_) return;
  top_ = row;
  Invalidate();
}

// A column where the line wraps belongs to the lower row: with rows [0, 8) and [8, 13), column 8
// is on the second. Only a line's last row takes the column after its end, here 13.
int TCustomMemo::RowOfCaret() {
  const auto& rows = Rows();
  for (int i = 0; i < int(rows.size()); ++i) {
    const TRow& r = rows[size_t(i)];
    const bool lastOfLine = i + 1 == int(rows.size()) || rows[size_t(i) + 1].line != r.line;
    if (r.line == caretLine_ && caretCol_ >= r.start && (caretCol_ < r.start + r.length || lastOfLine)) return i;
  }
  return 0;
}

void TCustomMemo::EnsureCaretVisible() {
  const int row = RowOfCaret();
  if (row < top_) SetTopRow(row);
  else if (row >= top_ + VisibleRows()) SetTopRow(row - VisibleRows() + 1);
}

void TCustomMemo::SetCaret(int line, int column, bool extend) {
  // The line is clamped first because the column's limit depends on it.
  caretLine_ = std::clamp(line, 0, int(lines_.size()) - 1);
  caretCol_ = std::clamp(column, 0, int(lines_[size_t(caretLine_)].size()));
  if (!extend) {
    anchorLine_ = caretLine_;
    anchorCol_ = caretCol_;
  }
  EnsureCaretVisible();
  Invalidate();
}

std::pair<TCustomMemo::TPos, TCustomMemo::TPos> TCustomMemo::Selection() const {
  const TPos a{anchorLine_, anchorCol_}, c{caretLine_, caretCol_};
  // Selecting upwards puts the caret before the anchor; the pair is ordered here so that callers
  // can count on start before end.
  return a < c ? std::pair{a, c} : std::pair{c, a};
}

std::string TCustomMemo::SelText() const {
  const auto [from, to] = Selection();
  std::string out;
  for (int l = from.line; l <= to.line; ++l) {
    const std::u32string& line = lines_[size_t(l)];
    const size_t a = l == from.line ? size_t(from.col) : 0, b = l == to.line ? size_t(to.col) : line.size();
    if (l > from.line) out += "\r\n";
    out += ToUtf8(std::u32string_view(line).substr(a, b - a));
  }
  return out;
}

void TCustomMemo::SelectAll() {
  anchorLine_ = anchorCol_ = 0;
  SetCaret(int(lines_.size()) - 1, int(lines_.back().size()), true);
}

// Joins what precedes the selection on its first line to what follows it on its last, then removes
// the lines after the first. It does not call Edited; that is left to the caller, which may have
// more to change.
void TCustomMemo::DeleteSelection() {
  if (!HasSelection()) return;
  const auto [from, to] = Selection();
  lines_[size_t(from.line)] = lines_[size_t(from.line)].substr(0, size_t(from.col)) + lines_[size_t(to.line)].substr(size_t(to.col));
  lines_.erase(lines_.begin() + from.line + 1, lines_.begin() + to.line + 1);
  caretLine_ = anchorLine_ = from.line;
  caretCol_ = anchorCol_ = from.col;
}

void TCustomMemo::InsertText(std::string_view utf8) {
  DeleteSelection();
  std::u32string text = gdi::DecodeUtf8(utf8);
  if (MaxLength > 0) text.resize(std::min(text.size(), size_t(std::max(0, MaxLength - TotalLength()))));
  // The reference is good only until the loop inserts lines, which can move the vector's elements;
  // the loop therefore indexes lines_ afresh.
  std::u32string& line = lines_[size_t(caretLine_)];
  std::u32string rest = line.substr(size_t(caretCol_));
  line.resize(size_t(caretCol_));
  size_t start = 0;
  for (;;) {
    const size_t br = text.find_first_of(U"\r\n", start);
    lines_[size_t(caretLine_)] += text.substr(start, br == std::u32string::npos ? br : br - start);
    if (br == std::u32string::npos) break;
    start = br + (text[br] == '\r' && br + 1 < text.size() && text[br + 1] == '\n' ? 2 : 1);
    lines_.insert(lines_.begin() + caretLine_ + 1, std::u32string());
    ++caretLine_;
  }
  // Measured before the tail goes back: pasting 'x', a break and 'y' into 'ab' after the 'a' gives
  // 'ax' and 'yb' with the caret between y and b.
  caretCol_ = int(lines_[size_t(caretLine_)].size());
  lines_[size_t(caretLine_)] += rest;
  anchorLine_ = caretLine_;
  anchorCol_ = caretCol_;
  Edited();
  EnsureCaretVisible();
}

std::pair<int, int> TCustomMemo::PosAt(int x, int y) {
  const auto& rows = Rows();
  const gdi::TRect area = TextArea();
  const int index = std::clamp(top_ + (y - area.Top) / std::max(1, RowHeight()), 0, int(rows.size()) - 1);
  const TRow& r = rows[size_t(index)];
  const std::u32string& line = lines_[size_t(r.line)];
  int pen = area.Left;
  for (int i = 0; i < r.length; ++i) {
    const int w = gdi::TextExtent(Font, ToUtf8(std::u32string_view(line).substr(size_t(r.start + i), 1))).cx;
    // The nearer side of the character wins: on one 10 wide, offset 4 is before it and 5 after.
    if (x < pen + w / 2) return {r.line, r.start + i};
    pen += w;
  }
  return {r.line, r.start + r.length};
}

bool TCustomMemo::WantsKey(win::WORD key, TShiftState) const {
  return key == win::VK_UP || key == win::VK_DOWN || key == win::VK_LEFT || key == win::VK_RIGHT ||
         (key == win::VK_RETURN && !ReadOnly);
}

void TCustomMemo::DoKeyDown(win::WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  std::u32string& line = lines_[size_t(caretLine_)];
  const bool extend = s & ssShift;
  switch (key) {
    case win::VK_LEFT:
      // At the very start of the text the caret is set to where it already is, which still drops
      // the selection when Shift is up.
      if (caretCol_ > 0) SetCaret(caretLine_, caretCol_ - 1, extend);
      else if (caretLine_ > 0) SetCaret(caretLine_ - 1, int(lines_[size_t(caretLine_) - 1].size()), extend);
      else SetCaret(caretLine_, caretCol_, extend);
      break;
    case win::VK_RIGHT:
      if (caretCol_ < int(line.size())) SetCaret(caretLine_, caretCol_ + 1, extend);
      else if (caretLine_ + 1 < int(lines_.size())) SetCaret(caretLine_ + 1, 0, extend);
      else SetCaret(caretLine_, caretCol_, extend);
      break;
    case win::VK_UP:
    case win::VK_DOWN:
    case win::VK_PRIOR:
    case win::VK_NEXT: {
      const int step = key == win::VK_UP ? -1 : key == win::VK_DOWN ? 1 : key == win::VK_PRIOR ? -VisibleRows() : VisibleRows();
      const auto& rows = Rows();
      const TRow& to = rows[size_t(std::clamp(RowOfCaret() + step, 0, int(rows.size()) - 1))];
      // The offset counts from the start of the wrapped row, not of the line, and is cut to the
      // target row: offset 7 on a row of 3 gives 3.
      const int offset = caretCol_ - rows[size_t(RowOfCaret())].start;
      SetCaret(to.line, to.start + std::min(offset, to.length), extend);
      break;
    }
    // Home and End go by the whole line, not by the wrapped row.
    case win::VK_HOME: SetCaret((s & ssCtrl) ? 0 : caretLine_, 0, extend); break;
    case win::VK_END:
      if (s & ssCtrl) SetCaret(int(lines_.size()) - 1, int(lines_.back().size()), extend);
      else SetCaret(caretLine_, int(line.size()), extend);
      break;
    case win::VK_DELETE:
      if (ReadOnly) break;
      // At the end of the text the last branch leaves the switch before Edited, so OnChange does
      // not fire when nothing changed.
      if (HasSelection()) DeleteSelection();
      else if (caretCol_ < int(line.size())) line.erase(size_t(caretCol_), 1);
      else if (caretLine_ + 1 < int(lines_.size())) {
        line += lines_[size_t(caretLine_) + 1];
        lines_.erase(lines_.begin() + caretLine_ + 1);
      } else break;
      Edited();
      break;
    default:
      if (!(s & ssCtrl)) break;
      if (key == 'A') SelectAll();
      // Copying does not depend on ReadOnly, so Ctrl+X in read-only text copies and deletes
      // nothing.
      if ((key == 'C' || key == 'X') && HasSelection()) Clipboard().AsText = SelText();
      if (key == 'X' && !ReadOnly && HasSelection()) {
        DeleteSelection();
        Edited();
      }
      if (key == 'V' && !ReadOnly) InsertText(Clipboard().AsText);
      break;
  }
}

void TCustomMemo::DoKeyPress(char32_t& key) {
  TCustomControl::DoKeyPress(key);
  if (key == 0 || ReadOnly) return;
  if (HasSelection() && (key == 8 || key == 13 || (key >= 32 && key != 127))) {
    DeleteSelection();
    if (key == 8) {
      Edited();
      return;
    }
  }
  // Taken after DeleteSelection, which can erase lines and move the caret to another one.
  std::u32string& line = lines_[size_t(caretLine_)];
  if (key == 8) {
    if (caretCol_ > 0) {
      line.erase(size_t(caretCol_) - 1, 1);
      --caretCol_;
    } else if (caretLine_ > 0) {
      // The joint is the old end of the previous line, so its length is read before the text is
      // appended.
      caretCol_ = int(lines_[size_t(caretLine_) - 1].size());
      lines_[size_t(caretLine_) - 1] += line;
      lines_.erase(lines_.begin() + caretLine_);
      --caretLine_;
    } else {
      return;
    }
  } else if (key == 13) {
    std::u32string rest = line.substr(size_t(caretCol_));
    line.resize(size_t(caretCol_));
    lines_.insert(lines_.begin() + caretLine_ + 1, std::move(rest));
    ++caretLine_;
    caretCol_ = 0;
  } else if (key >= 32 && key != 127) {
    if (MaxLength > 0 && TotalLength() >= MaxLength) return;
    line.insert(size_t(caretCol_), 1, key);
    ++caretCol_;
  } else {
    return;
  }
  anchorLine_ = caretLine_;
  anchorCol_ = caretCol_;
  // Edited has to come before EnsureCaretVisible, which would otherwise search rows laid out for
  // the old text.
  Edited();
  EnsureCaretVisible();
}

void TCustomMemo::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  const gdi::TRect area = TextArea();
  if (ScrollBars == TScrollStyle::ssVertical && x >= area.Right + 2) {
    SetTopRow(VScrollBarClick(gdi::Rect(0, 2, Width, Height - 2), y, top_, VisibleRows()));
    return;
  }
  const auto [line, col] = PosAt(x, y);
  SetCaret(line, col, s & ssShift);
}

void TCustomMemo::DoMouseMove(TShiftState s, int x, int y) {
  TCustomControl::DoMouseMove(s, x, y);
  if (!(s & ssLeft) || !Focused()) return;
  const auto [line, col] = PosAt(x, y);
  SetCaret(line, col, true);
}

// One wheel notch is 120 and moves three rows; a positive delta goes up.
void TCustomMemo::DoMouseWheel(TShiftState s, int delta, int x, int y) { SetTopRow(top_ - delta / 120 * 3); }

void TCustomMemo::PaintRow(gdi::Bitmap& bmp, const gdi::TRect& clip, const TRow& row, int x, int y) {
  gdi::TFont f = Font;
  if (!IsEnabled()) f.Color = clGrayText;
  const std::u32string_view text = std::u32string_view(lines_[size_t(row.line)]).substr(size_t(row.start), size_t(row.length));
  gdi::DrawText(bmp, clip, x, y, f, ToUtf8(text), gdi::PixelOf(f.Color));
}

void TCustomMemo::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect inner = DrawEdge(bmp, ClientRect(), TEdge::Sunken);
  bmp.FillRect(inner, Color);
  const gdi::TRect area = TextArea();
  const auto& rows = Rows();
  // The text may have shrunk since the last scroll, so top_ is brought back into range before rows
  // are drawn.
  top_ = std::clamp(top_, 0, std::max(0, int(rows.size()) - VisibleRows()));
  const int h = RowHeight();
  const bool focused = Focused() && !ReadOnly;
  const int caretRow = focused ? RowOfCaret() : -1;
  const auto [from, to] = Selection();
  const bool showSelection = Focused() && HasSelection();
  for (int i = top_, y = area.Top; i < int(rows.size()) && y < area.Bottom; ++i, y += h) {
    const TRow& r = rows[size_t(i)];
    PaintRow(bmp, area, r, area.Left, y);
    // The selected part of the row: highlighted, its text drawn again over it.
    const TPos rowStart{r.line, r.start}, rowEnd{r.line, r.start + r.length};
    if (showSelection && from < rowEnd && rowStart < to) {
      const std::u32string& line = lines_[size_t(r.line)];
      // Cuts the selection to this row: columns 3 to 10 over a row [8, 13) give 8 to 10.
      const int a = std::max(from, rowStart).col, b = std::min(to, rowEnd).col;
      auto xOf = [&](int col) {
        return area.Left + gdi::TextExtent(Font, ToUtf8(std::u32string_view(line).substr(size_t(r.start), size_t(col - r.start)))).cx;
      };
      const gdi::TRect sel = gdi::IntersectRect(gdi::Rect(xOf(a), y, xOf(b), y + h), area);
      bmp.FillRect(sel, clHighlight);
      // The whole row is drawn from its own left edge and clipped to sel, so the highlighted
      // characters fall on those beneath.
      gdi::DrawText(bmp, sel, area.Left, y, Font, ToUtf8(std::u32string_view(line).substr(size_t(r.start), size_t(r.length))),
                    gdi::PixelOf(clHighlightText));
    }
    if (i == caretRow) {
      const std::u32string& line = lines_[size_t(r.line)];
      const int cx = area.Left + gdi::TextExtent(Font, ToUtf8(std::u32string_view(line).substr(size_t(r.start), size_t(caretCol_ - r.start)))).cx;
      VLine(bmp, cx, y, std::min(y + h, area.Bottom), clWindowText);
    }
  }
  if (ScrollBars == TScrollStyle::ssVertical)
    DrawVScrollBar(bmp, gdi::Rect(inner.Right - ScrollBarSize, inner.Top, inner.Right, inner.Bottom), top_,
                   VisibleRows(), int(rows.size()));
}

}  // namespace vcl
