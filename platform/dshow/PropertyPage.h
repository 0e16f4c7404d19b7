#pragma once
// TBCBasePropertyPage: the model of a property page without a window of its
// own: it is connected to the objects it edits (OnConnect/OnDisconnect),
// shown in a frame (OnActivate/OnDeactivate), marks itself dirty through its
// page site (SetDirty) and writes its changes back on Apply (OnApplyChanges).
// TPropertyFrame is the frame: it makes an object's pages, connects them and
// applies or closes them all.
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/PropertyPageInterfaces.h"

namespace dshow {

class TBCBasePropertyPage : public com::TUnknown, public IPropertyPage {
public:
  COM_DECLARE_UNKNOWN(IPropertyPage)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(uintptr_t parent, const TPageRect* rect, bool modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(uint32_t count, IUnknown** objects) override;
  HRESULT Show(uint32_t cmdShow) override;
  HRESULT Move(const TPageRect* rect) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;
  HRESULT Help(const char16_t*) override { return com::E_NOTIMPL; }
  HRESULT TranslateAccelerator(void*) override { return com::E_NOTIMPL; }

  // Marks the page changed and tells the frame.
  void SetDirty();
  bool IsActive() const { return active_; }
  bool IsVisible() const { return visible_; }
  uintptr_t ParentWindow() const { return parent_; }

protected:
  TBCBasePropertyPage(std::string objectName, std::u16string title, int32_t width = 0, int32_t height = 0);

  virtual HRESULT OnConnect(IUnknown* object) { return com::S_OK; }
  virtual HRESULT OnDisconnect() { return com::S_OK; }
  virtual HRESULT OnActivate() { return com::S_OK; }
  virtual HRESULT OnDeactivate() { return com::S_OK; }
  virtual HRESULT OnApplyChanges() { return com::S_OK; }

  com::ComPtr<IPropertyPageSite> site_;
  bool dirty_ = false;

private:
  std::string objectName_;
  std::u16string title_;
  int32_t width_, height_;
  bool connected_ = false;
  bool active_ = false;
  bool visible_ = false;
  uintptr_t parent_ = 0;
  TPageRect rect_{};
};

// A frame for the pages of one object (no window): it answers the pages' site.
class TPropertyFrame final : public com::TUnknown, public IPropertyPageSite {
public:
  COM_DECLARE_UNKNOWN(IPropertyPageSite)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  // Makes the pages the object names (ISpecifyPropertyPages), connects and activates them.
  HRESULT Open(IUnknown* object, uintptr_t parent = 0);
  // Applies every dirty page; the first failure is returned.
  HRESULT ApplyAll();
  // Deactivates and disconnects the pages and lets them go; the pages hold
  // the frame as their site until then.
  void Close();
  size_t PageCount() const { return pages_.size(); }
  IPropertyPage* Page(size_t i) const { return pages_.at(i).Get(); }
  // The frame's "Apply" button: enabled once a page said it is dirty.
  bool ApplyEnabled() const { return applyEnabled_; }

  HRESULT OnStatusChange(uint32_t flags) override;
  HRESULT GetLocaleID(uint32_t* lcid) override;
  HRESULT GetPageContainer(IUnknown** container) override;
  HRESULT TranslateAccelerator(void*) override { return com::E_NOTIMPL; }

  ~TPropertyFrame() override;

private:
  std::vector<com::ComPtr<IPropertyPage>> pages_;
  bool applyEnabled_ = false;
};

}  // namespace dshow
