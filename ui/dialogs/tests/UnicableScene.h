#pragma once
// The Unicable dialog as its snapshot shows it, for the headless and the X tests.
#include "ui/dialogs/UUnicable.h"

namespace ui::test {

inline void PrepareUnicable(TfrmUnicable& form) {
  form.SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  hardware::TDeviceEntry e{};
  e.Name = "Sat Tuner 1";
  e.SlotFrequency = 1210;
  e.Slot = 2;
  form.LoadFromEntry(e);
  form.Position = vcl::TPosition::poDesigned;
  form.SetBounds(4, 4, form.Width, form.Height);
}

}  // namespace ui::test
