#pragma once
// The SDL2 back-end: a real window per shown form, the form's framebuffer
// shown as a texture at one pixel per pixel (high-DPI scaling off), and SDL's
// events turned into the platform's messages and virtual-key codes on the
// user-interface thread, pumped from its message loop.
#include <cstdint>
#include <memory>

#include "platform/vcl/backends/Backend.h"
#include "platform/win/WindowMessages.h"

namespace vcl {

// Null when SDL cannot show windows here (no display).
std::unique_ptr<IBackend> CreateSdlBackend();

// The platform's virtual-key code of an SDL key code; 0 when it has none.
win::WORD VirtualKeyOfSdl(int32_t sdlKeycode);

}  // namespace vcl
