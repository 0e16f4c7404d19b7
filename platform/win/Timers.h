#pragma once
// Window timers. A due timer becomes one WM_TIMER (WParam = id) when the
// window's queue is otherwise empty; a timer never has more than one pending,
// however late the loop is. Due timers fire in deadline order, inside nested
// loops too, and time is the process clock's (rtl::Clock()).
#include "platform/win/Messages.h"

namespace win {

constexpr UINT USER_TIMER_MINIMUM = 10;

// Starts or restarts timer id of the window; intervals below 10 ms become 10.
// Returns nonzero (id, or 1 for id 0) on success, 0 when the window is gone.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
bool KillTimer(HWND hwnd, UINT_PTR id);

}  // namespace win
