#pragma once
// Lists kept in the order of a virtual three-way Compare and searched by
// bisection. The compare may treat some keys as wildcards (service keys), so it
// need not be a strict weak ordering: these lists never hand it to the
// standard algorithms, and entries are removed by identity, not by key.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/UTuner.h"

namespace core {

// Bisection over count items; cmp(i) compares the key with item i. True with
// the index of an equal item, false with the index where the key belongs.
template <class CompareAt>
bool SortedFind(int count, CompareAt cmp, int& index) {
  index = 0;
  if (count <= 0) return false;
  int low = 0, high = count;
  do {
    const int mid = low + (high - low) / 2;
    index = mid;
    const int32_t c = cmp(mid);
    if (c == 0) return true;
    if (c < 0) {
      high = mid;
    } else {
      low = mid + 1;
      index = low;
    }
  } while (low < high);
  return false;
}

// Object references, optionally owned (freed when deleted, cleared or when the
// list goes). Subclasses supply Compare and insert at the index Find gives.
template <class T, class Key>
class TSortedObjectList {
public:
  explicit TSortedObjectList(bool ownsObjects = true) : owns_(ownsObjects) {}
  virtual ~TSortedObjectList() { Clear(); }
  TSortedObjectList(const TSortedObjectList&) = delete;
  TSortedObjectList& operator=(const TSortedObjectList&) = delete;

  virtual int32_t Compare(const Key& key, const T& item) const = 0;

  bool Find(const Key& key, int& index) const {
    return SortedFind(Count(), [&](int i) { return Compare(key, *items_[size_t(i)]); }, index);
  }
  // Find, then insert there; returns the index.
  int InsertSorted(const Key& key, T* item) {
    int index;
    Find(key, index);
    Insert(index, item);
    return index;
  }

  int Count() const { return int(items_.size()); }
  bool OwnsObjects() const { return owns_; }
  T* Items(int i) const { return i >= 0 && i < Count() ? items_[size_t(i)] : nullptr; }
  T* operator[](int i) const { return Items(i); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // The list takes over item when it owns its entries.
  void Insert(int index, T* item) { items_.insert(items_.begin() + index, item); }
  void Insert(int index, std::unique_ptr<T> item) { Insert(index, item.release()); }
  void Delete(int index) {
    T* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    if (owns_) delete item;
  }
  // Removes without freeing; an owned entry passes to the caller.
  T* Extract(int index) {
    T* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return int(i);
    return -1;
  }
  // By identity; true when the entry was there.
  bool Remove(const T* item) {
    const int i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i >= 0;
  }
  void Clear() {
    std::vector<T*> items;
    items.swap(items_);
    if (owns_)
      for (T* item : items) delete item;
  }

private:
  std::vector<T*> items_;
  bool owns_;
};

// Values kept in order; with Unique set an equal value is not added again.
template <class T>
class TSortedList {
public:
  virtual ~TSortedList() = default;
  virtual int32_t Compare(const T& key, const T& item) const = 0;

  bool Find(const T& key, int& index) const {
    return SortedFind(Count(), [&](int i) { return Compare(key, items_[size_t(i)]); }, index);
  }
  // The index where item went in (before an equal entry the search met), or
  // -1 when Unique is set and an equal entry exists.
  int Add(const T& item) {
    int index;
    if (Find(item, index) && Unique) return -1;
    items_.insert(items_.begin() + index, item);
    return index;
  }

  int Count() const { return int(items_.size()); }
  const T& Items(int i) const { return items_.at(size_t(i)); }
  const T& operator[](int i) const { return Items(i); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }

  bool Unique = false;

private:
  std::vector<T> items_;
};

// Service keys, each found with the wildcard rules of CompareServiceKeys.
class TSortedInt64List : public TSortedList<TServiceKey> {
public:
  int32_t Compare(const TServiceKey& key, const TServiceKey& item) const override {
    return CompareServiceKeys(key, item);
  }
};

}  // namespace core
