/*
 * Takes property pages through their life in a frame: the frame asks an object for its page
 * classes, creates and connects the pages, applies edits and disconnects on close. TObject holds
 * the setting, while TPage works on a copy that reaches the object only through OnApplyChanges.
 * TPage has to be registered under kPageClass before it can be created by class id.
 */
#include "platform/dshow/PropertyPage.h"

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"

namespace {

using namespace dshow;
using com::ComPtr;

constexpr CLSID kPageClass = {0x9A9E0001, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kMissingPage = {0x9A9E0002, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr IID IID_ISettings = {0x9A9E0003, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};

class ISettings : public IUnknown {
public:
  virtual int& Value() = 0;
};

// An object with one setting and two pages (one of them not registered).
class TObject final : public com::TUnknown, public ISettings, public ISpecifyPropertyPages {
public:
  COM_DECLARE_UNKNOWN(ISettings)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    // TObject inherits IUnknown along several paths, so the cast must name the interface whose
    // pointer is handed out.
    if (iid == IID_ISettings) return com::GetInterface(static_cast<ISettings*>(this), out);
    if (iid == IID_ISpecifyPropertyPages) return com::GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int& Value() override { return value_; }
  HRESULT GetPages(CAUUID* pages) override {
    pages->cElems = 2;
    // The array comes from task memory because the caller has to free it. The missing page is put
    // first, so the frame must carry on after a failure to reach the working one.
    pages->pElems = static_cast<GUID*>(com::CoTaskMemAlloc(2 * sizeof(GUID)));
    pages->pElems[0] = kMissingPage;
    pages->pElems[1] = kPageClass;
    return com::S_OK;
  }

private:
  int value_ = 1;
};

// Edits the setting: the edit lives in the page until applied.
class TPage final : public TBCBasePropertyPage {
public:
  TPage() : TBCBasePropertyPage("Test page", u"Settings") {}
  void Edit(int v) {
    edit_ = v;
    // Without this the page would stay clean and the frame would not enable Apply.
    SetDirty();
  }
  // Static, so that it can still be read after the frame has let go of the page.
  static inline int disconnects = 0;

protected:
  HRESULT OnConnect(IUnknown* object) override {
    settings_ = com::QueryAs<ISettings>(object, IID_ISettings);
    if (!settings_) return com::E_NOINTERFACE;
    // Starting from the current value means that applying without an edit changes nothing.
    edit_ = settings_->Value();
    return com::S_OK;
  }
  HRESULT OnDisconnect() override {
    settings_.Reset();
    ++disconnects;
    return com::S_OK;
  }
  HRESULT OnApplyChanges() override {
    settings_->Value() = edit_;
    return com::S_OK;
  }

private:
  ComPtr<ISettings> settings_;
  int edit_ = 0;
};

TEST(PropertyPage, FrameConnectsAppliesAndClosesThePages) {
  auto reg = com::RegisterComClass<TPage>(kPageClass);
  auto object = com::Make<TObject>();
  auto frame = com::Make<TPropertyFrame>();
  ASSERT_EQ(com::S_OK, frame->Open(static_cast<ISettings*>(object.Get()), 77));
  ASSERT_EQ(1u, frame->PageCount());  // the page that cannot be made is left out
  auto* page = static_cast<TPage*>(frame->Page(0));
  EXPECT_TRUE(page->IsActive());
  EXPECT_EQ(77u, page->ParentWindow());
  PROPPAGEINFO info{};
  ASSERT_EQ(com::S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(std::u16string(u"Settings"), info.pszTitle);
  // The title was allocated for the caller, who frees it.
  com::CoTaskMemFree(info.pszTitle);

  EXPECT_FALSE(frame->ApplyEnabled());
  EXPECT_EQ(com::S_FALSE, page->IsPageDirty());
  page->Edit(5);
  EXPECT_TRUE(frame->ApplyEnabled());
  EXPECT_EQ(com::S_OK, page->IsPageDirty());
  EXPECT_EQ(1, object->Value());  // not before apply
  ASSERT_EQ(com::S_OK, frame->ApplyAll());
  EXPECT_EQ(5, object->Value());
  EXPECT_EQ(com::S_FALSE, page->IsPageDirty());
  EXPECT_FALSE(frame->ApplyEnabled());

  // The counter is shared by all pages in the process, so only the difference is compared.
  const int before = TPage::disconnects;
  frame->Close();
  EXPECT_EQ(before + 1, TPage::disconnects);
  EXPECT_EQ(0u, frame->PageCount());
}

TEST(PropertyPage, PageRefusesAnObjectWithoutItsInterface) {
  auto reg = com::RegisterComClass<TPage>(kPageClass);
  auto page = com::CreateInstance<IPropertyPage>(kPageClass, IID_IPropertyPage);
  auto frame = com::Make<TPropertyFrame>();
  // The frame serves as an object that is a valid IUnknown but has no ISettings.
  IUnknown* notSettings = static_cast<IPropertyPageSite*>(frame.Get());
  EXPECT_EQ(com::E_NOINTERFACE, page->SetObjects(1, &notSettings));
  // The failed connection leaves no object, so Apply must stop before OnApplyChanges, which relies
  // on settings_.
  EXPECT_EQ(com::E_UNEXPECTED, page->Apply());
  EXPECT_EQ(com::E_UNEXPECTED, page->Deactivate());
}

}  // namespace
