#pragma once
// A list box: one column of items, one selected, scrolled with the wheel, the
// scroll bar or the keyboard; owner-drawn rows through OnDrawItem.
#include <functional>

#include "platform/vcl/ItemsControl.h"

namespace vcl {

enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed };
using TOwnerDrawState = uint8_t;
enum : uint8_t { odSelected = 1, odFocused = 2, odDisabled = 4 };
using TDrawItemEvent = std::function<void(gdi::TCanvas& canvas, int index, const gdi::TRect& rect, TOwnerDrawState state)>;

class TCustomListBox : public TItemsControl {
public:
  explicit TCustomListBox(TComponent* owner);
  TListBoxStyle Style = TListBoxStyle::lbStandard;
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

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseWheel(TShiftState s, int delta, int x, int y) override;
  void ItemsChanged() override;
  // Selection by the user: scrolls it into view and fires OnClick.
  void UserSelect(int index);
  gdi::TRect Inner() const { return gdi::Rect(2, 2, Width - 2, Height - 2); }
  bool HasScrollBar() const { return Items().Count() > VisibleRows(); }

private:
  void EnsureVisible(int index);
  int top_ = 0;
};

class TListBox : public TCustomListBox {
public:
  using TCustomListBox::TCustomListBox;
};

}  // namespace vcl
