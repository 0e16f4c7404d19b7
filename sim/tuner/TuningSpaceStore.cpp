/*
 * Keeps tuning spaces in a list behind a mutex and offers them through a COM container object.
 * Spaces are cloned on the way in and on the way out, so no caller holds an object that is in the
 * list. Containers have no state of their own beyond a shared pointer to the store, which is why
 * they all show the same spaces.
 */
#include "sim/tuner/TuningSpaceStore.h"

#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"
#include "platform/com/TaskMem.h"

namespace sim {

namespace {

using SpaceEnum = com::TInterfaceEnum<bda::IEnumTuningSpaces, bda::ITuningSpace, bda::IID_IEnumTuningSpaces>;

std::u16string UniqueName(bda::ITuningSpace* space) {
  com::BSTR b = nullptr;
  space->get_UniqueName(&b);
  std::u16string name = b ? std::u16string(b) : std::u16string();
  com::SysFreeString(b);
  return name;
}

class TContainer final : public com::TUnknown, public bda::ITuningSpaceContainer {
public:
  explicit TContainer(std::shared_ptr<TSimTuningSpaces> store) : store_(std::move(store)) {}
  COM_DECLARE_UNKNOWN(bda::ITuningSpaceContainer)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == bda::IID_ITuningSpaceContainer) return com::GetInterface(static_cast<ITuningSpaceContainer*>(this), out);
    return com::TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  com::HRESULT get_Count(int32_t* count) override {
    if (!count) return com::E_POINTER;
    *count = int32_t(store_->Spaces().size());
    return com::S_OK;
  }
  // The enumerator walks a snapshot taken now. Spaces added later do not appear in it, and its
  // length may differ from an earlier get_Count.
  com::HRESULT get_EnumTuningSpaces(bda::IEnumTuningSpaces** out) override {
    if (!out) return com::E_POINTER;
    return com::Make<SpaceEnum>(store_->Spaces())->QueryInterface(bda::IID_IEnumTuningSpaces, reinterpret_cast<void**>(out));
  }
  com::HRESULT Add(bda::ITuningSpace* space, int32_t* index) override { return store_->Add(space, index); }

private:
  std::shared_ptr<TSimTuningSpaces> store_;
};

com::ComPtr<bda::ITuningSpace> Copy(bda::ITuningSpace* space) {
  com::ComPtr<bda::ITuningSpace> copy;
  space->Clone(copy.Put());
  return copy;
}

}  // namespace

std::vector<com::ComPtr<bda::ITuningSpace>> TSimTuningSpaces::Spaces() {
  std::lock_guard g(m_);
  std::vector<com::ComPtr<bda::ITuningSpace>> out;
  // Copies, so a caller's changes stay its own until it adds them.
  for (const auto& s : spaces_)
    if (auto c = Copy(s.Get())) out.push_back(std::move(c));
  return out;
}

// The caller's Clone runs before the lock is taken, so it cannot deadlock by calling back into the
// store. The name check and the insertion share one lock, so two threads cannot both add the same
// name. Names must match exactly, and an empty name counts as a name too. The index is the new
// size: the first space gets 1.
com::HRESULT TSimTuningSpaces::Add(bda::ITuningSpace* space, int32_t* index) {
  if (!space) return com::E_POINTER;
  auto copy = Copy(space);
  if (!copy) return com::E_FAIL;
  const std::u16string name = UniqueName(copy.Get());
  std::lock_guard g(m_);
  for (const auto& s : spaces_)
    if (UniqueName(s.Get()) == name) return kDuplicateName;
  spaces_.push_back(std::move(copy));
  if (index) *index = int32_t(spaces_.size());
  return com::S_OK;
}

// The store must already be owned by a shared_ptr, or shared_from_this throws. The factory's copy
// then keeps the store alive.
com::TClassRegistration TSimTuningSpaces::Register() {
  return com::RegisterClassObject(bda::CLSID_SystemTuningSpaces,
                                  [store = shared_from_this()](com::IUnknown* outer, const com::IID& iid, void** out) {
                                    if (outer) return com::CLASS_E_NOAGGREGATION;
                                    return com::Make<TContainer>(store)->QueryInterface(iid, out);
                                  });
}

}  // namespace sim
