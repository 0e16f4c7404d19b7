// The tag readers over any bytes: ID3v1 at the end, ID3v2 at the start,
// APEv2 at the end, as TTagReader runs them.
#include <cstddef>
#include <cstdint>

#include "playback/media/UTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  playback::media::TMemoryTagSource source(data, size);
  playback::media::TMediaFileInfo info;
  playback::media::TTagReader().ReadTags(source, "/fuzz/input.mp3", info);
  return 0;
}
