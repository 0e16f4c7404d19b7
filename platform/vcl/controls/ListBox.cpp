#include "platform/vcl/controls/ListBox.h"

#include <algorithm>

namespace vcl {

TCustomListBox::TCustomListBox(TComponent* owner) : TItemsControl(owner) {
  Color = clWindow;
  Width = 121;
  Height = 97;
}

int TCustomListBox::RowHeight() const {
  return std::max(ItemHeight > 0 ? ItemHeight : gdi::TextExtent(Font, "").cy, MinRowHeight());
}

int TCustomListBox::VisibleRows() const { return std::max(1, Inner().Height() / std::max(1, RowHeight())); }

void TCustomListBox::SetTopIndex(int index) {
  index = std::clamp(index, 0, std::max(0, Items().Count() - VisibleRows()));
  if (index == top_) return;
  top_ = index;
  Invalidate();
}

gdi::TRect TCustomListBox::ItemRect(int index) const {
  const gdi::TRect in = Inner();
  const int right = HasScrollBar() ? in.Right - ScrollBarSize : in.Right;
  const int y = in.Top + (index - top_) * RowHeight();
  return gdi::Rect(in.Left, y, right, y + RowHeight());
}

int TCustomListBox::ItemAtPos(int x, int y) const {
  const gdi::TRect in = Inner();
  if (!in.Contains(x, y) || (HasScrollBar() && x >= in.Right - ScrollBarSize)) return -1;
  const int index = top_ + (y - in.Top) / RowHeight();
  return index < Items().Count() ? index : -1;
}

void TCustomListBox::ItemsChanged() {
  top_ = std::clamp(top_, 0, std::max(0, Items().Count() - VisibleRows()));
  selected_.resize(size_t(Items().Count()));
  if (anchor_ >= Items().Count()) anchor_ = -1;
  TItemsControl::ItemsChanged();
}

void TCustomListBox::EnsureVisible(int index) {
  if (index < 0) return;
  if (index < top_) SetTopIndex(index);
  else if (index >= top_ + VisibleRows()) SetTopIndex(index - VisibleRows() + 1);
}

void TCustomListBox::UserSelect(int index) {
  if (index < 0 || index >= Items().Count()) return;
  EnsureVisible(index);
  if (index == ItemIndex()) return;
  SetItemIndex(index);
  Click();
}

bool TCustomListBox::WantsKey(win::WORD key, TShiftState) const {
  return key == win::VK_UP || key == win::VK_DOWN || key == win::VK_LEFT || key == win::VK_RIGHT;
}

void TCustomListBox::DoKeyDown(win::WORD& key, TShiftState s) {
  TItemsControl::DoKeyDown(key, s);
  const win::WORD k = key == win::VK_LEFT ? win::VK_UP : key == win::VK_RIGHT ? win::VK_DOWN : key;
  const int to = NavigateRows(k, ItemIndex(), Items().Count(), VisibleRows());
  if (to != -2) UserSelect(to);
}

void TCustomListBox::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TItemsControl::DoMouseDown(b, s, x, y);
  const gdi::TRect in = Inner();
  if (HasScrollBar() && x >= in.Right - ScrollBarSize && in.Contains(x, y)) {
    SetTopIndex(VScrollBarClick(in, y, top_, VisibleRows()));
    return;
  }
  if (b != TMouseButton::mbLeft) return;
  const int index = ItemAtPos(x, y);
  if (!MultiSelect || index < 0) {
    UserSelect(index);
    return;
  }
  if (s & ssCtrl) {
    SetSelected(index, !Selected(index));
    anchor_ = index;
  } else if ((s & ssShift) && anchor_ >= 0) {
    ClearSelection();
    for (int i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i) SetSelected(i, true);
  } else {
    ClearSelection();
    SetSelected(index, true);
    anchor_ = index;
  }
  EnsureVisible(index);
  SetItemIndex(index);
  Click();
}

bool TCustomListBox::Selected(int index) const {
  if (!MultiSelect) return index >= 0 && index == ItemIndex();
  return index >= 0 && size_t(index) < selected_.size() && selected_[size_t(index)];
}

void TCustomListBox::SetSelected(int index, bool on) {
  if (index < 0 || index >= Items().Count()) return;
  if (!MultiSelect) {
    if (on) SetItemIndex(index);
    else if (index == ItemIndex()) SetItemIndex(-1);
    return;
  }
  selected_.resize(size_t(Items().Count()));
  if (selected_[size_t(index)] == on) return;
  selected_[size_t(index)] = on;
  Invalidate();
}

int TCustomListBox::SelCount() const {
  if (!MultiSelect) return ItemIndex() >= 0 ? 1 : 0;
  return int(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::ClearSelection() {
  if (!MultiSelect) {
    SetItemIndex(-1);
    return;
  }
  std::fill(selected_.begin(), selected_.end(), false);
  Invalidate();
}

void TCustomListBox::MoveItem(int from, int to) {
  const int n = Items().Count();
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  rtl::TStringList items = Items();
  const std::string moving = items[from];
  items.Delete(from);
  items.Insert(to, moving);
  int index = ItemIndex();
  if (index == from) index = to;
  else if (from < index && index <= to) --index;
  else if (to <= index && index < from) ++index;
  std::vector<bool> marks = selected_;
  marks.resize(size_t(n));
  const bool mark = marks[size_t(from)];
  marks.erase(marks.begin() + from);
  marks.insert(marks.begin() + to, mark);
  const int top = top_;
  SetItems(std::move(items));
  selected_ = marks;
  top_ = top;
  SetItemIndex(index);
  ItemMoved(from, to);
  Invalidate();
}

void TCustomListBox::DoMouseMove(TShiftState s, int x, int y) {
  TItemsControl::DoMouseMove(s, x, y);
  if ((s & ssLeft) && Focused()) UserSelect(ItemAtPos(x, std::clamp(y, Inner().Top, Inner().Bottom - 1)));
}

void TCustomListBox::DoMouseWheel(TShiftState s, int delta, int x, int y) {
  SetTopIndex(top_ - delta / 120 * 3);
}

void TCustomListBox::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect in = DrawEdge(bmp, ClientRect(), TEdge::Sunken);
  bmp.FillRect(in, Color);
  const bool focused = Focused();
  const int rows = VisibleRows();
  for (int i = top_; i < Items().Count() && i < top_ + rows + 1; ++i) {
    const gdi::TRect r = gdi::IntersectRect(ItemRect(i), in);
    if (r.IsEmpty()) continue;
    TOwnerDrawState state = 0;
    if (Selected(i)) state |= odSelected;
    if (i == ItemIndex() && focused) state |= odFocused;
    if (!IsEnabled()) state |= odDisabled;
    if (Style == TListBoxStyle::lbOwnerDrawFixed && OnDrawItem) {
      canvas.Font = Font;
      canvas.Brush.Color = (state & odSelected) ? clHighlight : Color;
      canvas.Font.Color = (state & odSelected) ? clHighlightText : Font.Color;
      OnDrawItem(canvas, i, r, state);
    } else {
      gdi::TFont f = Font;
      if (state & odSelected) {
        bmp.FillRect(r, clHighlight);
        f.Color = clHighlightText;
      }
      if (!IsEnabled()) f.Color = clGrayText;
      DrawTextIn(bmp, gdi::Rect(r.Left + 2 + TextIndent(), r.Top, r.Right, r.Bottom), Items()[i], f,
                 {THAlign::Left, TVAlign::Center, false});
    }
    PaintItemExtra(bmp, i, r);
    if (state & odFocused) DrawFocusRect(bmp, r);
  }
  if (HasScrollBar())
    DrawVScrollBar(bmp, gdi::Rect(in.Right - ScrollBarSize, in.Top, in.Right, in.Bottom), top_, rows, Items().Count());
}

}  // namespace vcl
