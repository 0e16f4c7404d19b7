#pragma once
// Which top-level window is in front and which are minimised: the window
// manager's state as the program sees it. A display back-end mirrors its real
// windows here; headless, the state is only what the program set.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/Messages.h"

namespace win {

constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

HWND GetForegroundWindow();  // HWND{} when none (or it is gone)
// False when the window is gone.
bool SetForegroundWindow(HWND hwnd);
bool IsIconic(HWND hwnd);
// SW_MINIMIZE or SW_RESTORE; false when the window is gone or the command unknown.
bool ShowWindow(HWND hwnd, int cmd);
// Window titles, as the window manager lists them: a program's own windows
// and, mirrored by a display back-end, the others it can see. False when the
// window is gone.
bool SetWindowText(HWND hwnd, std::string_view title);
std::string GetWindowText(HWND hwnd);  // empty when the window is gone
// A live window with exactly this title (any class); HWND{} when none.
HWND FindWindow(std::string_view title);

// Synthesises one input event without movement or buttons (lets a process
// take the foreground); returns the number of events sent.
uint32_t SendEmptyMouseInput();
uint64_t SentInputCount();  // events sent so far (tests)

}  // namespace win
