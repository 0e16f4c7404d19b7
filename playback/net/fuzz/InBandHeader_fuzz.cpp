// The first bytes of a stream body, which may start with the station's own
// head: its length and its header lines.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "playback/net/UDataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t head = playback::InBandHeaderLength(std::span<const uint8_t>(data, size));
  if (head > size) __builtin_trap();
  const playback::TStreamHeaderFields f =
      playback::ParseStreamHeaderLines(std::string_view(reinterpret_cast<const char*>(data), head));
  if (f.hasMetaInt && f.metaInt < 0) return 0;
  return 0;
}
