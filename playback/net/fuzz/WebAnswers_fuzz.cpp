// Everything the player takes out of text that arrives from the network:
// play lists, references, form answers and the web services' pages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "playback/net/UHttpHelpers.h"
#include "playback/net/UStreamtype.h"
#include "playback/net/UUtils.h"
#include "playback/net/UWebPages.h"
#include "playback/net/UWebStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view half = std::string_view(text).substr(0, size / 2);
  using namespace playback;

  const TUrlParts parts = SplitUrl(text, half);
  (void)parts;
  std::string value;
  FormValue(text, half, value);
  StationIdOf(text);
  PlayListStreams(text);
  PickVideoStream(text, size > 0 ? int(data[0] % 8) - 1 : 1);
  std::string a, b;
  ClipSignature(text, a, b);
  ThumbnailPrefix(text, a);
  LyricsOf(text);
  StreamReferenceTarget(text);
  ReferenceFileValue(text);
  IsRemoteStreamUrl(text);
  std::string id = text;
  TakeQualityIndex(id);
  StripFileNameChars(text);
  UrlEncode(text);
  return 0;
}
