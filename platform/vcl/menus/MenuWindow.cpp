/*
 * Shows one level of a popup menu as a borderless window and turns mouse and keys into a
 * selection, a sub-menu or a click. The rows are the item's visible children, fixed at
 * construction, and sizes, painting and hit tests all work from them. Sub-menus are opened and
 * closed through the TPopupMenu, whose windows_ list is indexed by level, so this window's
 * sub-menu is at level_ + 1.
 */
#include "platform/vcl/menus/MenuWindow.h"

#include <algorithm>

namespace vcl {

using namespace win;

namespace {
constexpr int kMenuFrame = 2, kMenuSeparator = 8, kCheckColumn = 20, kArrowColumn = 16, kMenuGap = 20;
}

// Measures all rows once to find the window's size. With a text height of 13, two entries and a
// line need 4 + 19 + 19 + 8 = 50 pixels. Room for shortcuts is added only if some row has one.
TMenuWindow::TMenuWindow(TPopupMenu& menu, TMenuItem& item, size_t level) : TCustomForm(nullptr), menu_(menu), item_(item), level_(level) {
  BorderStyle = TFormBorderStyle::bsNone;
  ClickOnMouseUp = false;
  Color = clBtnFace;
  Font = menu.Font;
  ParentFont = false;
  for (int i = 0; i < item.Count(); ++i)
    if (item.Items(i)->Visible) rows_.push_back(item.Items(i));
  textHeight_ = gdi::TextExtent(Font, "").cy;
  int shortCutWidth = 0;
  int height = 2 * kMenuFrame;
  for (size_t i = 0; i < rows_.size(); ++i) {
    captionWidth_ = std::max(captionWidth_, MeasureText(Font, rows_[i]->Caption, {}).cx);
    shortCutWidth = std::max(shortCutWidth, gdi::TextExtent(Font, ShortCutToText(rows_[i]->ShortCut)).cx);
    height += RowHeight(int(i));
  }
  Width = 2 * kMenuFrame + kCheckColumn + captionWidth_ + (shortCutWidth ? kMenuGap + shortCutWidth : 0) + kArrowColumn;
  Height = std::max(height, 2 * kMenuFrame + 4);
}

// The 6 extra pixels are split by Paint, which starts the text 3 below the row's top.
int TMenuWindow::RowHeight(int row) const { return rows_[size_t(row)]->IsLine() ? kMenuSeparator : textHeight_ + 6; }

gdi::TRect TMenuWindow::RowRect(int row) const {
  if (row < 0 || row >= int(rows_.size())) return {};
  int y = kMenuFrame;
  for (int i = 0; i < row; ++i) y += RowHeight(i);
  return gdi::Bounds(kMenuFrame, y, Width - 2 * kMenuFrame, RowHeight(row));
}

// The counterpart of RowRect; both must add up the same heights. The frame belongs to no row and
// gives -1.
int TMenuWindow::RowAt(int y) const {
  int top = kMenuFrame;
  for (int i = 0; i < int(rows_.size()); ++i) {
    const int h = RowHeight(i);
    if (y >= top && y < top + h) return i;
    top += h;
  }
  return -1;
}

bool TMenuWindow::Selectable(int row) const {
  return row >= 0 && row < int(rows_.size()) && !rows_[size_t(row)]->IsLine();
}

void TMenuWindow::Select(int row) {
  if (!Selectable(row)) row = -1;
  if (row == selected_) return;
  selected_ = row;
  Invalidate();
  if (row >= 0) Application().SetHint(rows_[size_t(row)]->Hint);
}

// Lines are skipped, disabled entries are not. Adding n keeps the remainder from going negative:
// from row 0 of 4, up gives (0 - 1 + 4) % 4 = 3. The limit of n tries ends the search when all
// rows are lines.
void TMenuWindow::Step(int direction) {
  const int n = int(rows_.size());
  if (n == 0) return;
  int row = selected_;
  for (int tries = 0; tries < n; ++tries) {
    row = row < 0 ? (direction > 0 ? 0 : n - 1) : (row + direction + n) % n;
    if (Selectable(row)) {
      Select(row);
      return;
    }
  }
}

void TMenuWindow::Choose(int row) {
  if (!Selectable(row)) return;
  // Taken before the menu closes, as the click comes last. A disabled entry leaves the menu open.
  TMenuItem* item = rows_[size_t(row)];
  if (!item->Enabled) return;
  Select(row);
  if (item->Count() > 0) {
    menu_.OpenSub(*this, row);
    return;
  }
  menu_.CloseMenu();  // this window is gone from the screen now; it is freed later
  item->Click();
}

void TMenuWindow::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  bmp.Fill(Color);
  DrawEdge(bmp, ClientRect(), TEdge::Raised);
  for (int i = 0; i < int(rows_.size()); ++i) {
    const TMenuItem& it = *rows_[size_t(i)];
    const gdi::TRect r = RowRect(i);
    if (it.IsLine()) {
      const int y = r.Top + r.Height() / 2 - 1;
      HLine(bmp, r.Left + 1, r.Right - 1, y, clBtnShadow);
      HLine(bmp, r.Left + 1, r.Right - 1, y + 1, clBtnHighlight);
      continue;
    }
    const bool hot = i == selected_;
    if (hot) bmp.FillRect(r, clHighlight);
    gdi::TFont f = Font;
    f.Color = !it.Enabled ? clGrayText : hot ? clHighlightText : clBtnText;
    const int ty = r.Top + 3;
    if (it.Checked) {
      const gdi::TColor c = f.Color;
      if (it.RadioItem) {
        bmp.FillRect(gdi::Bounds(r.Left + 7, r.Top + r.Height() / 2 - 2, 5, 5), c);
      } else {
        // The tick goes down for three columns and up for four: from the middle of the row the
        // offsets are -1, 0, 1, 0, -1, -2, -3.
        for (int k = 0; k < 7; ++k) {
          const int px = r.Left + 5 + k, py = (k < 3 ? r.Top + r.Height() / 2 - 1 + k : r.Top + r.Height() / 2 + 3 - k);
          VLine(bmp, px, py, py + 2, c);
        }
      }
    }
    TTextFormat fmt;
    const gdi::TRect textRect = gdi::Rect(r.Left + kCheckColumn, ty, r.Right - kArrowColumn, ty + textHeight_);
    DrawTextIn(bmp, textRect, it.Caption, f, fmt, true);
    if (const std::string sc = ShortCutToText(it.ShortCut); !sc.empty()) {
      fmt.AccessKeys = false;
      fmt.HAlign = THAlign::Right;
      DrawTextIn(bmp, textRect, sc, f, fmt, true);
    }
    if (it.Count() > 0) DrawArrow(bmp, gdi::Rect(r.Right - kArrowColumn, r.Top, r.Right, r.Bottom), TArrow::Right, f.Color);
  }
}

void TMenuWindow::DoMouseMove(TShiftState s, int x, int y) {
  const int row = ClientRect().Contains(x, y) ? RowAt(y) : -1;
  // Leaving the rows keeps the selection, so the entry stays marked while the mouse is in its
  // sub-menu.
  if (row < 0 || row == selected_) return;
  Select(row);
  // Resting on an entry with a sub-menu opens it; any other entry closes the deeper ones.
  if (Selectable(row) && rows_[size_t(row)]->Count() > 0 && rows_[size_t(row)]->Enabled) menu_.OpenSub(*this, row);
  else menu_.CloseFrom(level_ + 1);
}

void TMenuWindow::DoMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (ClientRect().Contains(x, y)) Choose(RowAt(y));
}

void TMenuWindow::DoKeyDown(WORD& key, TShiftState s) {
  switch (key) {
    case VK_UP: Step(-1); break;
    case VK_DOWN: Step(1); break;
    case VK_RIGHT:
      if (Selectable(selected_) && rows_[size_t(selected_)]->Count() > 0 && rows_[size_t(selected_)]->Enabled) {
        menu_.OpenSub(*this, selected_);
        // Selects the first entry of the sub-menu, if one was opened.
        if (menu_.windows_.size() > level_ + 1) menu_.windows_[level_ + 1]->Step(1);
      }
      break;
    case VK_LEFT:
      if (level_ > 0) menu_.CloseFrom(level_);
      break;
    case VK_ESCAPE:
      if (level_ > 0) menu_.CloseFrom(level_);
      else menu_.CloseMenu();
      break;
    case VK_RETURN:
    case VK_SPACE:
      Choose(selected_);
      // Choose may have closed the menu, but this window is freed only later, so its members can
      // still be read.
      if (selected_ >= 0 && menu_.windows_.size() > level_ + 1) menu_.windows_[level_ + 1]->Step(1);
      break;
    // Other keys keep their value, so letters can still reach DoKeyPress.
    default: return;
  }
  key = 0;
}

void TMenuWindow::DoKeyPress(char32_t& key) {
  // A letter chooses the entry whose access key it is.
  const char32_t up = key >= 'a' && key <= 'z' ? key - 32 : key;
  for (int i = 0; i < int(rows_.size()); ++i) {
    // Spaces and control characters never match. The first matching row wins and uses up the key,
    // even if it is disabled.
    if (up > ' ' && rows_[size_t(i)]->AccessKey() == up) {
      key = 0;
      Choose(i);
      return;
    }
  }
}

}  // namespace vcl
