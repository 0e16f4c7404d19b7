/*
 * Keeps a check mark for the items of a list box, in a vector beside the list. Mouse and Space go
 * through Toggle, which fires OnClickCheck; SetChecked called from code does not. The vector may
 * be shorter than the list, and a missing entry reads as unchecked.
 */
#include "platform/vcl/controls/CheckLst.h"

namespace vcl {

void TCheckListBox::SetChecked(int index, bool on) {
  if (index < 0 || index >= Items().Count()) return;
  if (checked_.size() < size_t(Items().Count())) checked_.resize(size_t(Items().Count()));
  if (checked_[size_t(index)] == on) return;
  checked_[size_t(index)] = on;
  Invalidate();
}

void TCheckListBox::Toggle(int index) {
  if (index < 0 || index >= Items().Count() || !IsEnabled()) return;
  SetChecked(index, !Checked(index));
  if (OnClickCheck) OnClickCheck();
}

void TCheckListBox::PaintItemExtra(gdi::Bitmap& bmp, int index, const gdi::TRect& rect) {
  DrawCheckBox(bmp, rect.Left + 2, rect.Top + (rect.Height() - CheckSize) / 2,
               Checked(index) ? TCheckState::Checked : TCheckState::Unchecked, IsEnabled());
}

void TCheckListBox::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomListBox::DoMouseDown(b, s, x, y);
  const int index = ItemAtPos(x, y);
  // The index is tested before ItemRect uses it; clicks right of the indent only select.
  if (b == TMouseButton::mbLeft && index >= 0 && x < ItemRect(index).Left + TextIndent()) Toggle(index);
}

void TCheckListBox::DoKeyPress(char32_t& key) {
  TCustomListBox::DoKeyPress(key);
  if (key == ' ') {
    Toggle(ItemIndex());
    key = 0;
  }
}

void TCheckListBox::ItemMoved(int from, int to) {
  std::vector<bool>& c = checked_;
  // Brought to full length first so both positions exist. Moving 0 to 2 in (on, off, off) leaves
  // (off, off, on).
  c.resize(size_t(Items().Count()));
  const bool mark = c[size_t(from)];
  c.erase(c.begin() + from);
  c.insert(c.begin() + to, mark);
}

void TCheckListBox::ItemsChanged() {
  // Replacing the items clears the marks; adding or deleting keeps the others'.
  if (Items().Count() == 0) checked_.clear();
  TCustomListBox::ItemsChanged();
}

}  // namespace vcl
