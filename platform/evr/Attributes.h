/*
 * Keeps each value in a variant and uses the position of its type in that variant as the type tag.
 * The typed getters and setters all go through Get and Set, which match types exactly and convert
 * nothing. Compare and CopyAllItems first take a snapshot and then talk to the other store without
 * holding the lock taken for it, so two stores working on each other don't wait in a circle. The
 * lock is recursive because a caller may hold it through LockStore while using the other methods.
 */
#pragma once
// The attribute store behind every Media Foundation object made here: a
// keyed table of typed values under one lock. TAttributeStore<I> implements
// the IMFAttributes methods of an interface I derived from it.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guid.h"
#include "platform/evr/MFInterfaces.h"

namespace evr {

using TAttributeValue = std::variant<UINT32, UINT64, double, GUID, std::u16string, std::vector<uint8_t>,
                                     com::ComPtr<IUnknown>>;

// Reads one item of any store into a value; false when it has none.
bool ReadAttribute(IMFAttributes* store, const GUID& key, TAttributeValue& value);

template <class I>
class TAttributeStore : public I {
public:
  HRESULT GetItemType(const GUID& key, MF_ATTRIBUTE_TYPE* type) override {
    if (!type) return com::E_POINTER;
    std::lock_guard lk(m_);
    auto it = items_.find(key);
    if (it == items_.end()) return com::MF_E_ATTRIBUTENOTFOUND;
    // Indexed by the variant's alternative, so the order must match TAttributeValue: index 0 is
    // UINT32 and index 6 is IUnknown. A new or moved alternative needs the same change here and in
    // WriteAttribute.
    static constexpr MF_ATTRIBUTE_TYPE kTypes[] = {MF_ATTRIBUTE_UINT32, MF_ATTRIBUTE_UINT64, MF_ATTRIBUTE_DOUBLE,
                                                   MF_ATTRIBUTE_GUID,   MF_ATTRIBUTE_STRING, MF_ATTRIBUTE_BLOB,
                                                   MF_ATTRIBUTE_IUNKNOWN};
    *type = kTypes[it->second.index()];
    return com::S_OK;
  }

  HRESULT Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match, BOOL* result) override {
    if (!theirs || !result) return com::E_POINTER;
    const auto ours = Snapshot();
    std::map<GUID, TAttributeValue> other;
    UINT32 count = 0;
    theirs->GetCount(&count);
    for (UINT32 i = 0; i < count; ++i) {
      GUID key;
      TAttributeValue v;
      // An item that can't be read, for instance because it was removed during the walk, is left
      // out of the comparison.
      if (SUCCEEDED(theirs->GetItemByIndex(i, &key)) && ReadAttribute(theirs, key, v)) other.emplace(key, v);
    }
    // True when each item of small is in big with the same type and value; an empty small is
    // therefore always contained.
    auto contains = [](const std::map<GUID, TAttributeValue>& big, const std::map<GUID, TAttributeValue>& small) {
      for (const auto& [k, v] : small) {
        auto it = big.find(k);
        if (it == big.end() || !Same(it->second, v)) return false;
      }
      return true;
    };
    // With ours {A=1, B=2} and theirs {A=1}, OUR_ITEMS and ALL_ITEMS give false, while
    // THEIR_ITEMS, INTERSECTION and SMALLER give true.
    switch (match) {
      case MF_ATTRIBUTES_MATCH_OUR_ITEMS: *result = contains(other, ours); break;
      case MF_ATTRIBUTES_MATCH_THEIR_ITEMS: *result = contains(ours, other); break;
      case MF_ATTRIBUTES_MATCH_ALL_ITEMS: *result = ours.size() == other.size() && contains(other, ours); break;
      case MF_ATTRIBUTES_MATCH_INTERSECTION: {
        bool same = true;
        for (const auto& [k, v] : ours) {
          auto it = other.find(k);
          // Only keys present on both sides can spoil the match, so two stores without a common
          // key match.
          if (it != other.end() && !Same(it->second, v)) same = false;
        }
        *result = same;
        break;
      }
      case MF_ATTRIBUTES_MATCH_SMALLER:
        *result = ours.size() <= other.size() ? contains(other, ours) : contains(ours, other);
        break;
      default: return com::E_INVALIDARG;
    }
    return com::S_OK;
  }

  HRESULT GetUINT32(const GUID& key, UINT32* value) override { return Get(key, value); }
  HRESULT GetUINT64(const GUID& key, UINT64* value) override { return Get(key, value); }
  HRESULT GetDouble(const GUID& key, double* value) override { return Get(key, value); }
  HRESULT GetGUID(const GUID& key, GUID* value) override { return Get(key, value); }

  HRESULT GetStringLength(const GUID& key, UINT32* length) override {
    std::u16string s;
    const HRESULT hr = Get(key, &s);
    if (SUCCEEDED(hr) && length) *length = UINT32(s.size());
    // The length leaves out the terminator. A null length gives E_POINTER whatever the lookup
    // found.
    return length ? hr : com::E_POINTER;
  }
  HRESULT GetString(const GUID& key, char16_t* buffer, UINT32 size, UINT32* length) override {
    if (!buffer) return com::E_POINTER;
    std::u16string s;
    const HRESULT hr = Get(key, &s);
    if (FAILED(hr)) return hr;
    // The buffer must have room for the terminator too: "abc" needs a size of 4, though the
    // reported length is 3. A buffer that is too small is left untouched.
    if (size < s.size() + 1) return com::HResultFromWin32(122);  // ERROR_INSUFFICIENT_BUFFER
    std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    if (length) *length = UINT32(s.size());
    return com::S_OK;
  }
  HRESULT GetBlobSize(const GUID& key, UINT32* size) override {
    if (!size) return com::E_POINTER;
    std::vector<uint8_t> b;
    const HRESULT hr = Get(key, &b);
    if (SUCCEEDED(hr)) *size = UINT32(b.size());
    return hr;
  }
  HRESULT GetBlob(const GUID& key, uint8_t* buffer, UINT32 size, UINT32* written) override {
    if (!buffer) return com::E_POINTER;
    std::vector<uint8_t> b;
    const HRESULT hr = Get(key, &b);
    if (FAILED(hr)) return hr;
    if (size < b.size()) return com::HResultFromWin32(122);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!b.empty()) std::memcpy(buffer, b.data(), b.size());
    if (written) *written = UINT32(b.size());
    return com::S_OK;
  }
  HRESULT GetUnknown(const GUID& key, const IID& iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    com::ComPtr<IUnknown> u;
    const HRESULT hr = Get(key, &u);
    if (FAILED(hr)) return hr;
    // Get has copied the pointer and released its lock by now, so QueryInterface runs on a
    // reference held here. A stored null pointer gives E_NOINTERFACE, unlike a missing key.
    return u ? u->QueryInterface(iid, out) : com::E_NOINTERFACE;
  }

  HRESULT DeleteItem(const GUID& key) override {
    std::lock_guard lk(m_);
    items_.erase(key);
    return com::S_OK;
  }
  HRESULT DeleteAllItems() override {
    std::lock_guard lk(m_);
    items_.clear();
    return com::S_OK;
  }
  HRESULT SetUINT32(const GUID& key, UINT32 value) override { return Set(key, value); }
  HRESULT SetUINT64(const GUID& key, UINT64 value) override { return Set(key, value); }
  HRESULT SetDouble(const GUID& key, double value) override { return Set(key, value); }
  HRESULT SetGUID(const GUID& key, const GUID& value) override { return Set(key, value); }
  HRESULT SetString(const GUID& key, const char16_t* value) override {
    if (!value) return com::E_INVALIDARG;
    return Set(key, std::u16string(value));
  }
  HRESULT SetBlob(const GUID& key, const uint8_t* data, UINT32 size) override {
    // Null data is fine with size 0 and stores an empty blob.
    if (!data && size) return com::E_INVALIDARG;
    return Set(key, std::vector<uint8_t>(data, data + size));
  }
  // Null is accepted: the key then exists and holds an empty pointer.
  HRESULT SetUnknown(const GUID& key, IUnknown* value) override { return Set(key, com::ComPtr<IUnknown>(value)); }
  HRESULT LockStore() override {
    // Stays locked after the return. The same thread must call UnlockStore once for each
    // LockStore; until then other threads wait in the remaining methods.
    m_.lock();
    return com::S_OK;
  }
  HRESULT UnlockStore() override {
    m_.unlock();
    return com::S_OK;
  }
  HRESULT GetCount(UINT32* count) override {
    if (!count) return com::E_POINTER;
    std::lock_guard lk(m_);
    *count = UINT32(items_.size());
    return com::S_OK;
  }
  HRESULT GetItemByIndex(UINT32 index, GUID* key) override {
    if (!key) return com::E_POINTER;
    std::lock_guard lk(m_);
    // Indexes follow the key order of the map, not the order of insertion, so adding or deleting
    // an item can shift the others. Hold LockStore during a walk that must see a steady list.
    if (index >= items_.size()) return com::E_INVALIDARG;
    *key = std::next(items_.begin(), index)->first;
    return com::S_OK;
  }
  HRESULT CopyAllItems(IMFAttributes* dest) override {
    if (!dest) return com::E_POINTER;
    if (dest == static_cast<IMFAttributes*>(this)) return com::S_OK;
    const auto items = Snapshot();
    // The destination is replaced, not merged: keys that exist only there are lost.
    dest->DeleteAllItems();
    for (const auto& [k, v] : items) WriteAttribute(dest, k, v);
    return com::S_OK;
  }

  std::map<GUID, TAttributeValue> Snapshot() {
    std::lock_guard lk(m_);
    // The copy holds references to the stored objects, so they stay alive even if their items are
    // deleted meanwhile.
    return items_;
  }

  static bool Same(const TAttributeValue& a, const TAttributeValue& b) {
    // Values of different types are never equal: a UINT32 1 doesn't match a UINT64 1.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // Objects are compared by address, not by content; strings and blobs are compared by
          // content.
          if constexpr (std::is_same_v<T, com::ComPtr<IUnknown>>) return x.Get() == std::get<T>(b).Get();
          else return x == std::get<T>(b);
        },
        a);
  }
  static HRESULT WriteAttribute(IMFAttributes* dest, const GUID& k, const TAttributeValue& v) {
    // The cases are the variant's indexes and must follow its order, as in GetItemType.
    switch (v.index()) {
      case 0: return dest->SetUINT32(k, std::get<0>(v));
      case 1: return dest->SetUINT64(k, std::get<1>(v));
      case 2: return dest->SetDouble(k, std::get<2>(v));
      case 3: return dest->SetGUID(k, std::get<3>(v));
      case 4: return dest->SetString(k, std::get<4>(v).c_str());
      case 5: return dest->SetBlob(k, std::get<5>(v).data(), UINT32(std::get<5>(v).size()));
      default: return dest->SetUnknown(k, std::get<6>(v).Get());
    }
  }

protected:
  template <class T>
  HRESULT Get(const GUID& key, T* value) {
    if (!value) return com::E_POINTER;
    std::lock_guard lk(m_);
    auto it = items_.find(key);
    if (it == items_.end()) return com::MF_E_ATTRIBUTENOTFOUND;
    const T* v = std::get_if<T>(&it->second);
    // The key exists but holds another type; the caller's value stays unchanged.
    if (!v) return com::MF_E_INVALIDTYPE;
    *value = *v;
    return com::S_OK;
  }
  template <class T>
  HRESULT Set(const GUID& key, T value) {
    std::lock_guard lk(m_);
    // Replaces an earlier value under the key, even one of another type.
    items_[key] = std::move(value);
    return com::S_OK;
  }

  std::recursive_mutex m_;
  std::map<GUID, TAttributeValue> items_;
};

}  // namespace evr
