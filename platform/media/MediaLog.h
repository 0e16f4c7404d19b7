#pragma once
// Where the media filters report what they drop: the debug output channel,
// FFmpeg's own messages included.
#include <string_view>

namespace media {

void MediaLog(std::string_view text);
// FFmpeg's warnings and errors go to the debug output instead of stderr.
// Once per process; every decoder calls it before opening a codec.
void RouteFFmpegLog();
// FFmpeg's text for an error code.
std::string_view FFmpegError(int code, char (&buffer)[128]);

}  // namespace media
