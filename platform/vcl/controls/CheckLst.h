#pragma once
#include "platform/vcl/controls/StdCtrls.h"

namespace vcl {

// A list box whose items have check boxes: a click on the box or Space flips
// it and fires OnClickCheck.
class TCheckListBox : public TCustomListBox {
public:
  using TCustomListBox::TCustomListBox;
  TNotifyEvent OnClickCheck;
  bool Checked(int index) const { return size_t(index) < checked_.size() && checked_[size_t(index)]; }
  void SetChecked(int index, bool on);

protected:
  int TextIndent() const override { return CheckSize + 4; }
  int MinRowHeight() const override { return CheckSize + 2; }
  void PaintItemExtra(gdi::Bitmap& bmp, int index, const gdi::TRect& rect) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoKeyPress(char32_t& key) override;
  void ItemMoved(int from, int to) override;
  void ItemsChanged() override;

private:
  void Toggle(int index);
  std::vector<bool> checked_;
  int lastCount_ = 0;
};

}  // namespace vcl
