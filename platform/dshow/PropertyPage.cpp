// The property-page model and a frame without a window.
#include "platform/dshow/PropertyPage.h"

#include <cstring>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"

namespace dshow {

// Keeps the state of property pages and of the frame that hosts them. TPropertyFrame::Open creates
// each page, gives it the frame as site, connects the object and then activates and shows the
// page. An edit calls SetDirty, which reaches the frame through OnStatusChange and enables its
// apply state; ApplyAll then has the dirty pages write back. Close runs the opening steps
// backwards. The page methods check the connected and active flags and answer E_UNEXPECTED to
// calls out of order.
TBCBasePropertyPage::TBCBasePropertyPage(std::string objectName, std::u16string title, int32_t width, int32_t height)
    : objectName_(std::move(objectName)), title_(std::move(title)), width_(width), height_(height) {}

HRESULT TBCBasePropertyPage::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IPropertyPage) return com::GetInterface(static_cast<IPropertyPage*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TBCBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  // A page has one site at a time: the old one must be cleared with null before another is set.
  if (site && site_) return com::E_UNEXPECTED;
  site_ = com::ComPtr<IPropertyPageSite>(site);
  return com::S_OK;
}

HRESULT TBCBasePropertyPage::Activate(uintptr_t parent, const TPageRect* rect, bool) {
  if (!rect) return com::E_POINTER;
  if (active_) return com::E_UNEXPECTED;
  parent_ = parent;
  rect_ = *rect;
  // The parent and rectangle are stored first so that OnActivate can rely on them. If it fails,
  // the page stays inactive.
  const HRESULT hr = OnActivate();
  active_ = com::SUCCEEDED(hr);
  return hr;
}

HRESULT TBCBasePropertyPage::Deactivate() {
  if (!active_) return com::E_UNEXPECTED;
  // The flags drop before the hook runs, so the page is inactive whatever OnDeactivate returns.
  active_ = visible_ = false;
  parent_ = 0;
  return OnDeactivate();
}

HRESULT TBCBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return com::E_POINTER;
  // Counts the terminating zero too: a title of 5 characters takes 6 units of 2 bytes, 12 bytes.
  // The caller owns this block and frees it with CoTaskMemFree.
  const size_t bytes = (title_.size() + 1) * sizeof(char16_t);
  auto* title = static_cast<char16_t*>(com::CoTaskMemAlloc(bytes));
  if (!title) return com::E_OUTOFMEMORY;
  std::memcpy(title, title_.c_str(), bytes);
  *info = {sizeof(PROPPAGEINFO), title, width_, height_, nullptr, nullptr, 0};
  return com::S_OK;
}

HRESULT TBCBasePropertyPage::SetObjects(uint32_t count, IUnknown** objects) {
  // Disconnecting throws away unsaved changes by clearing dirty_. Repeating it on an unconnected
  // page succeeds without calling OnDisconnect again.
  if (count == 0) {
    if (connected_) {
      connected_ = false;
      dirty_ = false;
      return OnDisconnect();
    }
    return com::S_OK;
  }
  if (!objects) return com::E_POINTER;
  // One object at a time, as the filters' pages take them.
  if (count > 1) return com::E_UNEXPECTED;
  // Passing a new object while connected swaps it in, with OnDisconnect for the old one first. If
  // OnConnect fails, the page ends up unconnected.
  if (connected_) OnDisconnect();
  const HRESULT hr = OnConnect(objects[0]);
  connected_ = com::SUCCEEDED(hr);
  return hr;
}

HRESULT TBCBasePropertyPage::Show(uint32_t cmdShow) {
  if (!active_) return com::E_UNEXPECTED;
  visible_ = cmdShow != 0;
  return com::S_OK;
}

HRESULT TBCBasePropertyPage::Move(const TPageRect* rect) {
  if (!rect) return com::E_POINTER;
  if (!active_) return com::E_UNEXPECTED;
  rect_ = *rect;
  return com::S_OK;
}

HRESULT TBCBasePropertyPage::IsPageDirty() { return dirty_ ? com::S_OK : com::S_FALSE; }

HRESULT TBCBasePropertyPage::Apply() {
  if (!connected_) return com::E_UNEXPECTED;
  if (!dirty_) return com::S_OK;
  const HRESULT hr = OnApplyChanges();
  // A failed write keeps the page dirty, so a later Apply tries again.
  if (com::SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

// The page may be without a site, in which case only its own flag is set.
void TBCBasePropertyPage::SetDirty() {
  dirty_ = true;
  if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

TPropertyFrame::~TPropertyFrame() { Close(); }

HRESULT TPropertyFrame::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IPropertyPageSite) return com::GetInterface(static_cast<IPropertyPageSite*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TPropertyFrame::Open(IUnknown* object, uintptr_t parent) {
  if (!object) return com::E_POINTER;
  // Pages from an earlier Open are closed first, even if the new object turns out to have none.
  Close();
  auto specify = com::QueryAs<ISpecifyPropertyPages>(object, IID_ISpecifyPropertyPages);
  if (!specify) return com::E_NOINTERFACE;
  CAUUID list{0, nullptr};
  HRESULT hr = specify->GetPages(&list);
  if (com::FAILED(hr)) return hr;
  for (uint32_t i = 0; i < list.cElems; ++i) {
    auto page = com::CreateInstance<IPropertyPage>(list.pElems[i], IID_IPropertyPage);
    if (!page) continue;  // a page that cannot be made is left out
    // The site comes before the object, so a page that calls SetDirty while connecting already
    // reaches the frame.
    page->SetPageSite(this);
    if (com::FAILED(page->SetObjects(1, &object))) {
      // Takes the frame back out of the rejected page, which would otherwise keep its site.
      page->SetPageSite(nullptr);
      continue;
    }
    const TPageRect rect{0, 0, 0, 0};
    page->Activate(parent, &rect, true);
    page->Show(1);
    pages_.push_back(page);
  }
  // The GUID array belongs to the caller of GetPages, whether or not pages came of it.
  com::CoTaskMemFree(list.pElems);
  // Fails only when pages were named and none could be used: 1 usable out of 3 is a success, 0 out
  // of 3 is E_FAIL, and an empty list is a success.
  return pages_.empty() && list.cElems ? com::E_FAIL : com::S_OK;
}

HRESULT TPropertyFrame::ApplyAll() {
  HRESULT result = com::S_OK;
  for (const auto& page : pages_)
    if (page->IsPageDirty() == com::S_OK) {
      const HRESULT hr = page->Apply();
      // Later pages are still applied after a failure; only the first error is kept. Apply then
      // stays enabled below, since some page still has changes to write.
      if (com::FAILED(hr) && com::SUCCEEDED(result)) result = hr;
    }
  if (com::SUCCEEDED(result)) applyEnabled_ = false;
  return result;
}

void TPropertyFrame::Close() {
  std::vector<com::ComPtr<IPropertyPage>> pages;
  // Emptying pages_ first means that a call back into the frame during the teardown finds no
  // pages, and a second Close has nothing to do.
  pages.swap(pages_);
  for (const auto& page : pages) {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  // Cleared last, so a page that reports itself dirty while closing cannot leave it set.
  applyEnabled_ = false;
}

HRESULT TPropertyFrame::OnStatusChange(uint32_t flags) {
  if (flags & PROPPAGESTATUS_DIRTY) applyEnabled_ = true;
  return com::S_OK;
}

HRESULT TPropertyFrame::GetLocaleID(uint32_t* lcid) {
  if (!lcid) return com::E_POINTER;
  *lcid = 0x0409;
  return com::S_OK;
}

HRESULT TPropertyFrame::GetPageContainer(IUnknown** container) {
  // The out pointer is nulled even though the call is refused, so the caller never reads a stale
  // value.
  if (container) *container = nullptr;
  return com::E_NOTIMPL;
}

}  // namespace dshow
