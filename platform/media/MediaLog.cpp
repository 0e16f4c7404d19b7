/*
 * Writes media messages to the debug channel. FFmpeg's log callback formats into a fixed buffer
 * and passes the result to MediaLog, which completes the line.
 */
#include "platform/media/MediaLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/rtl/DebugOutput.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace media {

namespace {

void FFmpegLogCallback(void* object, int level, const char* format, va_list args) {
  // Lower FFmpeg levels are more severe, so AV_LOG_INFO (32) is dropped and AV_LOG_ERROR (16)
  // passes.
  if (level > AV_LOG_WARNING) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
  MediaLog(line);
}

}  // namespace

void MediaLog(std::string_view text) {
  std::string line = "media: ";
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  rtl::OutputDebugStringA(line);
}

void RouteFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(FFmpegLogCallback); });
}

// The returned view points into the caller's buffer and lives no longer than it.
std::string_view FFmpegError(int code, char (&buffer)[128]) {
  if (av_strerror(code, buffer, sizeof buffer) < 0) std::snprintf(buffer, sizeof buffer, "error %d", code);
  return buffer;
}

}  // namespace media
