/*
 * Fits a set of caller-owned pages into one modal form. The constructor sizes the tabs for the
 * largest page, activates each page on its own tab and then makes the buttons. Pages report
 * changes through site_, which refreshes the Apply button, while OK and Apply both save through
 * ApplyChanges. The destructor detaches the pages, so they must still exist then.
 */
#include "platform/vcl/dialogs/PropertySheet.h"

#include <algorithm>

namespace vcl {

namespace {
constexpr int kSheetMargin = 8, kSheetButtonW = 75, kSheetButtonH = 25;
}

TPropertySheet::TPropertySheet(TComponent* owner, const std::string& caption, std::vector<IPropertyPage*> pages)
    : TForm(owner), pages_(std::move(pages)) {
  site_.sheet = this;
  Caption = caption;
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poOwnerFormCenter;
  // The starting width leaves room for the three buttons even when the pages are narrower or there
  // are none.
  int w = 3 * kSheetButtonW + 2 * kSheetMargin, h = 0;
  for (IPropertyPage* p : pages_) {
    const gdi::TSize s = p->PageSize();
    w = std::max(w, s.cx);
    h = std::max(h, s.cy);
  }
  Tabs = Create<TPageControl>();
  Tabs->SetName("Tabs");
  Tabs->SetParent(this);
  const int tabsW = w + 8, tabsH = h + Tabs->TabHeight() + 8;
  Tabs->SetBounds(kSheetMargin, kSheetMargin, tabsW, tabsH);
  SetBounds(Left, Top, tabsW + 2 * kSheetMargin, tabsH + 3 * kSheetMargin + kSheetButtonH);
  for (IPropertyPage* p : pages_) {
    p->SetPageSite(&site_);
    TTabSheet* sheet = Tabs->AddPage(p->Title());
    p->Activate(*sheet);
  }
  auto button = [&](const char* name, const char* text, int index) {
    auto* b = Create<TButton>();
    b->SetName(name);
    b->Caption = text;
    b->SetParent(this);
    // Counts from the right edge: index 2 starts at Width - 83 and ends at the margin, Width - 8.
    b->SetBounds(Width - kSheetMargin - (3 - index) * (kSheetButtonW + 6) + 6, Height - kSheetMargin - kSheetButtonH, kSheetButtonW, kSheetButtonH);
    return b;
  };
  OkButton = button("OkButton", "OK", 0);
  CancelButton = button("CancelButton", "Cancel", 1);
  ApplyButton = button("ApplyButton", "&Apply", 2);
  OkButton->Default = true;
  CancelButton->Cancel = true;
  CancelButton->ModalResult = mrCancel;
  OkButton->OnClick = [this] {
    if (ApplyChanges()) ModalResult = mrOk;
  };
  ApplyButton->OnClick = [this] { ApplyChanges(); };
  UpdateButtons();
}

TPropertySheet::~TPropertySheet() {
  for (IPropertyPage* p : pages_) {
    p->Deactivate();
    p->SetPageSite(nullptr);
  }
}

bool TPropertySheet::AnyDirty() const {
  return std::any_of(pages_.begin(), pages_.end(), [](IPropertyPage* p) { return p->IsPageDirty(); });
}

bool TPropertySheet::ApplyChanges() {
  bool ok = true;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i]->IsPageDirty()) continue;
    if (!pages_[i]->Apply()) {
      ok = false;
      // Tabs were added in the order of pages_, so the index fits both. Later pages are not tried
      // and stay dirty.
      Tabs->SetActivePageIndex(int(i));  // show the page that refused
      break;
    }
  }
  UpdateButtons();
  return ok;
}

void TPropertySheet::UpdateButtons() {
  // Pages are activated before the buttons exist, so a change reported from Activate finds
  // ApplyButton still null.
  if (ApplyButton) ApplyButton->SetEnabled(AnyDirty());
}

}  // namespace vcl
