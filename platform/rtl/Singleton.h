#pragma once
// A process-wide object made on first use. Safe when two threads ask for it
// first at the same time (one makes it, the other waits and gets the same
// one); Free destroys it, and the next Get makes a new one. Whoever calls Free
// makes sure nobody still uses the object.
#include <atomic>
#include <memory>
#include <mutex>

namespace rtl {

template <class T>
class TLazySingleton {
public:
  // make() returns the std::unique_ptr<T> to keep; called at most once per life.
  template <class Make>
  T& Get(Make&& make) {
    if (T* p = ptr_.load(std::memory_order_acquire)) return *p;
    std::lock_guard lock(lock_);
    if (!owner_) {
      owner_ = make();
      ptr_.store(owner_.get(), std::memory_order_release);
    }
    return *owner_;
  }
  T& Get() {
    return Get([] { return std::make_unique<T>(); });
  }
  // The object when it exists, without making one.
  T* Peek() const { return ptr_.load(std::memory_order_acquire); }
  void Free() {
    std::unique_ptr<T> gone;
    {
      std::lock_guard lock(lock_);
      ptr_.store(nullptr, std::memory_order_release);
      gone = std::move(owner_);
    }
  }

private:
  std::mutex lock_;
  std::atomic<T*> ptr_{nullptr};
  std::unique_ptr<T> owner_;
};

}  // namespace rtl
