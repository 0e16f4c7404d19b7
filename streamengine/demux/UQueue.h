#pragma once
// TQueue: a ring of fixed capacity without locking. Items are owning pointers
// (a default-constructed item means none), so an entry the ring cannot take,
// or drops when it is resized, is released rather than lost.
#include <cstdint>
#include <utility>
#include <vector>

namespace streamengine {

template <class T>
class TQueue {
public:
  explicit TQueue(int32_t capacity = 0) { SetCapacity(capacity); }

  int32_t Capacity() const { return int32_t(items_.size()); }
  int32_t Count() const { return count_; }
  bool Full() const { return count_ >= Capacity(); }

  // Empties the ring (its entries are released) and sizes it; below 0 counts
  // as 0. May throw std::bad_alloc.
  void SetCapacity(int32_t n) {
    if (n < 0) n = 0;
    items_.clear();
    items_.resize(size_t(n));
    read_ = 0;
    write_ = -1;
    count_ = 0;
  }

  // False when the ring is full; the item is then released.
  bool Push(T item) {
    if (Full()) return false;
    write_ = write_ + 1 >= Capacity() ? 0 : write_ + 1;
    items_[size_t(write_)] = std::move(item);
    ++count_;
    return true;
  }

  // The oldest entry, or none when the ring is empty.
  T Pop() {
    if (count_ == 0) return T();
    T item = std::move(items_[size_t(read_)]);
    read_ = read_ + 1 >= Capacity() ? 0 : read_ + 1;
    --count_;
    return item;
  }

private:
  std::vector<T> items_;
  int32_t read_ = 0;
  int32_t write_ = -1;
  int32_t count_ = 0;
};

}  // namespace streamengine
