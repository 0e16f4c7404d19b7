/*
 * Registers converter filters for the length of a test, then checks that the mapper finds them by
 * media type and merit and that the device enumerator lists them under their category. A
 * registration lasts as long as the object RegisterFilter returns, so a test withdraws a filter by
 * assigning an empty TFilterRegistration over it. Both tests call RegisterClasses before they
 * create the mapper or the enumerator by class id.
 */
#include "platform/dshow/FilterMapper.h"

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/tests/TestFilters.h"

namespace {

using namespace dshow;
using namespace dshow::testing;
using com::ComPtr;

constexpr GUID kCategory = {0xCA7E0001, 0, 0, {4, 4, 4, 4, 4, 4, 4, 4}};

// Drains the enumerator from its current position; a null one gives an empty list. Next hands over
// a reference, which the ComPtr takes on without adding another, so each moniker is released once
// per turn.
std::vector<std::string> Names(com::IEnumMoniker* e) {
  std::vector<std::string> names;
  com::IMoniker* m = nullptr;
  while (e && e->Next(1, &m, nullptr) == com::S_OK) {
    ComPtr<com::IMoniker> held(m, false);
    ComPtr<com::IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()));
    std::string name;
    com::ReadBagString(bag.Get(), "FriendlyName", name);
    names.push_back(name);
  }
  return names;
}

TEST(FilterMapper, MatchesByTypeAndOrdersByMerit) {
  RegisterClasses();
  auto low = RegisterFilter(ConverterRegistration(kLowClass, "Low", MERIT_UNLIKELY));
  auto high = RegisterFilter(ConverterRegistration(kConverterClass, "High", MERIT_PREFERRED));
  auto mid = RegisterFilter(ConverterRegistration(kRefuserClass, "Mid", MERIT_NORMAL));

  auto mapper = com::CreateInstance<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
  ASSERT_TRUE(mapper);
  // One type is a pair of GUIDs, major type then subtype, so the count passed with this array is 1
  // and not 2.
  const GUID typeA[] = {MEDIATYPE_Stream, kTypeA};
  ComPtr<com::IEnumMoniker> e;
  // The floor is one above Low's merit, so Low drops out.
  ASSERT_EQ(com::S_OK, mapper->EnumMatchingFilters(e.Put(), 0, false, MERIT_UNLIKELY + 1, true, 1, typeA, nullptr,
                                                   nullptr, false, false, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"High", "Mid"}), Names(e.Get()));

  // Output side, with a wildcard subtype.
  const GUID anyStream[] = {MEDIATYPE_Stream, com::GUID_NULL};
  ASSERT_EQ(com::S_OK, mapper->EnumMatchingFilters(e.Put(), 0, false, 0, false, 0, nullptr, nullptr, nullptr, false,
                                                   true, 1, anyStream, nullptr, nullptr));
  // Registration order was Low, High, Mid, so this order has to come from merit.
  EXPECT_EQ((std::vector<std::string>{"High", "Mid", "Low"}), Names(e.Get()));

  // Nothing takes kTypeB in: an empty list, not a failure.
  const GUID typeB[] = {MEDIATYPE_Stream, kTypeB};
  ASSERT_EQ(com::S_OK, mapper->EnumMatchingFilters(e.Put(), 0, false, 0, true, 1, typeB, nullptr, nullptr, false,
                                                   false, 0, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Names(e.Get()).empty());

  mid = TFilterRegistration();
  // Mid is withdrawn, which leaves High and Low as the takers of kTypeA.
  EXPECT_EQ(2u, MatchingFilters({0, true, {{MEDIATYPE_Stream, kTypeA}}}).size());
}

TEST(FilterMapper, RegisteredFiltersAreListedInTheirCategoryAndBind) {
  RegisterClasses();
  // The temporary from Make keeps the filter alive until QueryInterface has added the caller's
  // reference.
  auto cls = com::RegisterClassObject(kConverterClass, [](IUnknown*, const IID& iid, void** out) {
    return com::Make<TConverter>(kConverterClass)->QueryInterface(iid, out);
  });
  TRegFilter reg = ConverterRegistration(kConverterClass, "Category member", MERIT_NORMAL);
  reg.Category = kCategory;
  auto filter = RegisterFilter(reg);

  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  ComPtr<com::IEnumMoniker> e;
  ASSERT_EQ(com::S_OK, devEnum->CreateClassEnumerator(kCategory, e.Put(), 0));
  com::IMoniker* m = nullptr;
  ASSERT_EQ(com::S_OK, e->Next(1, &m, nullptr));
  ComPtr<com::IMoniker> moniker(m, false);
  ComPtr<IBaseFilter> bound;
  ASSERT_EQ(com::S_OK, moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(bound.Put())));
  CLSID clsid{};
  bound->GetClassID(&clsid);
  EXPECT_EQ(kConverterClass, clsid);

  filter = TFilterRegistration();
  // An empty category is reported as S_FALSE, which is a success code, so the test compares the
  // exact value.
  ASSERT_EQ(com::S_FALSE, devEnum->CreateClassEnumerator(kCategory, e.Put(), 0));
}

}  // namespace
