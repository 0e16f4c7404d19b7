#pragma once
// Internals shared by the message, window and timer units; not for callers.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Messages.h"

namespace win::detail {

class ThreadQueue;

using IdleHandler = std::function<bool()>;
constexpr uint32_t INFINITE_POLL = UINT32_MAX;

// Reply slot of a cross-thread SendMessage; completed under the caller's queue lock.
struct SendReply {
  std::shared_ptr<ThreadQueue> caller;
  LRESULT result = 0;
  bool done = false;
};

struct QueuedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<SendReply> reply;  // set for sent messages
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  uint32_t interval;
  uint64_t due;
  uint64_t seq;  // breaks ties between equal deadlines: earlier set, earlier fired
};

class ThreadQueue {
public:
  std::mutex m;
  std::condition_variable cv;
  const std::thread::id thread = std::this_thread::get_id();
  std::deque<QueuedMessage> sent;
  std::deque<QueuedMessage> posted;
  std::vector<Timer> timers;
  uint64_t timerSeq = 0;
  uint64_t changes = 0;  // bumped on every change a waiting loop must see
  bool quit = false;
  int quitCode = 0;
  bool closed = false;  // the owning thread has ended
  std::shared_ptr<IdleHandler> idle;  // see SetIdleHandler
  uint32_t idlePollMs = INFINITE_POLL;

  void Wake() { ++changes; cv.notify_all(); }  // m held
};

// The calling thread's queue, made on first use and closed when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Completes a cross-thread send (not under any queue lock).
void CompleteReply(const std::shared_ptr<SendReply>& reply, LRESULT result);

// Window table.
std::shared_ptr<ThreadQueue> OwnerOf(HWND hwnd);  // null when the window is gone
void DestroyWindowsOf(const ThreadQueue& q);      // the owning thread has ended
bool Dispatch(HWND hwnd, TMessage& msg);           // false when the window is gone

// Timers of a queue (q.m held).
Timer* NextTimer(ThreadQueue& q);  // earliest deadline, or null
void RemoveTimers(ThreadQueue& q, HWND hwnd);

}  // namespace win::detail
