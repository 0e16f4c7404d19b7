#pragma once
// Tabs: a tab control (a strip of tab captions over a client area, with the
// tab index) and a page control whose pages are tab sheets; a sheet with
// TabVisible off has no tab and is never shown. Ctrl+Tab and Ctrl+Shift+Tab
// step through the visible tabs.
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

using TTabChangingEvent = std::function<void(bool& allowChange)>;

// The strip both controls draw and hit-test: tabs left to right from their captions.
class TCustomTabControl : public TCustomControl {
public:
  explicit TCustomTabControl(TComponent* owner);
  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

  int TabHeight() const;
  // Rectangles of the shown tabs, in order.
  std::vector<gdi::TRect> TabRects() const;
  // The shown tab at a client point; -1 when none.
  int TabAtPos(int x, int y) const;
  bool WantsKey(win::WORD key, TShiftState shift) const override;

protected:
  // The captions of the shown tabs, and which of them is selected (-1: none).
  virtual std::vector<std::string> ShownTabs() const = 0;
  virtual int ShownIndex() const = 0;
  // The user picked a shown tab: false when OnChanging refused.
  virtual bool SelectShown(int shown) = 0;
  bool AskChanging();
  void AdjustClientRect(gdi::TRect& r) const override;
  void Paint(gdi::TCanvas& canvas) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
};

class TTabControl : public TCustomTabControl {
public:
  explicit TTabControl(TComponent* owner);
  const rtl::TStringList& Tabs() const { return tabs_; }
  // The tab index stays when it is still a tab, else the first tab (or none).
  void SetTabs(rtl::TStringList tabs);
  int TabIndex() const { return tabIndex_; }
  void SetTabIndex(int index);

protected:
  std::vector<std::string> ShownTabs() const override;
  int ShownIndex() const override { return tabIndex_; }
  bool SelectShown(int shown) override;
  // The tabs as comma text under "Text", so translation reaches them.
  void StringPropertyChanged(std::string_view name) override;

private:
  rtl::TStringList tabs_;
  std::string tabsText_;
  int tabIndex_ = -1;
};

class TPageControl;

class TTabSheet : public TWinControl {
public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pc);
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool on);
  int PageIndex() const;
  TNotifyEvent OnShow, OnHide;

protected:
  void Paint(gdi::TCanvas& canvas) override { canvas.Target().FillRect(ClientRect(), Color); }
  void StringPropertyChanged(std::string_view name) override;

private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

class TPageControl : public TCustomTabControl {
public:
  explicit TPageControl(TComponent* owner) : TCustomTabControl(owner) {}
  ~TPageControl() override;
  int PageCount() const { return int(pages_.size()); }
  TTabSheet* Pages(int index) const { return pages_.at(size_t(index)); }
  TTabSheet* ActivePage() const { return active_; }
  // A sheet of another control or with its tab hidden is refused (false).
  bool SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index) { SetActivePage(index >= 0 && index < PageCount() ? Pages(index) : nullptr); }
  // Makes a sheet owned by the control's owner, with this caption.
  TTabSheet* AddPage(const std::string& caption);
  // The next (or previous) sheet with a visible tab, wrapping round.
  TTabSheet* FindNextPage(TTabSheet* from, bool forward) const;

protected:
  std::vector<std::string> ShownTabs() const override;
  int ShownIndex() const override;
  bool SelectShown(int shown) override;
  void BoundsChanged() override;

private:
  friend class TTabSheet;
  std::vector<TTabSheet*> Shown() const;
  void Insert(TTabSheet* page);
  void Remove(TTabSheet* page);
  void PlacePages();
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
};

}  // namespace vcl
