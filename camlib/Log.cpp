#include "camlib/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr size_t kMaxLine = 2048;

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

TLogSink& Sink() {
  static TLogSink sink;
  return sink;
}

void Emit(const std::string& line) {
  std::lock_guard g(SinkMutex());
  if (Sink())
    Sink()(line);
  else if (std::getenv("KAVLET_DEBUG"))
    std::fputs(line.c_str(), stderr);
}

}  // namespace

void LOG_SetSink(TLogSink sink) {
  std::lock_guard g(SinkMutex());
  Sink() = std::move(sink);
}

// The original created an empty log file at a fixed Windows path here; nothing
// was ever written to it, so nothing is created.
void LOG_Init() {}

void LOG_Trace(const char*) {}

void LOG_Print(const char* format, ...) {
  char text[kMaxLine];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  // The caller's text is formatted on its own, so a '%' in the date or text
  // can never be taken as a directive.
  rtl::TDateTime now = rtl::Clock().Now();
  rtl::DateParts d = rtl::DecodeDate(now);
  rtl::TimeParts t = rtl::DecodeTime(now);
  char line[kMaxLine + 64];
  std::snprintf(line, sizeof line, "[%02d/%02d/%02d %02d:%02d:%02d : %8.0llu] %s\n", d.month, d.day,
                d.year % 100, t.hour, t.minute, t.second,
                static_cast<unsigned long long>(rtl::Clock().TickCount64() & 0xFFFFFFFFu), text);
  std::string out(line);
  if (out.size() > kMaxLine) out.resize(kMaxLine);
  Emit(out);
}

void LOG_Debug(const std::string& text) { Emit(text); }
