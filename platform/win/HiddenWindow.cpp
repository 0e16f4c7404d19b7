/*
 * Keeps a process-wide table that ties a window handle to a callable and to the message queue of
 * the thread that made it. Dispatch looks the handle up under the table lock, counts itself in as
 * busy and runs the callable with the lock released, so a handler may create, message or destroy
 * windows. Destruction marks the slot dead, takes its queue and callable out and returns the index
 * for reuse. Queue locks are taken here only after the table lock is released.
 */
#include "platform/win/HiddenWindow.h"

#include <algorithm>

#include "platform/win/MessageQueue.h"

namespace win {
namespace detail {
namespace {

constexpr uint32_t kMaxSlots = 0x10000;

struct Slot {
  uint16_t gen = 0;
  bool live = false;
  int busy = 0;  // calls into the window under way
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<TWndMethod> method;
};

class WindowTable {
public:
  HWND Allocate(TWndMethod method) {
    auto owner = CurrentQueue();
    auto shared = std::make_shared<TWndMethod>(std::move(method));
    std::lock_guard g(m_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else if (slots_.size() < kMaxSlots) {
      index = uint32_t(slots_.size());
      slots_.emplace_back();
    } else {
      return HWND{};
    }
    Slot& s = slots_[index];
    // The generation runs from 1 to 65535 and skips 0, so no handle equals HWND{}. Slot 0 first
    // yields 0x00010000, then 0x00020000 when reused. busy is not reset, since a call into the
    // previous window may still have to count itself out.
    s.gen = uint16_t(s.gen + 1 == 0x10000 ? 1 : s.gen + 1);
    s.live = true;
    s.owner = std::move(owner);
    s.method = std::move(shared);
    return HWND(uint32_t(s.gen) << 16 | index);
  }

  void Deallocate(HWND hwnd) {
    std::shared_ptr<ThreadQueue> owner;
    std::shared_ptr<TWndMethod> method;
    {
      std::unique_lock lk(m_);
      const uint32_t index = hwnd.value & 0xFFFF;
      if (!Find(hwnd)) return;
      // Dead before the wait, so no new call can enter and busy can only fall.
      slots_[index].live = false;
      // The table may grow while we wait: look the slot up by index again.
      if (slots_[index].owner->thread != std::this_thread::get_id())
        idle_.wait(lk, [&] { return slots_[index].busy == 0; });
      Slot& s = slots_[index];
      owner = std::move(s.owner);
      method = std::move(s.method);
      free_.push_back(index);
    }
    Purge(*owner, hwnd);
    // method is released here, outside every lock: its captures may call back in.
  }

  // No Purge is needed: the ending thread's QueueHolder empties the queue itself right afterwards.
  void DestroyOwnedBy(const ThreadQueue& q) {
    std::vector<std::shared_ptr<TWndMethod>> methods;
    {
      std::lock_guard g(m_);
      for (uint32_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (!s.live || s.owner.get() != &q) continue;
        s.live = false;
        s.owner.reset();
        methods.push_back(std::move(s.method));
        free_.push_back(i);
      }
    }
    // methods are released here, outside the lock.
  }

  std::shared_ptr<ThreadQueue> Owner(HWND hwnd) {
    std::lock_guard g(m_);
    Slot* s = Find(hwnd);
    return s ? s->owner : nullptr;
  }

  bool Dispatch(HWND hwnd, TMessage& msg) {
    std::shared_ptr<TWndMethod> method;
    uint32_t index = hwnd.value & 0xFFFF;
    {
      std::lock_guard g(m_);
      Slot* s = Find(hwnd);
      if (!s) return false;
      ++s->busy;
      method = s->method;
    }
    // Counts the call out even when the handler throws.
    struct Done {
      WindowTable& t;
      uint32_t index;
      ~Done() {
        std::lock_guard g(t.m_);
        if (--t.slots_[index].busy == 0) t.idle_.notify_all();
      }
    } done{*this, index};
    if (*method) (*method)(msg);
    return true;
  }

private:
  // Call with m_ held; the pointer is good only until slots_ grows.
  Slot* Find(HWND hwnd) {
    uint32_t index = hwnd.value & 0xFFFF;
    if (index >= slots_.size()) return nullptr;
    Slot& s = slots_[index];
    return s.live && s.gen == hwnd.value >> 16 ? &s : nullptr;
  }

  // Senders still waiting on this window are answered 0. Their replies are completed after q.m is
  // released, because CompleteReply locks the sender's own queue.
  static void Purge(ThreadQueue& q, HWND hwnd) {
    std::vector<std::shared_ptr<SendReply>> orphans;
    {
      std::lock_guard g(q.m);
      auto mine = [&](const QueuedMessage& m) { return m.hwnd == hwnd; };
      for (auto& m : q.sent)
        if (mine(m)) orphans.push_back(m.reply);
      std::erase_if(q.sent, mine);
      std::erase_if(q.posted, mine);
      RemoveTimers(q, hwnd);
      q.Wake();
    }
    for (auto& r : orphans) CompleteReply(r, 0);
  }

  std::mutex m_;
  std::condition_variable idle_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

}  // namespace

std::shared_ptr<ThreadQueue> OwnerOf(HWND hwnd) { return Table().Owner(hwnd); }
bool Dispatch(HWND hwnd, TMessage& msg) { return Table().Dispatch(hwnd, msg); }
void DestroyWindowsOf(const ThreadQueue& q) { Table().DestroyOwnedBy(q); }

}  // namespace detail

HWND AllocateHWnd(TWndMethod method) { return detail::Table().Allocate(std::move(method)); }
void DeallocateHWnd(HWND hwnd) { detail::Table().Deallocate(hwnd); }
bool IsWindow(HWND hwnd) { return detail::Table().Owner(hwnd) != nullptr; }
LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace win
