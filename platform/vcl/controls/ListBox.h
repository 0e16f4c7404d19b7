#pragma once
// A list box: one column of items, one selected, scrolled with the wheel, the
// scroll bar or the keyboard; owner-drawn rows through OnDrawItem.
#include <functional>

#include "platform/vcl/controls/ItemsControl.h"

namespace vcl {

enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed };
using TOwnerDrawState = uint8_t;
enum : uint8_t { odSelected = 1, odFocused = 2, odDisabled = 4 };
using TDrawItemEvent = std::function<void(gdi::TCanvas& canvas, int index, const gdi::TRect& rect, TOwnerDrawState state)>;

class TCustomListBox : public TItemsControl {
public:
  explicit TCustomListBox(TComponent* owner);
  TListBoxStyle Style = TListBoxStyle::lbStandard;
  // Several rows selected at once: a click selects one, Ctrl+click adds or
  // removes one, Shift+click the rows from the last plain click.
  bool MultiSelect = false;
  int ItemHeight = 0;  // 0: the font's line height
  TDrawItemEvent OnDrawItem;

  int TopIndex() const { return top_; }
  void SetTopIndex(int index);
  int RowHeight() const;
  int VisibleRows() const;
  // The item at a client point; -1 when none.
  int ItemAtPos(int x, int y) const;
  gdi::TRect ItemRect(int index) const;
  bool WantsKey(win::WORD key, TShiftState) const override;

  // With MultiSelect: each row's mark (without it the selected row is ItemIndex).
  bool Selected(int index) const;
  void SetSelected(int index, bool on);
  int SelCount() const;
  void ClearSelection();
  // Moves an item (with its marks); ItemIndex follows the item it was on.
  void MoveItem(int from, int to);

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseWheel(TShiftState s, int delta, int x, int y) override;
  void ItemsChanged() override;
  // Room left of the text (check boxes), and what is drawn there.
  virtual int TextIndent() const { return 0; }
  virtual int MinRowHeight() const { return 1; }
  virtual void PaintItemExtra(gdi::Bitmap& bmp, int index, const gdi::TRect& rect) {}
  // Marks that travel with the items when they move (check marks).
  virtual void ItemMoved(int from, int to) {}
  // Selection by the user: scrolls it into view and fires OnClick.
  void UserSelect(int index);
  gdi::TRect Inner() const { return gdi::Rect(2, 2, Width - 2, Height - 2); }
  bool HasScrollBar() const { return Items().Count() > VisibleRows(); }

private:
  void EnsureVisible(int index);
  int top_ = 0;
  std::vector<bool> selected_;
  int anchor_ = -1;
};

class TListBox : public TCustomListBox {
public:
  using TCustomListBox::TCustomListBox;
};

}  // namespace vcl
