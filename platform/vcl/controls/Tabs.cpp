/*
 * Draws a strip of tabs and switches what is selected, for a plain list of captions or a set of
 * sheets. The base class handles mouse, keys and painting through ShownTabs, ShownIndex and
 * SelectShown, which count just the shown tabs. A user's choice goes through SelectShown, which
 * asks OnChanging first and fires OnChange after; SetTabIndex and SetActivePage called from code
 * do neither. Sheets join and leave through SetPageControl, which keeps the sheet's pageControl_
 * and the control's pages_ in step.
 */
#include "platform/vcl/controls/Tabs.h"

#include <algorithm>

namespace vcl {

using namespace win;

// ---- the strip ----

TCustomTabControl::TCustomTabControl(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  ClickOnMouseUp = false;
  Width = 289;
  Height = 193;
}

int TCustomTabControl::TabHeight() const { return gdi::TextExtent(Font, "").cy + 6; }

// The 2 pixel margin leaves room for the selected tab, which Paint extends by 2 to the left and
// top.
std::vector<gdi::TRect> TCustomTabControl::TabRects() const {
  std::vector<gdi::TRect> out;
  int x = 2;
  for (const std::string& caption : ShownTabs()) {
    const int w = MeasureText(Font, caption, {}).cx + 12;
    out.push_back(gdi::Bounds(x, 2, w, TabHeight()));
    x += w;
  }
  return out;
}

int TCustomTabControl::TabAtPos(int x, int y) const {
  const auto rects = TabRects();
  for (size_t i = 0; i < rects.size(); ++i)
    if (rects[i].Contains(x, y)) return int(i);
  return -1;
}

// Tab is claimed just with Ctrl, so plain Tab stays free for moving the focus.
bool TCustomTabControl::WantsKey(WORD key, TShiftState shift) const {
  return key == VK_LEFT || key == VK_RIGHT || (key == VK_TAB && (shift & ssCtrl));
}

bool TCustomTabControl::AskChanging() {
  bool allow = true;
  if (OnChanging) OnChanging(allow);
  return allow;
}

void TCustomTabControl::AdjustClientRect(gdi::TRect& r) const {
  r = gdi::Rect(r.Left + 4, r.Top + TabHeight() + 4, r.Right - 4, r.Bottom - 4);
}

void TCustomTabControl::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  bmp.FillRect(ClientRect(), Color);
  const int top = TabHeight() + 2;
  DrawEdge(bmp, gdi::Rect(0, top, Width, Height), TEdge::Raised);
  const auto rects = TabRects();
  const auto captions = ShownTabs();
  const int selected = ShownIndex();
  for (size_t i = 0; i < rects.size(); ++i) {
    gdi::TRect r = rects[i];
    const bool on = int(i) == selected;
    // One extra pixel at the bottom covers the panel's top edge, so the selected tab joins its
    // page.
    if (on) r = gdi::Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 1);
    bmp.FillRect(r, Color);
    HLine(bmp, r.Left + 1, r.Right - 1, r.Top, clBtnHighlight);
    VLine(bmp, r.Left, r.Top + 1, r.Bottom, clBtnHighlight);
    VLine(bmp, r.Right - 1, r.Top + 1, r.Bottom, cl3DDkShadow);
    VLine(bmp, r.Right - 2, r.Top + 1, r.Bottom, clBtnShadow);
    DrawTextIn(bmp, r, captions[i], Font, {THAlign::Center, TVAlign::Center}, IsEnabled());
    if (on && Focused()) DrawFocusRect(bmp, gdi::Rect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 2));
  }
}

void TCustomTabControl::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  const int tab = TabAtPos(x, y);
  if (tab >= 0 && tab != ShownIndex()) SelectShown(tab);
}

void TCustomTabControl::DoKeyDown(WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  const int n = int(ShownTabs().size());
  if (n == 0) return;
  const int at = ShownIndex();
  // Ctrl+Tab wraps while the arrows stop at the ends. With three tabs and the first selected,
  // adding Shift gives (0 + 2) % 3 = 2, the last.
  if (key == VK_TAB && (s & ssCtrl)) SelectShown(((at < 0 ? 0 : at) + ((s & ssShift) ? n - 1 : 1)) % n);
  else if (key == VK_LEFT && at > 0) SelectShown(at - 1);
  else if (key == VK_RIGHT && at + 1 < n) SelectShown(at + 1);
}

// ---- tab control ----

TTabControl::TTabControl(TComponent* owner) : TCustomTabControl(owner) { PublishString("Text", tabsText_); }

void TTabControl::SetTabs(rtl::TStringList tabs) {
  tabs_ = std::move(tabs);
  tabsText_ = tabs_.CommaText();
  // An index of 4 with three new tabs falls back to 0, and an empty list gives -1.
  if (tabIndex_ >= tabs_.Count()) tabIndex_ = tabs_.Count() > 0 ? 0 : -1;
  if (tabIndex_ < 0 && tabs_.Count() > 0) tabIndex_ = 0;
  Invalidate();
}

void TTabControl::SetTabIndex(int index) {
  index = index >= 0 && index < tabs_.Count() ? index : -1;
  if (index == tabIndex_) return;
  tabIndex_ = index;
  Invalidate();
}

std::vector<std::string> TTabControl::ShownTabs() const {
  std::vector<std::string> out;
  for (int i = 0; i < tabs_.Count(); ++i) out.push_back(tabs_[i]);
  return out;
}

bool TTabControl::SelectShown(int shown) {
  if (!AskChanging()) return false;
  SetTabIndex(shown);
  if (OnChange) OnChange();
  return true;
}

void TTabControl::StringPropertyChanged(std::string_view name) {
  if (name == "Text") {
    rtl::TStringList l;
    l.SetCommaText(tabsText_);
    // SetTabs turns -1 into 0, so the saved index is put back to keep a state of no selection.
    const int index = tabIndex_;
    SetTabs(std::move(l));
    SetTabIndex(index);
  }
  TCustomTabControl::StringPropertyChanged(name);
}

// ---- sheets and page control ----

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  PublishCaption();
  Visible = false;
}

// Leaving the page control here keeps pages_ free of a pointer to a dead sheet.
TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* pc) {
  if (pc == pageControl_) return;
  if (pageControl_) pageControl_->Remove(this);
  // Set before Insert, because SetActivePage refuses a sheet whose pageControl_ is not this
  // control.
  pageControl_ = pc;
  if (pc) pc->Insert(this);
}

// Counts sheets with hidden tabs too, unlike ShownIndex: with the middle of three tabs hidden, the
// last sheet has page index 2 and shown index 1.
int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& p = pageControl_->pages_;
  return int(std::find(p.begin(), p.end(), this) - p.begin());
}

void TTabSheet::SetTabVisible(bool on) {
  if (on == tabVisible_) return;
  // Stored before the search, so FindNextPage passes over a sheet being hidden and gives null when
  // no other tab is shown. Turning a tab on repaints but activates nothing.
  tabVisible_ = on;
  if (!pageControl_) return;
  if (!on && pageControl_->active_ == this) {
    TTabSheet* next = pageControl_->FindNextPage(this, true);
    pageControl_->SetActivePage(next != this ? next : nullptr);
    if (pageControl_->active_ == this) {  // refused: a hidden tab never stays shown
      pageControl_->active_ = nullptr;
      SetVisible(false);
    }
  }
  pageControl_->Invalidate();
}

void TTabSheet::StringPropertyChanged(std::string_view name) {
  if (pageControl_) pageControl_->Invalidate();
  TWinControl::StringPropertyChanged(name);
}

TPageControl::~TPageControl() {
  // Sheets may outlive the control; with the link cleared, their destructors don't call back into
  // it.
  for (TTabSheet* p : std::vector<TTabSheet*>(pages_)) p->pageControl_ = nullptr;
}

void TPageControl::Insert(TTabSheet* page) {
  pages_.push_back(page);
  page->SetParent(this);
  PlacePages();
  // Hidden before the activation below, which this call would otherwise undo.
  page->SetVisible(false);
  if (!active_ && page->tabVisible_) SetActivePage(page);
  Invalidate();
}

void TPageControl::Remove(TTabSheet* page) {
  const bool wasActive = active_ == page;
  // Searched before the erase, since the search starts at the page's own place. It comes back to
  // page itself when no other tab is shown.
  TTabSheet* next = wasActive ? FindNextPage(page, true) : nullptr;
  std::erase(pages_, page);
  if (wasActive) {
    // With active_ already null, SetActivePage has no old sheet to hide, so the leaving one gets
    // no OnHide.
    active_ = nullptr;
    SetActivePage(next != page ? next : nullptr);
  }
  if (page->Parent() == this) page->SetParent(nullptr);
  Invalidate();
}

TTabSheet* TPageControl::AddPage(const std::string& caption) {
  auto* page = new TTabSheet(Owner() ? Owner() : this);  // owned: freed by the owner
  page->Caption = caption;
  page->SetPageControl(this);
  return page;
}

std::vector<TTabSheet*> TPageControl::Shown() const {
  std::vector<TTabSheet*> out;
  for (TTabSheet* p : pages_)
    if (p->tabVisible_) out.push_back(p);
  return out;
}

std::vector<std::string> TPageControl::ShownTabs() const {
  std::vector<std::string> out;
  for (TTabSheet* p : Shown()) out.push_back(p->Caption);
  return out;
}

int TPageControl::ShownIndex() const {
  const auto shown = Shown();
  auto it = std::find(shown.begin(), shown.end(), active_);
  return it == shown.end() ? -1 : int(it - shown.begin());
}

bool TPageControl::SelectShown(int shown) {
  const auto s = Shown();
  if (shown < 0 || shown >= int(s.size())) return false;
  if (!AskChanging()) return false;
  SetActivePage(s[size_t(shown)]);
  if (OnChange) OnChange();
  return true;
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

TTabSheet* TPageControl::FindNextPage(TTabSheet* from, bool forward) const {
  const int n = PageCount();
  if (n == 0) return nullptr;
  auto it = std::find(pages_.begin(), pages_.end(), from);
  // A sheet not in the list starts just outside it, so the first one tried is the first or last
  // page.
  int i = it == pages_.end() ? (forward ? -1 : n) : int(it - pages_.begin());
  for (int k = 0; k < n; ++k) {
    i = (i + (forward ? 1 : -1) + n) % n;
    if (pages_[size_t(i)]->tabVisible_) return pages_[size_t(i)];
  }
  return nullptr;
}

bool TPageControl::SetActivePage(TTabSheet* page) {
  if (page && (page->pageControl_ != this || !page->tabVisible_)) return false;
  if (page == active_) return true;
  TTabSheet* old = active_;
  // Stored before the handlers run, so OnHide and OnShow already see the new page as ActivePage.
  active_ = page;
  if (old) {
    old->SetVisible(false);
    if (old->OnHide) old->OnHide();
  }
  if (page) {
    PlacePages();
    page->SetVisible(true);
    if (page->OnShow) page->OnShow();
  }
  Invalidate();
  return true;
}

void TPageControl::PlacePages() {
  gdi::TRect r = ClientRect();
  AdjustClientRect(r);
  for (TTabSheet* p : pages_) p->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TPageControl::BoundsChanged() {
  TCustomTabControl::BoundsChanged();
  PlacePages();
}

}  // namespace vcl
