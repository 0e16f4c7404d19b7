#pragma once
// The options dialog's General page as its snapshot shows it, for the
// headless and the X tests.
#include "ui/dialogs/UOptions.h"

namespace ui::test {

inline void PrepareGeneralPage(TfrmOptions& form) {
  form.SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  // The controls with fonts of their own draw with the test font too.
  for (vcl::TControl* c : {static_cast<vcl::TControl*>(form.edCapturedir), static_cast<vcl::TControl*>(form.edTimeshift),
                           static_cast<vcl::TControl*>(form.HeaderLabels[0])}) {
    gdi::TFont f = c->Font;
    f.Name = gdi::TestFontName;
    c->SetFont(f);
  }
  form.edCapturedir->SetText("/home/viewer/Videos/");
  form.edTimeshift->SetText("/home/viewer/Videos/");
  form.Position = vcl::TPosition::poDesigned;
  form.SetBounds(4, 4, form.Width, form.Height);  // whole on the test server's 640x480 screen
  form.pcOptions->SetActivePageIndex(0);
}

}  // namespace ui::test
