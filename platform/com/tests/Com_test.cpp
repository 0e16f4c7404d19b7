/*
 * Exercises the COM layer through its public functions: GUID text, error messages, reference
 * counts, the class table, device enumeration and the running object table. TThing is the object
 * that travels through them; its value tells which route created it, and its destroyed flag shows
 * when the last reference went. The class, provider and object tables outlive a single test, so
 * tests that register something rely on scoped registrations, or on Revoke, to leave nothing
 * behind. The enumeration test reaches the system device enumerator through the class table, which
 * must already know CLSID_SystemDeviceEnum.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/ClassFactory.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/SysDevEnum.h"

namespace {

using namespace com;

constexpr GUID kCategory = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
constexpr CLSID kThingClass = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

class IThing : public IUnknown {
public:
  virtual int Value() = 0;
};
constexpr IID IID_IThing = {0xAABBCCDD, 0x1111, 0x2222, {8, 7, 6, 5, 4, 3, 2, 1}};

class TThing final : public TUnknown, public IThing {
public:
  // The default 7 marks an object made by class registration, which passes no arguments; the
  // creation callbacks below pass 1 or 9.
  explicit TThing(int v = 7, bool* destroyed = nullptr) : v_(v), destroyed_(destroyed) {}
  ~TThing() override {
    if (destroyed_) *destroyed_ = true;
  }
  COM_DECLARE_UNKNOWN(IThing)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IThing) return GetInterface(static_cast<IThing*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int Value() override { return v_; }

private:
  int v_;
  bool* destroyed_;
};

TEST(Guid, TextRoundTripAndRejects) {
  const GUID g = {0xA89B89D3, 0x66DC, 0x4DCC, {0xAC, 0x37, 0x97, 0xF3, 0xD0, 0x93, 0x9C, 0x42}};
  EXPECT_EQ("{A89B89D3-66DC-4DCC-AC37-97F3D0939C42}", GUIDToString(g));
  GUID back{};
  ASSERT_TRUE(StringToGUID("{a89b89d3-66dc-4dcc-ac37-97f3d0939c42}", back));
  EXPECT_EQ(g, back);
  ASSERT_TRUE(StringToGUID("A89B89D3-66DC-4DCC-AC37-97F3D0939C42", back));
  EXPECT_EQ(g, back);
  // In turn: empty, one digit short, a missing hyphen, a non-hex letter, and a closing brace
  // without an opening one.
  for (const char* bad : {"", "{A89B89D3-66DC-4DCC-AC37-97F3D0939C4}", "{A89B89D3-66DC-4DCC-AC3797F3D0939C42}",
                          "{A89B89D3-66DC-4DCC-AC37-97F3D0939C4G}", "A89B89D3-66DC-4DCC-AC37-97F3D0939C42}"})
    EXPECT_FALSE(StringToGUID(bad, back)) << bad;
  // The four characters become Data1 with the first one in the lowest byte: 'H' is 0x48 and '4' is
  // 0x34, giving 0x34363248.
  EXPECT_EQ("{34363248-0000-0010-8000-00AA00389B71}", GUIDToString(FourCCGUID(MakeFourCC('H', '2', '6', '4'))));
  EXPECT_TRUE(IsFourCCGUID(FourCCGUID(0x1602)));
  EXPECT_FALSE(IsFourCCGUID(g));
}

TEST(HResult, MessagesForKnownCodesOnly) {
  EXPECT_FALSE(SysErrorMessage(VFW_E_TYPE_NOT_ACCEPTED).empty());
  EXPECT_FALSE(SysErrorMessage(VFW_S_CANT_CUE).empty());
  EXPECT_EQ("", SysErrorMessage(HRESULT(0x8123ABCDu)));
  EXPECT_EQ("Error 0x8123ABCD", HResultText(HRESULT(0x8123ABCDu)));
}

TEST(ComObject, LastReleaseDestroys) {
  bool destroyed = false;
  {
    ComPtr<TThing> thing = Make<TThing>(3, &destroyed);
    ComPtr<IThing> itf = QueryAs<IThing>(thing.Get(), IID_IThing);
    ASSERT_TRUE(itf);
    // thing and itf each hold one reference.
    EXPECT_EQ(2u, thing->RefCount());
    ComPtr<IUnknown> unk = QueryAs<IUnknown>(itf.Get(), IID_IUnknown);
    // Identity: asking for IUnknown through itf must give the object's one IUnknown, here the one
    // inside IThing.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IThing*>(thing.Get())), unk.Get());
    EXPECT_FALSE(QueryAs<IPropertyBag>(thing.Get(), IID_IPropertyBag));
  }
  EXPECT_TRUE(destroyed);
}

TEST(ClassFactory, CreatesRegisteredClassesUntilUnregistered) {
  ComPtr<IThing> thing;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kThingClass, nullptr, CLSCTX_INPROC_SERVER, IID_IThing,
                                                  reinterpret_cast<void**>(thing.Put())));
  {
    TClassRegistration reg = RegisterComClass<TThing>(kThingClass);
    ASSERT_EQ(S_OK, CoCreateInstance(kThingClass, nullptr, CLSCTX_INPROC_SERVER, IID_IThing,
                                     reinterpret_cast<void**>(thing.Put())));
    EXPECT_EQ(7, thing->Value());
    TClassRegistration newer = RegisterClassObject(kThingClass, [](IUnknown*, const IID& iid, void** out) {
      return Make<TThing>(9)->QueryInterface(iid, out);
    });
    // The newest registration of a class wins while both exist.
    EXPECT_EQ(9, CreateInstance<IThing>(kThingClass, IID_IThing)->Value());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CoGetClassObject(kThingClass, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                                     reinterpret_cast<void**>(factory.Put())));
    ComPtr<IThing> inner;
    // This refusal cannot come from the newer lambda, which ignores its outer argument and would
    // have succeeded.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(thing.Get(), IID_IThing, reinterpret_cast<void**>(inner.Put())));
    EXPECT_FALSE(inner);
  }
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kThingClass, nullptr, CLSCTX_INPROC_SERVER, IID_IThing,
                                                  reinterpret_cast<void**>(thing.Put())));
}

// Hands back the HRESULT through hr, since S_FALSE with no enumerator is an expected result and
// not a failure.
ComPtr<IEnumMoniker> Enumerate(const GUID& category, HRESULT& hr) {
  ComPtr<ICreateDevEnum> devEnum = CreateInstance<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
  EXPECT_TRUE(devEnum);
  ComPtr<IEnumMoniker> monikers;
  hr = devEnum->CreateClassEnumerator(category, monikers.Put(), 0);
  return monikers;
}

TEST(SystemDeviceEnum, ListsProvidedDevicesWithBagsAndBinds) {
  HRESULT hr;
  EXPECT_FALSE(Enumerate(kCategory, hr));
  EXPECT_EQ(S_FALSE, hr);

  TClassRegistration cls = RegisterComClass<TThing>(kThingClass);
  TDeviceProviderRegistration reg = RegisterDeviceProvider(kCategory, [] {
    std::vector<TDeviceInfo> list;
    // A path and a callback but no CLSID; the second device has only a CLSID, so the two take
    // different branches for naming and binding.
    list.push_back(TDeviceInfo::Make("Tuner A", "\\\\?\\pci#ven_1&dev_2#a", GUID_NULL,
                                     [](const IID& iid, void** out) { return Make<TThing>(1)->QueryInterface(iid, out); }));
    list.push_back(TDeviceInfo::Make("Soft Thing", "", kThingClass));
    return list;
  });

  ComPtr<IEnumMoniker> monikers = Enumerate(kCategory, hr);
  ASSERT_EQ(S_OK, hr);
  IMoniker* got[3] = {};
  uint32_t fetched = 0;
  // Asking for three of two gives S_FALSE with the two that exist.
  EXPECT_EQ(S_FALSE, monikers->Next(3, got, &fetched));
  ASSERT_EQ(2u, fetched);
  // false takes over the reference Next handed out instead of adding another, which would leak.
  ComPtr<IMoniker> first(got[0], false), second(got[1], false);

  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(S_OK, first->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.Put())));
  std::string text;
  ASSERT_TRUE(ReadBagString(bag.Get(), "FriendlyName", text));
  EXPECT_EQ("Tuner A", text);
  // Spelled in lower case to check that names match regardless of case.
  ASSERT_TRUE(ReadBagString(bag.Get(), "devicepath", text));
  EXPECT_EQ("\\\\?\\pci#ven_1&dev_2#a", text);
  // TDeviceInfo::Make leaves out a null CLSID.
  EXPECT_FALSE(ReadBagString(bag.Get(), "CLSID", text));
  EXPECT_EQ("@device:pnp:\\\\?\\pci#ven_1&dev_2#a", MonikerDisplayName(first.Get()));
  EXPECT_EQ("@device:sw:" + GUIDToString(kCategory) + "\\" + GUIDToString(kThingClass), MonikerDisplayName(second.Get()));

  ComPtr<IThing> a, b;
  ASSERT_EQ(S_OK, first->BindToObject(nullptr, nullptr, IID_IThing, reinterpret_cast<void**>(a.Put())));
  ASSERT_EQ(S_OK, second->BindToObject(nullptr, nullptr, IID_IThing, reinterpret_cast<void**>(b.Put())));
  EXPECT_EQ(1, a->Value());
  EXPECT_EQ(7, b->Value());

  // Skip and Clone keep their own positions.
  ASSERT_EQ(S_OK, monikers->Reset());
  // The clone starts where the original stands, at position 1, so its Next yields the second
  // device and the following Skip finds the end.
  ASSERT_EQ(S_OK, monikers->Skip(1));
  ComPtr<IEnumMoniker> clone;
  ASSERT_EQ(S_OK, monikers->Clone(clone.Put()));
  IMoniker* one = nullptr;
  ASSERT_EQ(S_OK, clone->Next(1, &one, nullptr));
  ComPtr<IMoniker> held(one, false);
  EXPECT_EQ(MonikerDisplayName(second.Get()), MonikerDisplayName(one));
  EXPECT_EQ(S_FALSE, clone->Skip(1));
}

TEST(RunningObjectTable, RegisterFindRevoke) {
  ComPtr<IRunningObjectTable> rot;
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, rot.Put()));
  bool destroyed = false;
  ComPtr<TThing> thing = Make<TThing>(5, &destroyed);
  ComPtr<IMoniker> name;
  ASSERT_EQ(S_OK, CreateItemMoniker(u"!", u"FilterGraph 00001234 pid 00000042", name.Put()));
  EXPECT_EQ("!FilterGraph 00001234 pid 00000042", MonikerDisplayName(name.Get()));
  uint32_t cookie = 0;
  ASSERT_EQ(S_OK, rot->Register(0, static_cast<IThing*>(thing.Get()), name.Get(), &cookie));
  EXPECT_NE(0u, cookie);
  EXPECT_EQ(S_OK, rot->IsRunning(name.Get()));

  ComPtr<IThing> bound;
  ASSERT_EQ(S_OK, name->BindToObject(nullptr, nullptr, IID_IThing, reinterpret_cast<void**>(bound.Put())));
  EXPECT_EQ(5, bound->Value());
  // Dropped here, or this reference would keep the object alive past Revoke.
  bound.Reset();

  thing.Reset();
  EXPECT_FALSE(destroyed);  // the table keeps it alive
  // The table held the last reference, so the object is destroyed before Revoke returns.
  EXPECT_EQ(S_OK, rot->Revoke(cookie));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(S_FALSE, rot->IsRunning(name.Get()));
  // A cookie is good for one Revoke.
  EXPECT_EQ(E_INVALIDARG, rot->Revoke(cookie));
}

}  // namespace
