/*
 * Holds the process's one back-end and picks it lazily: Backend() calls Choose() only while the
 * slot is empty, so a back-end set before the first call keeps the environment from being
 * consulted at all.
 */
#include "platform/vcl/backends/Backend.h"

#include <cstdlib>

#include "platform/rtl/Strings.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/backends/SdlBackend.h"

namespace vcl {


namespace {

std::unique_ptr<IBackend>& Current() {
  static std::unique_ptr<IBackend> backend;
  return backend;
}

std::unique_ptr<IBackend> Choose() {
  const char* env = std::getenv("ORVANTA_VCL_BACKEND");
  const std::string choice = env ? rtl::LowerCase(env) : "";
  if (choice == "headless") {
    auto headless = std::make_unique<THeadlessBackend>();
    const char* input = std::getenv("ORVANTA_HEADLESS_INPUT");
    if (input && rtl::LowerCase(input) == "stdin") headless->ReadInputFrom(0, 1);
    return headless;
  }
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // The name "sdl" skips the display test, yet a failed SDL start still falls through to headless.
  if (choice == "sdl" || display)
    if (auto sdl = CreateSdlBackend()) return sdl;
  return std::make_unique<THeadlessBackend>();
}

}  // namespace

IBackend& Backend() {
  auto& b = Current();
  if (!b) b = Choose();
  return *b;
}

void SetBackend(std::unique_ptr<IBackend> backend) { Current() = std::move(backend); }

}  // namespace vcl
