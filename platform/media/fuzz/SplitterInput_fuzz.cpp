// The splitter's input path: bytes from outside through the AVIO adapter
// into libavformat, every packet read and every stream given its media type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/media/AvioInput.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/SplitterTypes.h"
#include "platform/rtl/DebugOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    rtl::SetDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  media::TAvioInput input;
  if (!input.Open(std::make_shared<media::TMemorySource>(std::span<const uint8_t>(data, size)))) return 0;
  AVFormatContext* fmt = input.Format();
  for (unsigned i = 0; i < fmt->nb_streams; ++i) (void)media::SplitterMediaType(*fmt->streams[i]);
  media::TPacketPtr packet(av_packet_alloc());
  for (int n = 0; packet && n < 10000 && av_read_frame(fmt, packet.get()) >= 0; ++n) av_packet_unref(packet.get());
  // A seek back to the start reads through the adapter's seek.
  av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BACKWARD);
  if (packet && av_read_frame(fmt, packet.get()) >= 0) av_packet_unref(packet.get());
  return 0;
}
