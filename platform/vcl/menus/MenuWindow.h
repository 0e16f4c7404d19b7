#pragma once
// One level of an open pop-up menu: a borderless top-level form listing the
// visible children of an item, one highlighted row, walked with the mouse or
// the arrow keys.
#include <vector>

#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/menus/Menus.h"

namespace vcl {

class TMenuWindow : public TCustomForm {
public:
  TMenuWindow(TPopupMenu& menu, TMenuItem& item, size_t level);

  TMenuItem& Item() const { return item_; }
  size_t Level() const { return level_; }
  // The rows shown: the item's visible children.
  const std::vector<TMenuItem*>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  void Select(int row);
  gdi::TRect RowRect(int row) const;
  int RowAt(int y) const;
  // Clicks the row: a sub-menu opens, any other item closes the menu and runs.
  void Choose(int row);

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoKeyPress(char32_t& key) override;

private:
  bool Selectable(int row) const;
  void Step(int direction);
  int RowHeight(int row) const;
  TPopupMenu& menu_;
  TMenuItem& item_;
  size_t level_;
  std::vector<TMenuItem*> rows_;
  int selected_ = -1;
  int textHeight_ = 0, captionWidth_ = 0;
};

}  // namespace vcl
