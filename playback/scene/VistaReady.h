#pragma once
// Desktop composition and the window manager's multimedia scheduling, bound
// by name from "dwmapi.dll" at start. Before Vista nothing is loaded and both
// answer as if the library were missing.
//
// The application window's taskbar style and the replacement of the open and
// save dialogs have no counterpart here: there is no hidden application
// window, and the dialogs are vcl::IDialogs already.
#include "platform/com/HResult.h"

namespace playback {

// False unless Vista or later, the library loaded and the entry exists; else
// what the window manager reports (its result code is not examined).
bool IsCompositionEnabled();
// 0 unless Vista or later, the library loaded and the entry exists; else the
// window manager's answer.
com::HRESULT EnableMMCSS(bool enable);

// Unit start and end. The first call of either operation starts the unit;
// tests end and start it again after changing the machine profile.
void VistaReadyStart();
void VistaReadyEnd();

}  // namespace playback
