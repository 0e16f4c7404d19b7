// The demultiplexer object from stream selection to the pins: the first
// bytes choose the input kind, the stream kinds, live or file mode and the
// call size; the rest is fed through AddData while the pins take and give
// back what is queued, and a flush and a stop end it.
#include <cstddef>
#include <cstdint>

#include "streamengine/demux/TSDemuxer.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"

using namespace streamengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  test::TFakeDemuxHost host;
  TTSDemuxer demux(host);
  const uint8_t mode = bytes[0] & 3;
  TSourcePids pids;
  pids.VideoPid = uint16_t((bytes[0] & 4 ? kVideoKindH264 : 0) | (mode == 1 ? 0xE0 : 0x100));
  pids.AudioPid = uint16_t((bytes[0] >> 3 & 3) << 14 | (mode == 1 ? (bytes[0] & 0x20 ? 0xBD : 0xC0) : 0x101));
  pids.PcrPid = 0x102;
  pids.AudioSelect = bytes[1];
  pids.BufferCount = 64;  // more than one call can fill, so file mode never waits for the pool
  pids.BufferSize = 1024;
  pids.Flags = mode == 1 ? spProgramStream : mode == 2 ? spAudioES : (bytes[0] & 0x40 ? spTSFile : 0);
  demux.SetPids(pids);
  demux.Pause();
  demux.Run();
  const size_t chunk = 1 + size_t(bytes[2]) * 7;
  const auto pins = [&] {
    for (int32_t pin : {pinVideo, pinAudio, pinData})
      for (int32_t n = demux.Queued(pin); n > 0; --n) demux.ReturnBuffer(demux.PopBuffer(pin));
  };
  for (size_t pos = 3; pos < size; pos += chunk) {
    demux.AddData(bytes + pos, uint32_t(std::min(chunk, size - pos)));
    pins();
  }
  demux.AddData(nullptr, 0);
  pins();
  TSourceStats stats;
  demux.GetStatistics(stats);
  demux.Stop();
  return 0;
}
