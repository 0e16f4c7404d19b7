// A library for the loader tests: its own counter (so copies can be told
// apart), a plain C entry and one reachable only through the name table.
#include <cstdint>

#include "platform/win/Library.h"

namespace {
int32_t counter = 0;
int32_t Decorated() { return 42; }
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t WinTestBump() { return ++counter; }

__attribute__((visibility("default"))) extern const win::TProcNameEntry OrvantaProcNames[];
const win::TProcNameEntry OrvantaProcNames[] = {
    {"?Decorated@@YAHXZ", reinterpret_cast<void*>(&Decorated)},
    {nullptr, nullptr},
};
}
