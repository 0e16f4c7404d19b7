#pragma once
// The shape of an SDL window on X11 (the SHAPE extension), apart from the
// rest so X11's macros meet no other header.
#include <cstdint>

#include "platform/gdi/Region.h"

struct SDL_Window;

namespace vcl {

// Null region: the whole rectangle again. False where the window is not an
// X11 window or the server lacks the extension.
bool ShapeSdlWindow(SDL_Window* window, const gdi::Region* region);
// The X11 window id; 0 when it is none.
uintptr_t X11WindowOf(SDL_Window* window);

}  // namespace vcl
