#pragma once
// Hidden message windows bound to an object: the window procedure is a callable
// run on the thread that allocated the window.
#include <functional>

#include "platform/win/Messages.h"

namespace win {

using TWndMethod = std::function<void(TMessage&)>;

// A new window owned by the calling thread; HWND{} when the table is full.
HWND AllocateHWnd(TWndMethod method);

// Destroys the window: its queued messages and timers go with it and later
// messages are dropped. A thread's windows also go when the thread ends. Meant for the owner thread; from another thread it
// first waits for a call into the window that is under way.
void DeallocateHWnd(HWND hwnd);

bool IsWindow(HWND hwnd);

// The answer of a window that does not handle a message.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win
