#pragma once
// The search every audio frame parser shares: the first frame start whose
// header parses and is confirmed by a matching header right behind it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace streamengine {

// parse(bytes from an offset) gives the frame length when a header starts
// there; confirms(bytes from the next frame) says whether the frame behind
// matches. When the next frame would not leave minBytes in the buffer the
// search ends: found with acceptLast, else -1.
template <class Parse, class Confirms>
ptrdiff_t FindAudioFrame(std::span<const uint8_t> b, size_t minBytes, bool acceptLast, Parse parse,
                         Confirms confirms) {
  for (size_t offset = 0; b.size() - offset >= minBytes && offset < b.size(); ++offset) {
    const std::optional<size_t> length = parse(b.subspan(offset));
    if (!length || *length == 0) continue;
    const size_t next = offset + *length;
    if (next > b.size() || b.size() - next < minBytes) return acceptLast ? ptrdiff_t(offset) : -1;
    if (confirms(b.subspan(next))) return ptrdiff_t(offset);
  }
  return -1;
}

}  // namespace streamengine
