#pragma once
// Text and file helpers of the network-stream source and the web-stream
// resolvers.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/rtl/Sync.h"

namespace playback {

// Letters and digits stay, a blank becomes "+", every other byte "%XX".
std::string UrlEncode(std::string_view text);
// The decoded value of the first "name=value" pair of a form text (pairs
// separated by "&") whose name equals name without regard to case.
bool FormValue(std::string_view form, std::string_view name, std::string& value);
// Creates (or replaces) the file and fills it with size zero bytes.
bool PreallocateFile(const std::string& fileName, int64_t size);
// Removes control characters and " ' * + . / : < > ? \ |.
std::string StripFileNameChars(std::string_view text);
// A new NUL-terminated UTF-16 copy of text in *out, allocated with malloc
// (the caller frees it with free).
com::HRESULT AllocOleStr(std::string_view text, char16_t** out);

// A first-in-first-out list of pointers, used under the caller's own lock.
// Room reserved up front keeps Push from allocating while it lasts.
template <class T>
class TQueue {
public:
  explicit TQueue(size_t reserve = 0) : items_(reserve ? reserve : 1) {}

  void Push(T* item) {
    if (count_ == items_.size()) Grow();
    items_[(head_ + count_) % items_.size()] = item;
    ++count_;
  }
  // The first item, or nullptr when empty.
  T* Pop() {
    if (count_ == 0) return nullptr;
    T* item = items_[head_];
    head_ = (head_ + 1) % items_.size();
    --count_;
    return item;
  }
  size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  void Clear() { head_ = count_ = 0; }

private:
  void Grow() {
    std::vector<T*> bigger(items_.size() * 2);
    for (size_t i = 0; i < count_; ++i) bigger[i] = items_[(head_ + i) % items_.size()];
    items_.swap(bigger);
    head_ = 0;
  }

  std::vector<T*> items_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// An event with the Windows semantics: auto or manual reset, not signalled at first.
class TEvent {
public:
  explicit TEvent(bool manualReset = false) : event_(manualReset, false) {}
  void SetEvent() { event_.SetEvent(); }
  void ResetEvent() { event_.ResetEvent(); }
  // True when signalled within ms of the process clock.
  bool WaitFor(uint32_t ms) { return event_.WaitFor(ms); }
  bool IsSet() { return event_.WaitFor(0); }

private:
  rtl::TEvent event_;
};

// A critical section; also BasicLockable, so std::lock_guard takes it.
class TLock {
public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

private:
  std::mutex m_;
};

}  // namespace playback
