#pragma once
// The options dialog's Hardware and Remote pages as their snapshots show them.
#include "ui/dialogs/UOptions.h"

namespace ui::test {

inline void PrepareOptionsPage(TfrmOptions& form, vcl::TTabSheet* page, size_t headerIndex) {
  form.SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  gdi::TFont f = form.HeaderLabels[headerIndex]->Font;
  f.Name = gdi::TestFontName;
  form.HeaderLabels[headerIndex]->SetFont(f);
  form.Position = vcl::TPosition::poDesigned;
  form.SetBounds(4, 4, form.Width, form.Height);
  form.pcOptions->SetActivePage(page);
}

}  // namespace ui::test
