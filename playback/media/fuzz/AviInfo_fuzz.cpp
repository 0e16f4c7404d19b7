// ReadAviInfo over any bytes: every offset it takes from them.
#include <cstddef>
#include <cstdint>

#include "playback/media/uaviinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  playback::media::TMemoryTagSource source(data, size);
  streamengine::TMpgInfo info;
  playback::media::ReadAviInfo(source, info);
  return 0;
}
