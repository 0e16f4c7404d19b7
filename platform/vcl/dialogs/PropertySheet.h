#pragma once
// A property sheet: a modal form with one tab per page and OK, Cancel and
// Apply; Apply is enabled while a page says it holds unsaved changes. The
// pages come through a small interface, so any page model (a filter's
// property pages, say) can be shown without this unit knowing it.
#include <string>
#include <vector>

#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/Tabs.h"
#include "platform/vcl/forms/Forms.h"

namespace vcl {

// What a page tells the sheet.
class IPropertyPageSite {
public:
  virtual ~IPropertyPageSite() = default;
  // The page's dirty state changed.
  virtual void PageStatusChanged() = 0;
};

class IPropertyPage {
public:
  virtual ~IPropertyPage() = default;
  virtual void SetPageSite(IPropertyPageSite* site) = 0;
  virtual std::string Title() const = 0;
  virtual gdi::TSize PageSize() const = 0;
  // Places the page's controls on the sheet's tab (once, before it shows).
  virtual void Activate(TWinControl& parent) = 0;
  virtual void Deactivate() = 0;
  virtual bool IsPageDirty() const = 0;
  // Saves the changes; false keeps the sheet open.
  virtual bool Apply() = 0;
};

class TPropertySheet : public TForm {
public:
  // The pages stay the caller's and must outlive the sheet.
  TPropertySheet(TComponent* owner, const std::string& caption, std::vector<IPropertyPage*> pages);
  ~TPropertySheet() override;

  TPageControl* Tabs = nullptr;
  TButton *OkButton = nullptr, *CancelButton = nullptr, *ApplyButton = nullptr;

  // Shows the sheet modally: mrOk after OK applied every dirty page, else mrCancel.
  TModalResult Execute() { return ShowModal(); }
  // Applies every dirty page; false when one refused (the others stay applied).
  bool ApplyChanges();
  bool AnyDirty() const;

private:
  struct Site : IPropertyPageSite {
    TPropertySheet* sheet;
    void PageStatusChanged() override { sheet->UpdateButtons(); }
  };
  void UpdateButtons();
  std::vector<IPropertyPage*> pages_;
  Site site_;
};

}  // namespace vcl
