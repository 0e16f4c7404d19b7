#include "platform/win/Messages.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>

#include "platform/rtl/Clock.h"
#include "platform/win/MessageQueue.h"

namespace win {
namespace detail {
namespace {

// Closes the queue when its thread ends: its windows go, later posts fail and
// waiting senders get 0 instead of blocking for ever.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q = std::make_shared<ThreadQueue>();
  ~QueueHolder() {
    DestroyWindowsOf(*q);
    std::vector<std::shared_ptr<SendReply>> orphans;
    {
      std::lock_guard g(q->m);
      q->closed = true;
      for (auto& m : q->sent) orphans.push_back(m.reply);
      q->sent.clear();
      q->posted.clear();
      q->timers.clear();
      q->idle.reset();
    }
    for (auto& r : orphans) CompleteReply(r, 0);
  }
};

std::mutex g_hookLock;
std::shared_ptr<LoopExceptionHook> g_hook;

// Dispatches, and hands a handler's exception to the hook so the loop survives.
bool GuardedDispatch(HWND hwnd, TMessage& msg) {
  try {
    return Dispatch(hwnd, msg);
  } catch (...) {
    HandleLoopException();
    return true;
  }
}

void Deliver(QueuedMessage& m) {
  TMessage msg{m.msg, m.wParam, m.lParam, 0};
  GuardedDispatch(m.hwnd, msg);  // a window gone meanwhile answers 0
  if (m.reply) CompleteReply(m.reply, msg.Result);  // a sender never waits for ever
}

// Handles one ready item: sent calls first, then posted messages, then (unless
// a quit is pending) the earliest timer due at or before cutoff.
bool HandleOne(ThreadQueue& q, uint64_t cutoff) {
  std::unique_lock lk(q.m);
  auto& from = !q.sent.empty() ? q.sent : q.posted;
  if (!from.empty()) {
    QueuedMessage m = std::move(from.front());
    from.pop_front();
    lk.unlock();
    Deliver(m);
    return true;
  }
  if (q.quit) return false;
  Timer* t = NextTimer(q);
  if (!t || t->due > cutoff) return false;
  HWND hwnd = t->hwnd;
  UINT_PTR id = t->id;
  // Rescheduled before the call, so a nested loop in the handler sees it again.
  Timer& next = *t;
  next.due = rtl::Clock().TickCount64() + next.interval;
  next.seq = ++q.timerSeq;
  lk.unlock();
  TMessage msg{WM_TIMER, id, 0, 0};
  if (!GuardedDispatch(hwnd, msg)) {
    lk.lock();
    RemoveTimers(q, hwnd);  // set on a window that went away meanwhile
  }
  return true;
}

// Runs the idle handler (outside the queue lock: it may post and send).
bool RunIdle(ThreadQueue& q) {
  std::shared_ptr<IdleHandler> idle;
  {
    std::lock_guard g(q.m);
    idle = q.idle;
  }
  if (!idle || !*idle) return false;
  try {
    return (*idle)();
  } catch (...) {
    HandleLoopException();
    return true;
  }
}

// Blocks until something may be ready: a post, a send, a quit, a timer change,
// the next timer's deadline on the process clock, or the idle handler's poll.
void WaitForWork(ThreadQueue& q) {
  std::unique_lock lk(q.m);
  if (!q.sent.empty() || !q.posted.empty() || q.quit) return;
  uint32_t wait = q.idle ? q.idlePollMs : rtl::INFINITE_WAIT;
  if (const Timer* t = NextTimer(q)) {
    uint64_t now = rtl::Clock().TickCount64();
    if (t->due <= now) return;
    wait = uint32_t(std::min<uint64_t>({t->due - now, rtl::INFINITE_WAIT - 1, wait}));
  }
  const uint64_t seen = q.changes;
  rtl::Clock().WaitFor(lk, q.cv, wait, [&] { return q.changes != seen; });
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local QueueHolder holder;
  return holder.q;
}

void CompleteReply(const std::shared_ptr<SendReply>& reply, LRESULT result) {
  auto caller = reply->caller;  // alive until we are done with its lock
  std::lock_guard g(caller->m);
  reply->result = result;
  reply->done = true;
  caller->Wake();
}

}  // namespace detail

using namespace detail;

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto owner = OwnerOf(hwnd);
  if (!owner) return false;
  std::lock_guard g(owner->m);
  if (owner->closed) return false;
  owner->posted.push_back({hwnd, msg, wParam, lParam, nullptr});
  owner->Wake();
  return true;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto owner = OwnerOf(hwnd);
  if (!owner) return 0;
  if (owner->thread == std::this_thread::get_id()) {
    TMessage m{msg, wParam, lParam, 0};
    Dispatch(hwnd, m);
    return m.Result;
  }
  auto self = CurrentQueue();
  auto reply = std::make_shared<SendReply>();
  reply->caller = self;
  {
    std::lock_guard g(owner->m);
    if (owner->closed) return 0;
    owner->sent.push_back({hwnd, msg, wParam, lParam, reply});
    owner->Wake();
  }
  std::unique_lock lk(self->m);
  for (;;) {
    self->cv.wait(lk, [&] { return reply->done || !self->sent.empty(); });
    if (reply->done) break;
    QueuedMessage in = std::move(self->sent.front());
    self->sent.pop_front();
    lk.unlock();
    Deliver(in);
    lk.lock();
  }
  return reply->result;
}

void ProcessMessages() {
  auto q = CurrentQueue();
  const uint64_t cutoff = rtl::Clock().TickCount64();
  while (HandleOne(*q, cutoff) || RunIdle(*q)) {
  }
}

void SetIdleHandler(std::function<bool()> handler, uint32_t pollMs) {
  auto q = CurrentQueue();
  std::lock_guard g(q->m);
  q->idle = handler ? std::make_shared<IdleHandler>(std::move(handler)) : nullptr;
  q->idlePollMs = pollMs == 0 ? 1 : pollMs;
  q->Wake();
}

int RunMessageLoop() {
  auto q = CurrentQueue();
  for (;;) {
    if (HandleOne(*q, rtl::Clock().TickCount64()) || RunIdle(*q)) continue;
    {
      std::lock_guard g(q->m);
      if (q->quit && q->sent.empty() && q->posted.empty()) {
        q->quit = false;
        return q->quitCode;
      }
    }
    WaitForWork(*q);
  }
}

bool RunModalLoop(const std::function<bool()>& done) {
  auto q = CurrentQueue();
  for (;;) {
    if (done()) return true;
    if (HandleOne(*q, rtl::Clock().TickCount64()) || RunIdle(*q)) continue;
    {
      std::lock_guard g(q->m);
      if (q->quit && q->sent.empty() && q->posted.empty()) return false;
    }
    WaitForWork(*q);
  }
}

void SetLoopExceptionHook(LoopExceptionHook hook) {
  std::lock_guard g(g_hookLock);
  g_hook = hook ? std::make_shared<LoopExceptionHook>(std::move(hook)) : nullptr;
}

void HandleLoopException() noexcept {
  try {
    std::shared_ptr<LoopExceptionHook> hook;
    {
      std::lock_guard g(g_hookLock);
      hook = g_hook;
    }
    if (hook) {
      (*hook)();
      return;
    }
    try {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exception in message loop: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "exception in message loop\n");
    }
  } catch (...) {
  }
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  std::lock_guard g(q->m);
  q->quit = true;
  q->quitCode = exitCode;
  q->Wake();
}

bool QuitPending() {
  auto q = CurrentQueue();
  std::lock_guard g(q->m);
  return q->quit;
}

}  // namespace win
