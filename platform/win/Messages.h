#pragma once
// Window messages between threads: every thread that owns windows has one FIFO
// queue. PostMessage works from any thread; SendMessage calls the window
// directly on its own thread and otherwise queues the call and waits for the
// result. A message to a handle whose window is gone is dropped.
#include <cstdint>
#include <functional>

namespace win {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

// A window handle: slot index in the low 16 bits, the slot's generation in the
// high 16 bits, so a handle that outlives its window never reaches a later one.
// The value fits the 32-bit fields that store handles; 0 is no window.
struct HWND {
  uint32_t value = 0;
  constexpr HWND() = default;
  constexpr explicit HWND(uint32_t v) : value(v) {}
  constexpr explicit operator bool() const { return value != 0; }
  friend constexpr bool operator==(HWND, HWND) = default;
};

// The record a window procedure receives; it answers through Result.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Queues the message for the window's thread; false when the window is gone.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Result of the window procedure, 0 when the window is gone (also when it goes
// before a queued call runs). From another thread the caller blocks until the
// owner pumps its queue; meanwhile calls sent to the caller's own windows are
// served, so two threads sending to each other do not deadlock.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Handles everything ready on this thread's queue now: sent calls, posted
// messages, then each due timer once. Returns without waiting.
void ProcessMessages();

// Runs this thread's message loop until PostQuitMessage; returns its exit code.
// While idle it waits on the process clock until the next timer or a post.
int RunMessageLoop();

// A nested (modal) loop: handles messages until done() holds (checked before
// each message) and returns true. Returns false when a quit is pending; the
// quit stays pending for the outer loop.
bool RunModalLoop(const std::function<bool()>& done);

// Work this thread's loops do whenever their queue is empty (a window system
// pumping its events, forms painting what became invalid), as the platform
// sends WM_PAINT last. The handler returns true when it did something that may
// have queued messages. With pollMs given, an idle loop calls it at least that
// often (an outside event source that cannot wake the queue); otherwise only
// when the queue has run empty. An empty handler removes it.
void SetIdleHandler(std::function<bool()> handler, uint32_t pollMs = UINT32_MAX);

// The program's answer to an exception that escapes a message handler, a timer,
// the idle work or a modal loop's check: called inside the loops' catch-all
// with the exception current, after which the loop goes on. Process-wide;
// an empty hook removes it. Without one the exception's text goes to stderr.
using LoopExceptionHook = std::function<void()>;
void SetLoopExceptionHook(LoopExceptionHook hook);

// Reports the current exception through the hook; for loops outside this
// unit (a modal form's checks). Call only inside a catch block; never throws.
void HandleLoopException() noexcept;

// Asks this thread's loops to end once the posted messages are handled.
void PostQuitMessage(int exitCode = 0);
bool QuitPending();

}  // namespace win

template <>
struct std::hash<win::HWND> {
  size_t operator()(win::HWND h) const noexcept { return std::hash<uint32_t>()(h.value); }
};
