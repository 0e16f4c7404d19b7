#pragma once
// Stand-in for the debugger output channel. Text goes to stderr only when the
// environment variable ORVANTA_DEBUG_OUTPUT is "1"; tests replace the sink to
// see what was sent.
#include <functional>
#include <string_view>

namespace rtl {

void OutputDebugStringA(std::string_view text);

using DebugOutputSink = std::function<void(std::string_view)>;
// Replaces the sink (an empty function restores the default). Thread-safe.
void SetDebugOutputSink(DebugOutputSink sink);

class ScopedDebugOutputSink {
public:
  explicit ScopedDebugOutputSink(DebugOutputSink sink) { SetDebugOutputSink(std::move(sink)); }
  ~ScopedDebugOutputSink() { SetDebugOutputSink(nullptr); }
  ScopedDebugOutputSink(const ScopedDebugOutputSink&) = delete;
  ScopedDebugOutputSink& operator=(const ScopedDebugOutputSink&) = delete;
};

}  // namespace rtl
