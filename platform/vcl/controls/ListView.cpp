#include "platform/vcl/controls/ListView.h"

#include <algorithm>

namespace vcl {

void TListItem::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  if (view_) view_->ItemChecked(this);
}

bool TListItem::Selected() const { return view_ && view_->selected_ == index_; }

void TListItem::SetSelected(bool on) {
  if (!view_) return;
  if (on) view_->SetItemIndex(index_);
  else if (Selected()) view_->SetItemIndex(-1);
}

void TListItem::Update() {
  if (view_) view_->Invalidate();
}

TCustomListView::TCustomListView(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  ClickOnMouseUp = false;
  Color = clWindow;
  Width = 250;
  Height = 150;
}

TCustomListView::~TCustomListView() {
  for (auto& item : items_) item->view_ = nullptr;
}

TListItem* TCustomListView::AddItem() {
  items_.push_back(std::make_unique<TListItem>());
  TListItem* item = items_.back().get();
  item->view_ = this;
  item->index_ = int(items_.size()) - 1;
  Invalidate();
  return item;
}

void TCustomListView::Renumber() {
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->index_ = int(i);
}

void TCustomListView::DeleteItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  items_.erase(items_.begin() + index);
  Renumber();
  if (selected_ == index) selected_ = -1;
  else if (selected_ > index) --selected_;
  top_ = std::clamp(top_, 0, std::max(0, ItemCount() - VisibleRows()));
  Invalidate();
}

void TCustomListView::ClearItems() {
  items_.clear();
  selected_ = -1;
  top_ = 0;
  Invalidate();
}

void TCustomListView::SetItemIndex(int index) {
  index = index >= 0 && index < ItemCount() ? index : -1;
  if (index == selected_) return;
  TListItem* old = Selected();
  selected_ = index;
  Invalidate();
  if (old && OnSelectItem) OnSelectItem(old, false);
  if (TListItem* item = Selected()) {
    if (OnSelectItem) OnSelectItem(item, true);
    if (OnChange) OnChange(item);
  }
}

void TCustomListView::ItemChecked(TListItem* item) {
  Invalidate();
  if (OnItemChecked) OnItemChecked(item);
  if (OnChange) OnChange(item);
}

int TCustomListView::RowHeight() const { return std::max(gdi::TextExtent(Font, "").cy + 2, CheckSize + 3); }
int TCustomListView::HeaderHeight() const {
  return ShowColumnHeaders && ViewStyle == TViewStyle::vsReport ? gdi::TextExtent(Font, "").cy + 6 : 0;
}

gdi::TRect TCustomListView::Inner() const {
  const int b = BorderStyleSingle ? 2 : 0;
  return gdi::Rect(b, b, Width - b, Height - b);
}

int TCustomListView::VisibleRows() const {
  return std::max(1, (Inner().Height() - HeaderHeight()) / std::max(1, RowHeight()));
}

void TCustomListView::SetTopIndex(int index) {
  index = std::clamp(index, 0, std::max(0, ItemCount() - VisibleRows()));
  if (index == top_) return;
  top_ = index;
  Invalidate();
}

gdi::TRect TCustomListView::ItemRect(int index) const {
  const gdi::TRect in = Inner();
  const int right = HasScrollBar() ? in.Right - ScrollBarSize : in.Right;
  const int y = in.Top + HeaderHeight() + (index - top_) * RowHeight();
  return gdi::Rect(in.Left, y, right, y + RowHeight());
}

int TCustomListView::ItemAtPos(int x, int y) const {
  const gdi::TRect in = Inner();
  const int top = in.Top + HeaderHeight();
  if (y < top || y >= in.Bottom || x < in.Left || x >= (HasScrollBar() ? in.Right - ScrollBarSize : in.Right)) return -1;
  const int index = top_ + (y - top) / RowHeight();
  return index < ItemCount() ? index : -1;
}

void TCustomListView::EnsureVisible(int index) {
  if (index < 0) return;
  if (index < top_) SetTopIndex(index);
  else if (index >= top_ + VisibleRows()) SetTopIndex(index - VisibleRows() + 1);
}

void TCustomListView::UserSelect(int index) {
  if (index < 0 || index >= ItemCount()) return;
  EnsureVisible(index);
  SetItemIndex(index);
}

bool TCustomListView::WantsKey(win::WORD key, TShiftState) const {
  return key == win::VK_UP || key == win::VK_DOWN || key == win::VK_LEFT || key == win::VK_RIGHT;
}

void TCustomListView::DoKeyDown(win::WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  if (const int to = NavigateRows(key, selected_, ItemCount(), VisibleRows()); to != -2) UserSelect(to);
  else if (key == win::VK_SPACE && Checkboxes && Selected()) Selected()->SetChecked(!Selected()->Checked());
}

void TCustomListView::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  const gdi::TRect in = Inner();
  if (HasScrollBar() && x >= in.Right - ScrollBarSize && in.Contains(x, y)) {
    const int top = in.Top + HeaderHeight();
    if (y >= top) SetTopIndex(VScrollBarClick(gdi::Rect(in.Left, top, in.Right, in.Bottom), y, top_, VisibleRows()));
    return;
  }
  const int index = ItemAtPos(x, y);
  if (index < 0) return;
  const gdi::TRect r = ItemRect(index);
  // The check box sits at the row's left, before the caption.
  if (Checkboxes && b == TMouseButton::mbLeft && x >= r.Left + 2 && x < r.Left + 4 + CheckSize) {
    TListItem* item = Item(index);
    item->SetChecked(!item->Checked());
  }
  UserSelect(index);
  if (b == TMouseButton::mbLeft) {
    Click();
    if (s & ssDouble) DblClick();
  }
}

void TCustomListView::DoMouseWheel(TShiftState s, int delta, int x, int y) { SetTopIndex(top_ - delta / 120 * 3); }

void TCustomListView::PaintRow(gdi::TCanvas& canvas, int index, const gdi::TRect& r) {
  gdi::Bitmap& bmp = canvas.Target();
  TListItem* item = Item(index);
  TOwnerDrawState state = 0;
  if (index == selected_) state |= odSelected;
  if (index == selected_ && Focused()) state |= odFocused;
  if (!IsEnabled()) state |= odDisabled;
  canvas.Font = Font;
  canvas.Brush.Color = Color;
  canvas.Brush.Style = gdi::TBrushStyle::bsSolid;
  if (OwnerDraw && OnDrawItem) {
    OnDrawItem(canvas, item, r, state);
    return;
  }
  if (OnCustomDrawItem) {
    bool defaultDraw = true;
    OnCustomDrawItem(canvas, item, r, state, defaultDraw);
    if (!defaultDraw) return;
  }
  int x = r.Left + 2;
  if (Checkboxes) {
    DrawCheckBox(bmp, x, r.Top + (r.Height() - CheckSize) / 2,
                 item->Checked() ? TCheckState::Checked : TCheckState::Unchecked, IsEnabled());
    x += CheckSize + 4;
  }
  const bool selected = state & odSelected;
  int colLeft = r.Left;
  for (size_t c = 0; c < std::max<size_t>(1, Columns.size()); ++c) {
    const int w = Columns.empty() ? r.Width() : Columns[c].Width;
    const int start = c == 0 ? x : colLeft + 4;
    const std::string& text = c == 0 ? item->Caption : (c - 1 < item->SubItems.size() ? item->SubItems[c - 1] : std::string());
    gdi::TFont f = Font;
    if (!IsEnabled()) f.Color = clGrayText;
    const gdi::TRect cell = gdi::Rect(start, r.Top, colLeft + w - 2, r.Bottom);
    // The caption is highlighted alone, or the whole row with RowSelect.
    if (selected && (c == 0 || RowSelect)) {
      const int tw = gdi::TextExtent(f, text).cx;
      const gdi::TRect hl = RowSelect ? gdi::Rect(c == 0 ? start - 1 : colLeft, r.Top, colLeft + w, r.Bottom)
                                      : gdi::Rect(start - 1, r.Top, std::min(cell.Right, start + tw + 2), r.Bottom);
      bmp.FillRect(gdi::IntersectRect(hl, r), clHighlight);
      f.Color = clHighlightText;
    }
    if (!cell.IsEmpty())
      DrawTextIn(bmp, cell, text, f,
                 {Columns.empty() ? THAlign::Left : Columns[c].Alignment, TVAlign::Center, false, false, true});
    colLeft += w;
  }
  if (state & odFocused) {
    const int right = RowSelect || Columns.empty() ? r.Right : std::min(r.Right, r.Left + Columns[0].Width);
    DrawFocusRect(bmp, gdi::Rect(Checkboxes ? x - 1 : r.Left, r.Top, right, r.Bottom));
  }
}

void TCustomListView::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  gdi::TRect in = ClientRect();
  if (BorderStyleSingle) in = DrawEdge(bmp, in, TEdge::Sunken);
  bmp.FillRect(in, Color);
  if (const int hh = HeaderHeight()) {
    int x = in.Left;
    for (const TListColumn& col : Columns) {
      const gdi::TRect h = gdi::IntersectRect(gdi::Rect(x, in.Top, x + col.Width, in.Top + hh), in);
      if (!h.IsEmpty()) {
        DrawButtonFace(bmp, h, false, false);
        DrawTextIn(bmp, gdi::Rect(h.Left + 4, h.Top, h.Right - 4, h.Bottom), col.Caption, Font,
                   {col.Alignment, TVAlign::Center, false, false, true}, IsEnabled());
      }
      x += col.Width;
    }
    if (x < in.Right) DrawButtonFace(bmp, gdi::Rect(x, in.Top, in.Right, in.Top + hh), false, false);
  }
  top_ = std::clamp(top_, 0, std::max(0, ItemCount() - VisibleRows()));
  const gdi::TRect body = gdi::Rect(in.Left, in.Top + HeaderHeight(), in.Right, in.Bottom);
  for (int i = top_; i < ItemCount() && i <= top_ + VisibleRows(); ++i) {
    const gdi::TRect r = ItemRect(i);
    if (gdi::IntersectRect(r, body).IsEmpty()) continue;
    // A row paints into its own bitmap, so an owner's drawing stays inside it.
    gdi::Bitmap row(r.Width(), r.Height());
    row.Fill(Color);
    gdi::TCanvas rc(row);
    PaintRow(rc, i, gdi::Rect(0, 0, r.Width(), r.Height()));
    const gdi::TRect vis = gdi::IntersectRect(r, body);
    CopyBitmap(bmp, vis.Left, vis.Top, row, gdi::Bounds(vis.Left - r.Left, vis.Top - r.Top, vis.Width(), vis.Height()));
  }
  if (HasScrollBar())
    DrawVScrollBar(bmp, gdi::Rect(in.Right - ScrollBarSize, body.Top, in.Right, in.Bottom), top_, VisibleRows(), ItemCount());
}

}  // namespace vcl
