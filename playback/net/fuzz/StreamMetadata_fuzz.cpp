// A metadata block as a station sends it: the length byte, then length x 16
// bytes of text, of which only what arrived is there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playback/net/UDataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t promised = size_t(data[0]) * 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), std::min(promised, size - 1));
  const playback::TStreamTags tags = playback::ParseMetadataText(text);
  if (tags.title.empty()) __builtin_trap();
  (void)playback::TakeStreamTag(text, "StreamUrl");
  (void)playback::TakeStreamTag(text, "");
  return 0;
}
