#pragma once
// A date picker: the date as text in the short date format, the field under
// the caret (day, month or year) stepped with Up and Down, Left and Right
// moving between the fields; OnChange after every change.
#include "platform/rtl/DateText.h"
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

class TDateTimePicker : public TCustomControl {
public:
  explicit TDateTimePicker(TComponent* owner);

  rtl::TDateFormat Format;  // day.month.year unless set
  TNotifyEvent OnChange;

  rtl::TDateTime Date() const { return date_; }
  // The whole day is kept (the time of day is dropped).
  void SetDate(rtl::TDateTime date);
  std::string Text() const;
  // Text that is no date is refused with a logged message; the old date stays.
  bool SetDateText(std::string_view text);
  // 0, 1, 2: the field in Format order the keys change.
  int Field() const { return field_; }
  bool WantsKey(win::WORD key, TShiftState) const override;

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;

private:
  void Step(int delta);
  rtl::TDateTime date_ = 0;
  int field_ = 0;
};

}  // namespace vcl
