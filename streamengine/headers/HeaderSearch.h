#pragma once
// The searches every header reader shares: candidates are the offsets holding
// the format's first sync byte (found with memchr), from which enough bytes remain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace streamengine {

// No audio header check reads further than this from where it starts.
constexpr size_t kHeaderLookahead = 32;

// Lets a search over a buffer that only grows at its end go on where the last
// one left off, so bytes fed a few at a time are not searched over and over.
// After a miss, Next is the first offset that more bytes could still make a
// find; every offset before it was already ruled out by the bytes it holds.
struct TScanResume {
  size_t Next = 0;
};

// tryAt(offset) answers nothing to go on, or the search's result.
template <class TryAt>
ptrdiff_t ScanForHeader(std::span<const uint8_t> b, uint8_t firstByte, size_t minBytes, TryAt tryAt, size_t from = 0) {
  if (minBytes == 0) minBytes = 1;
  size_t offset = std::min(from, b.size());
  while (b.size() - offset >= minBytes) {
    const void* hit = std::memchr(b.data() + offset, firstByte, b.size() - offset - minBytes + 1);
    if (hit == nullptr) break;
    offset = size_t(static_cast<const uint8_t*>(hit) - b.data());
    if (const std::optional<ptrdiff_t> result = tryAt(offset)) return *result;
    ++offset;
  }
  return -1;
}

// The first offset at which parse(bytes from there) succeeds, or -1.
template <class Parse>
ptrdiff_t FindHeader(std::span<const uint8_t> b, uint8_t firstByte, size_t minBytes, Parse parse) {
  return ScanForHeader(b, firstByte, minBytes, [&](size_t offset) -> std::optional<ptrdiff_t> {
    if (parse(b.subspan(offset))) return ptrdiff_t(offset);
    return std::nullopt;
  });
}

// The first audio frame whose header parses and is confirmed by a matching
// header right behind it. parse(bytes from an offset) gives the frame length;
// confirms(bytes from the next frame) says whether that frame matches. When
// the next frame would not leave minBytes in the buffer the search ends:
// found with acceptLast, else -1. With resume the search starts at its Next
// and, on a miss, leaves there where the next search must start.
template <class Parse, class Confirms>
ptrdiff_t FindAudioFrame(std::span<const uint8_t> b, uint8_t firstByte, size_t minBytes, bool acceptLast, Parse parse,
                         Confirms confirms, TScanResume* resume = nullptr) {
  // A check this close to the end may have failed only for want of bytes.
  size_t open = b.size() >= kHeaderLookahead ? b.size() - kHeaderLookahead + 1 : 0;
  const ptrdiff_t found = ScanForHeader(
      b, firstByte, minBytes,
      [&](size_t offset) -> std::optional<ptrdiff_t> {
        const std::optional<size_t> length = parse(b.subspan(offset));
        if (!length || *length == 0) return std::nullopt;
        const size_t next = offset + *length;
        if (next > b.size() || b.size() - next < minBytes) {
          open = std::min(open, offset);
          return acceptLast ? ptrdiff_t(offset) : -1;
        }
        if (confirms(b.subspan(next))) return ptrdiff_t(offset);
        if (b.size() - next < kHeaderLookahead) open = std::min(open, offset);
        return std::nullopt;
      },
      resume ? resume->Next : 0);
  if (resume && found < 0) resume->Next = std::max(open, std::min(resume->Next, b.size()));
  return found;
}

// FindAudioFrame into a format record: parse(bytes, record) fills a working
// copy whose FrameSize leads to the next frame, and confirms(next bytes, copy)
// checks that frame. The caller's record takes the copy only when a frame is found.
template <class Record, class Parse, class Confirms>
ptrdiff_t FindFrameInto(std::span<const uint8_t> b, Record& info, uint8_t firstByte, size_t minBytes, bool acceptLast,
                        Parse parse, Confirms confirms, TScanResume* resume = nullptr) {
  Record found = info;
  const ptrdiff_t offset = FindAudioFrame(
      b, firstByte, minBytes, acceptLast,
      [&](std::span<const uint8_t> at) -> std::optional<size_t> {
        if (!parse(at, found) || found.FrameSize <= 0) return std::nullopt;
        return size_t(found.FrameSize);
      },
      [&](std::span<const uint8_t> next) { return confirms(next, found); }, resume);
  if (offset >= 0) info = std::move(found);
  return offset;
}

}  // namespace streamengine
