#include "platform/win/PostedWork.h"

#include <utility>

namespace win {

bool TPostedWork::Post(std::function<void()> work) {
  std::lock_guard g(lock_);
  if (closed_ || !work) return false;
  if (!announced_) {
    // One message carries everything queued until the owner runs it.
    if (!PostMessage(window_, message_, 0, LPARAM(this))) return false;
    announced_ = true;
  }
  queue_.push_back(std::move(work));
  return true;
}

bool TPostedWork::Dispatch(const TMessage& message) {
  if (message.Msg != message_ || message.LParam != LPARAM(this)) return false;
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard g(lock_);
    ready.swap(queue_);
    announced_ = false;
  }
  for (auto& work : ready) work();  // outside the lock: work may post again
  return true;
}

void TPostedWork::Close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard g(lock_);
  closed_ = true;
  dropped.swap(queue_);
}

}  // namespace win
