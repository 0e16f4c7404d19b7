/*
 * Decodes the run-length coded pixel data of one object field straight into a region's code
 * buffer. DecodePixelData walks the sub-blocks: the string decoders turn bits into runs and report
 * the bytes they used, a map table adapts each code to the region's depth, and the line writer
 * clips and stores the run. The writer and the tables live for one call, so position and replaced
 * tables carry over between sub-blocks but not between fields.
 */
#include "dvbdata/subtitles/DVBSubPixels.h"

#include <algorithm>
#include <array>

#include "platform/rtl/ByteReader.h"

namespace dvb {

namespace {

// Widen codes for deeper regions until the stream replaces a table: 2-bit code 2 becomes 0x8 in a
// 4-bit region and 0x88 in an 8-bit one.
struct TMapTables {
  std::array<uint8_t, 4> To4{0x0, 0x7, 0x8, 0xF};
  std::array<uint8_t, 4> To8{0x00, 0x77, 0x88, 0xFF};
  std::array<uint8_t, 16> Four8{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
};

// Clips at the right, top and bottom only, so x must not start below 0; the 12-bit object position
// ensures that.
class TLineWriter {
public:
  TLineWriter(const TRegionPainter& region, int32_t x, int32_t y) : r_(region), x0_(x), x_(x), y_(y) {}

  void Run(uint32_t count, uint8_t code) {
    code &= r_.Depth == 0 ? 0x03 : r_.Depth == 1 ? 0x0F : 0xFF;
    if (y_ >= 0 && y_ < r_.Height && x_ < r_.Width) {
      const int64_t end = std::min<int64_t>(int64_t(x_) + count, r_.Width);
      std::fill(r_.Pixels + size_t(y_) * size_t(r_.Width) + size_t(x_),
                r_.Pixels + size_t(y_) * size_t(r_.Width) + size_t(end), code);
    }
    // The position moves even when nothing is painted. At width 100, a run of 12 from 95 fills 95
    // to 99 and leaves x at 107, so the rest of the line is skipped.
    x_ += int32_t(count);
  }
  void EndOfLine() {
    x_ = x0_;
    // The lines between belong to the other field.
    y_ += 2;
  }

private:
  const TRegionPainter& r_;
  const int32_t x0_;
  int32_t x_, y_;
};

// Each string decoder reads from the sub-block's first byte and returns the
// bytes it used (its end code and the padding to the byte boundary included).
template <class Emit>
size_t TwoBitString(std::span<const uint8_t> d, Emit emit) {
  rtl::BitReader b(d.data(), d.size());
  for (;;) {
    const uint8_t c = uint8_t(b.bits(2));
    if (!b.ok()) break;
    // A code other than zero is a single pixel; zero opens an escape.
    if (c) { emit(1, c); continue; }
    if (b.flag()) {
      // Runs of 3 to 10: byte 0x2B is 00 1 010 11, five pixels of code 3.
      const uint32_t l = b.bits(3) + 3;
      const uint8_t col = uint8_t(b.bits(2));
      if (b.ok()) emit(l, col);
    } else if (b.flag()) {
      emit(1, 0);
    } else {
      const uint32_t s = b.bits(2);
      // Zero here is the end code; 1 means two pixels of code 0, and 2 and 3 open runs of 12 to 27
      // and 29 to 284.
      if (!b.ok() || s == 0) break;
      if (s == 1) {
        emit(2, 0);
      } else {
        const uint32_t l = s == 2 ? b.bits(4) + 12 : b.bits(8) + 29;
        const uint8_t col = uint8_t(b.bits(2));
        if (b.ok()) emit(l, col);
      }
    }
    if (!b.ok()) break;
  }
  b.alignByte();
  return b.bytePos();
}

template <class Emit>
size_t FourBitString(std::span<const uint8_t> d, Emit emit) {
  rtl::BitReader b(d.data(), d.size());
  for (;;) {
    const uint8_t c = uint8_t(b.bits(4));
    if (!b.ok()) break;
    if (c) { emit(1, c); continue; }
    if (!b.flag()) {
      const uint32_t l = b.bits(3);
      // Byte 0x00 ends the string, while 0x05 gives 5 + 2 = 7 pixels of code 0.
      if (!b.ok() || l == 0) break;
      emit(l + 2, 0);
    } else if (!b.flag()) {
      const uint32_t l = b.bits(2) + 4;
      const uint8_t col = uint8_t(b.bits(4));
      if (b.ok()) emit(l, col);
    } else {
      const uint32_t s = b.bits(2);
      if (!b.ok()) break;
      if (s < 2) {
        emit(s + 1, 0);
      } else {
        // Runs of 9 to 24 or 25 to 280; one whose colour is cut off is not painted.
        const uint32_t l = s == 2 ? b.bits(4) + 9 : b.bits(8) + 25;
        const uint8_t col = uint8_t(b.bits(4));
        if (b.ok()) emit(l, col);
      }
    }
    if (!b.ok()) break;
  }
  b.alignByte();
  return b.bytePos();
}

template <class Emit>
size_t EightBitString(std::span<const uint8_t> d, Emit emit) {
  rtl::ByteReader r(d);
  while (r.remaining() > 0) {
    const uint8_t c = r.u8();
    if (c) { emit(1, c); continue; }
    const uint8_t run = r.u8();
    if (!r.ok()) break;
    const uint32_t l = run & 0x7F;
    // The top bit says a colour byte follows: 00 85 07 is five pixels of code 7, 00 05 five of
    // code 0, and 00 00 the end.
    if (run & 0x80) {
      const uint8_t col = r.u8();
      if (!r.ok()) break;
      emit(l, col);
    } else if (l == 0) {
      break;
    } else {
      emit(l, 0);
    }
  }
  return r.pos();
}

}  // namespace

void DecodePixelData(std::span<const uint8_t> data, const TRegionPainter& region, int32_t x, int32_t y) {
  TMapTables maps;
  TLineWriter out(region, x, y);
  size_t pos = 0;
  while (pos < data.size()) {
    const uint8_t type = data[pos++];
    const auto rest = data.subspan(pos);
    switch (type) {
      case 0x10:
        pos += TwoBitString(rest, [&](uint32_t n, uint8_t c) {
          out.Run(n, region.Depth == 1 ? maps.To4[c] : region.Depth == 2 ? maps.To8[c] : c);
        });
        break;
      case 0x11:
        // In a 2-bit region the writer's mask keeps the low two bits, so code 0xD paints 1.
        pos += FourBitString(rest, [&](uint32_t n, uint8_t c) { out.Run(n, region.Depth == 2 ? maps.Four8[c] : c); });
        break;
      case 0x12:
        // 8-bit codes only paint an 8-bit region; elsewhere the string is skipped.
        pos += EightBitString(rest, [&](uint32_t n, uint8_t c) {
          if (region.Depth == 2) out.Run(n, c);
        });
        break;
      case 0x20:
        if (rest.size() < 2) return;
        // Four 4-bit entries, high half first: 07 8F gives 0, 7, 8, F.
        for (size_t i = 0; i < 4; ++i) maps.To4[i] = uint8_t(rest[i / 2] >> (i % 2 ? 0 : 4) & 0x0F);
        pos += 2;
        break;
      case 0x21:
        if (rest.size() < 4) return;
        std::copy_n(rest.begin(), 4, maps.To8.begin());
        pos += 4;
        break;
      case 0x22:
        if (rest.size() < 16) return;
        std::copy_n(rest.begin(), 16, maps.Four8.begin());
        pos += 16;
        break;
      case 0xF0:
        out.EndOfLine();
        break;
      default:
        // An unknown type is passed over as a single byte.
        break;
    }
  }
}

}  // namespace dvb
