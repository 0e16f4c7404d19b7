#pragma once
// A list view in report style: a header of columns, rows of a caption and
// sub-items, optional check boxes, whole-row selection, owner and custom
// drawing of rows, scrolling by wheel, scroll bar and keyboard. Space or a
// click on the box ticks a row.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms/CustomControl.h"
#include "platform/vcl/controls/ListBox.h"

namespace vcl {

struct TListColumn {
  std::string Caption;
  int Width = 50;
  THAlign Alignment = THAlign::Left;
};

class TCustomListView;

class TListItem {
public:
  std::string Caption;
  std::vector<std::string> SubItems;
  void* Data = nullptr;

  int Index() const { return index_; }
  bool Checked() const { return checked_; }
  // Ticks or clears the box; OnItemChecked fires when it changed.
  void SetChecked(bool on);
  bool Selected() const;
  void SetSelected(bool on);
  // Repaint after changing Caption or SubItems.
  void Update();

private:
  friend class TCustomListView;
  TCustomListView* view_ = nullptr;
  int index_ = 0;
  bool checked_ = false;
};

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
using TLVDrawItemEvent = std::function<void(gdi::TCanvas& canvas, TListItem* item, const gdi::TRect& rect, TOwnerDrawState state)>;
// Called before a row is drawn; leaving defaultDraw true draws it the normal way.
using TLVCustomDrawItemEvent =
    std::function<void(gdi::TCanvas& canvas, TListItem* item, const gdi::TRect& rect, TOwnerDrawState state, bool& defaultDraw)>;

class TCustomListView : public TCustomControl {
public:
  explicit TCustomListView(TComponent* owner);
  ~TCustomListView() override;

  std::vector<TListColumn> Columns;
  TViewStyle ViewStyle = TViewStyle::vsReport;
  bool Checkboxes = false;
  bool RowSelect = false;
  bool ReadOnly = false;
  bool ShowColumnHeaders = true;
  bool OwnerDraw = false;
  bool BorderStyleSingle = true;
  TLVDrawItemEvent OnDrawItem;             // with OwnerDraw
  TLVCustomDrawItemEvent OnCustomDrawItem;
  std::function<void(TListItem* item)> OnChange;      // selection or check changed
  std::function<void(TListItem* item, bool selected)> OnSelectItem;
  std::function<void(TListItem* item)> OnItemChecked;

  // Items.
  int ItemCount() const { return int(items_.size()); }
  TListItem* Item(int index) const { return index >= 0 && index < ItemCount() ? items_[size_t(index)].get() : nullptr; }
  TListItem* AddItem();
  void DeleteItem(int index);
  void ClearItems();
  TListItem* Selected() const { return Item(selected_); }
  int ItemIndex() const { return selected_; }
  void SetItemIndex(int index);

  int TopIndex() const { return top_; }
  void SetTopIndex(int index);
  int RowHeight() const;
  int HeaderHeight() const;
  int VisibleRows() const;
  gdi::TRect ItemRect(int index) const;  // the whole row (selection bounds)
  int ItemAtPos(int x, int y) const;
  bool WantsKey(win::WORD key, TShiftState) const override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseWheel(TShiftState s, int delta, int x, int y) override;
  gdi::TRect Inner() const;
  bool HasScrollBar() const { return ItemCount() > VisibleRows(); }

private:
  friend class TListItem;
  void ItemChecked(TListItem* item);
  void UserSelect(int index);
  void EnsureVisible(int index);
  void Renumber();
  void PaintRow(gdi::TCanvas& canvas, int index, const gdi::TRect& r);
  std::vector<std::unique_ptr<TListItem>> items_;
  int selected_ = -1;
  int top_ = 0;
};

class TListView : public TCustomListView {
public:
  using TCustomListView::TCustomListView;
};

}  // namespace vcl
