/*
 * Passes debug text to a replaceable sink, or to stderr when none is set.
 */
#include "platform/rtl/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rtl {

namespace {
std::mutex g_sinkLock;
DebugOutputSink g_sink;

void DefaultSink(std::string_view text) {
  static const bool enabled = [] {
    const char* v = std::getenv("ORVANTA_DEBUG_OUTPUT");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (enabled) std::fwrite(text.data(), 1, text.size(), stderr);
}
}  // namespace

void OutputDebugStringA(std::string_view text) {
  // The lock is held while the sink runs, so a sink must not call back into this function or
  // SetDebugOutputSink.
  std::lock_guard g(g_sinkLock);
  if (g_sink) g_sink(text);
  else DefaultSink(text);
}

void SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard g(g_sinkLock);
  g_sink = std::move(sink);
}

}  // namespace rtl
