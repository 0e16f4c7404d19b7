// The audio probes over bytes from the network: parsers on every cut of the
// input, finders on the whole of it, and the media type of what they found.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "playback/audio/UAudioProbes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace playback;
  // An exact-size copy, so a read past the end is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::span<const uint8_t> all(bytes);
  for (size_t cut = 0; cut <= std::min<size_t>(size, 16); ++cut) {
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
    TAudioInfo info;
    ParseMpegAudioHeader(head, info);
    ParseAc3Header(head, info);
    ParseAdtsHeader(head, info);
    ParseLatmHeader(head, info);
  }
  using Finder = ptrdiff_t (*)(std::span<const uint8_t>, TAudioInfo&);
  for (Finder find : {FindMpegAudioFrame, FindAc3Frame, FindAdtsFrame, FindLatmFrame, FindWaveHeader}) {
    TAudioInfo info;
    info.CaptureConfig = size > 0 && data[0] & 1;
    const ptrdiff_t at = find(all, info);
    if (at < -1 || at >= ptrdiff_t(size)) __builtin_trap();
    if (info.SequenceData.size() > size) __builtin_trap();
    dshow::MediaType mt;
    BuildAudioMediaType(info, mt);
    AudioInfoValid(info);
  }
  return 0;
}
