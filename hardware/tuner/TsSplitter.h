#pragma once
// Splits raw transport-stream bytes, delivered in runs of any length, into
// aligned 188-byte packets. A packet that starts where the previous one ended
// is taken on its own sync byte; after a loss of sync a 0x47 is only trusted
// when another follows 188 bytes on. Packets with the transport-error
// indicator set are dropped. Bytes that cannot be judged yet (a partial packet,
// or the last 189 bytes of a run without sync) are kept for the next run.
//
// Works in place: a run is scanned where it lies and only its tail is copied,
// so an aligned run costs no copy at all. Nothing is allocated.
#include <array>
#include <cstdint>
#include <cstring>

namespace hardware {

class TTSSplitter {
public:
  static constexpr int32_t PacketSize = 188;
  static constexpr int32_t BufferSize = 256 * PacketSize;  // 48,128

  // Feeds a run; sink(const uint8_t* packet) gets each good packet in order.
  template <class Sink>
  void Feed(const uint8_t* data, int32_t length, Sink&& sink) {
    while (length > 0) {
      if (fill_ == 0) {
        // Nothing kept: scan the caller's bytes directly, keep only the tail.
        const int32_t run = length < BufferSize ? length : BufferSize;
        const int32_t used = Scan(data, run, sink);
        Keep(data + used, run - used);
        data += run;
        length -= run;
      } else {
        const int32_t take = length < BufferSize - fill_ ? length : BufferSize - fill_;
        std::memcpy(buffer_.data() + fill_, data, size_t(take));
        fill_ += take;
        data += take;
        length -= take;
        const int32_t used = Scan(buffer_.data(), fill_, sink);
        std::memmove(buffer_.data(), buffer_.data() + used, size_t(fill_ - used));
        fill_ -= used;
      }
    }
  }

  // Forgets kept bytes (the stream stopped).
  void Reset() {
    fill_ = 0;
    inSync_ = true;
  }
  int32_t Fill() const { return fill_; }

private:
  // Scans p[0..n) and returns how many bytes were consumed.
  template <class Sink>
  int32_t Scan(const uint8_t* p, int32_t n, Sink& sink) {
    int32_t i = 0;
    while (i <= n - PacketSize) {
      if (!(inSync_ && p[i] == 0x47)) {
        // Resynchronise: a candidate needs a second sync byte one packet on.
        while (i < n - PacketSize - 1 && !(p[i] == 0x47 && p[i + PacketSize] == 0x47)) ++i;
        if (!(p[i] == 0x47 && i + PacketSize < n && p[i + PacketSize] == 0x47)) {
          inSync_ = false;
          return i;
        }
      }
      inSync_ = true;
      // The packets come from memory the cache has not seen: ask for the
      // header of one a few packets ahead (a prefetch past the end is harmless).
      __builtin_prefetch(p + i + 4 * PacketSize);
      if (!(p[i + 1] & 0x80)) sink(p + i);
      i += PacketSize;
    }
    return i;
  }

  void Keep(const uint8_t* tail, int32_t n) {
    std::memcpy(buffer_.data(), tail, size_t(n));
    fill_ = n;
  }

  std::array<uint8_t, BufferSize> buffer_{};
  int32_t fill_ = 0;
  bool inSync_ = true;
};

}  // namespace hardware
