// Windows bitmap files: the core (OS/2 1.x) and info headers up to version 5;
// 1, 4, 8, 16, 24 and 32 bits; uncompressed, bit fields, RLE8 and RLE4.
#include <algorithm>
#include <bit>
#include <vector>

#include "platform/gdi/Picture.h"
#include "platform/rtl/ByteReader.h"

namespace gdi {

namespace {

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

// Empties out on failure, so the caller is not left with a half-decoded picture. error may be
// null.
bool Fail(Bitmap& out, std::string* error, const char* why) {
  out = Bitmap();
  if (error) *error = why;
  return false;
}

// One colour channel given by a mask: extracts it and scales it to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    // The shift is done in 64 bits because a mask of all 32 bits would otherwise shift by the full
    // width of the type.
    max = (uint64_t(1) << std::popcount(m)) - 1;  // gaps in a mask are not sensible; read as contiguous
  }
  uint8_t operator()(uint32_t v) const {
    // An absent channel has max 0, so this return also avoids a division by zero below.
    if (!mask) return 0;
    uint64_t c = (v & mask) >> shift;
    // Rounds to nearest: for mask 0x7C00 max is 31, so a field of 31 gives 255 and 16 gives (4080
    // + 15) / 31 = 132. The min matters for a mask with gaps, where the field can exceed max.
    return uint8_t((std::min<uint64_t>(c, max) * 255 + max / 2) / max);
  }
};

// Both header layouts are brought to this one form. height is kept positive, with the row order in
// topDown.
struct Header {
  int width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = BI_RGB;
  uint32_t colorsUsed = 0;
  int paletteEntrySize = 4;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// An index past the stored entries gives black, so a palette cut short needs no check in the pixel
// loops.
Pixel PaletteAt(const std::vector<Pixel>& palette, int index) {
  return size_t(index) < palette.size() ? palette[size_t(index)] : PixelOf(clBlack);
}

// Indices of a row of packed 1/4/8-bit pixels.
inline int IndexAt(const uint8_t* row, int x, int bpp) {
  // The leftmost pixel sits in the highest bits: at 1 bit, x = 9 reads bit 6 of the second byte;
  // at 4 bits, x = 0 reads the high nibble.
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default: return row[x];
  }
}

// Reads the stream in byte pairs: a non-zero first byte repeats the second, a zero one makes the
// second an escape code. Pixels that the stream skips keep what the caller put in bmp.
bool DecodeRle(rtl::ByteReader r, const Header& h, const std::vector<Pixel>& palette, Bitmap& bmp) {
  int x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](int index) {
    if (x < h.width && y < h.height) bmp.ScanLine(h.height - 1 - y)[x] = PaletteAt(palette, index);
    // x advances even outside the bitmap, so an overlong run is cut at the right edge and does not
    // wrap into the next row.
    ++x;
  };
  while (r.remaining() >= 2) {
    const int count = r.u8(), value = r.u8();
    if (count > 0) {
      // In RLE4 the value holds two indices used in turn, high nibble first: count 3 with value
      // 0x12 draws 1, 2, 1.
      for (int i = 0; i < count; ++i) put(h.bpp == 8 ? value : (i & 1 ? value & 0xF : value >> 4));
      continue;
    }
    switch (value) {
      case 0: x = 0; ++y; break;  // end of line
      case 1: return true;        // end of bitmap
      case 2: {                   // delta
        x += r.u8();
        y += r.u8();
        break;
      }
      default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
        // 5 pixels of RLE4 take 3 bytes, and since 3 is odd a padding byte follows. value is at
        // least 3 here, so bytes is not 0 and an empty run means the data ended early.
        const size_t bytes = h.bpp == 8 ? size_t(value) : (size_t(value) + 1) / 2;
        auto run = r.bytes(bytes);
        if (run.empty()) return false;
        for (int i = 0; i < value; ++i) put(h.bpp == 8 ? run[size_t(i)] : IndexAt(run.data(), i, 4));
        if (bytes & 1) r.skip(1);
      }
    }
    // y only grows, so once it is past the top row nothing more can be drawn and the rest is left
    // unread.
    if (y >= h.height) return true;
  }
  return r.ok();  // a stream without its end marker still gives what it drew
}

}  // namespace

// Reads headers, masks and palette in file order and checks them against each other and the data
// size before out is given its size. Each failure goes through Fail.
bool DecodeBmp(std::span<const uint8_t> data, Bitmap& out, std::string* error) {
  rtl::ByteReader r(data);
  if (r.u8() != 'B' || r.u8() != 'M') return Fail(out, error, "not a bitmap file");
  r.skip(8);  // file size and reserved words: often wrong, never needed
  const uint32_t pixelOffset = r.u32le();
  // The header's size counts from its own size field, so the position is taken before that field
  // is read.
  const size_t dibStart = r.pos();
  const uint32_t dibSize = r.u32le();
  if (!r.ok()) return Fail(out, error, "truncated file header");

  Header h;
  if (dibSize == 12) {
    h.width = r.u16le();
    h.height = r.u16le();
    r.u16le();
    h.bpp = r.u16le();
    // Palette entries after the 12-byte header have three bytes, without the filler byte of the
    // later headers.
    h.paletteEntrySize = 3;
  } else if (dibSize >= 40 && dibSize <= 124) {
    h.width = r.i32le();
    int32_t height = r.i32le();
    r.u16le();
    h.bpp = r.u16le();
    h.compression = r.u32le();
    r.skip(12);  // image size, resolution
    h.colorsUsed = r.u32le();
    r.u32le();
    // This value has no positive counterpart in 32 bits, so the negation below would overflow.
    if (height == INT32_MIN) return Fail(out, error, "bad height");
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    if (dibSize >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = r.u32le();
      if (dibSize >= 56) h.masks[3] = r.u32le();
    }
    // Skips the fields of longer headers that are not read here and lands on whatever follows the
    // header.
    r.seek(dibStart + dibSize);
    // After a 40-byte header the masks are stored separately, ahead of the pixels; from 52 bytes
    // on they belong to the header and have been read above.
    if (dibSize == 40 && (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS)) {
      for (int i = 0; i < (h.compression == BI_ALPHABITFIELDS ? 4 : 3); ++i) h.masks[i] = r.u32le();
    }
  } else {
    return Fail(out, error, "unsupported bitmap header");
  }
  if (!r.ok()) return Fail(out, error, "truncated bitmap header");
  if (h.width <= 0 || h.height <= 0) return Fail(out, error, "bad bitmap size");

  const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
  const bool fields = h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS;
  const bool bppOk = h.bpp == 1 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 || h.bpp == 24 || h.bpp == 32;
  if (!bppOk || (h.compression == BI_RLE8 && h.bpp != 8) || (h.compression == BI_RLE4 && h.bpp != 4) ||
      (fields && h.bpp != 16 && h.bpp != 32) || (!rle && !fields && h.compression != BI_RGB))
    return Fail(out, error, "unsupported bitmap encoding");
  // DecodeRle counts rows from the bottom and has no top-down case.
  if (rle && h.topDown) return Fail(out, error, "top-down compressed bitmap");

  std::vector<Pixel> palette;
  if (h.bpp <= 8) {
    const uint32_t maxColors = 1u << h.bpp;
    // Zero stands for a full palette, and a count beyond what the pixels can index is cut to that:
    // at 4 bits, both 0 and 300 give 16.
    const uint32_t n = h.colorsUsed == 0 || h.colorsUsed > maxColors ? maxColors : h.colorsUsed;
    for (uint32_t i = 0; i < n && r.remaining() >= size_t(h.paletteEntrySize); ++i) {
      uint8_t b = r.u8(), g = r.u8(), rr = r.u8();
      if (h.paletteEntrySize == 4) r.u8();
      palette.push_back(PixelOf(RGB(rr, g, b)));
    }
    if (palette.empty()) return Fail(out, error, "missing palette");
  }

  // Without bit fields the layout is fixed, 5-5-5 or 8-8-8, and replaces masks read from a longer
  // header. The zero alpha mask makes the pixels opaque whatever the spare bits hold.
  if (!fields) {
    if (h.bpp == 16) { h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F; h.masks[3] = 0; }
    if (h.bpp == 32) { h.masks[0] = 0xFF0000; h.masks[1] = 0xFF00; h.masks[2] = 0xFF; h.masks[3] = 0; }
  }
  // Mask bits above the 16 of a pixel could not be matched, but they would raise the channel's max
  // and so darken it.
  if (h.bpp == 16) for (auto& m : h.masks) m &= 0xFFFF;
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);

  // The subtraction and the subspan below rely on the offset lying within the data.
  if (pixelOffset < r.pos() || pixelOffset > data.size()) return Fail(out, error, "bad pixel offset");
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const size_t rowBytes = (size_t(h.width) * size_t(h.bpp) + 31) / 32 * 4;
  if (!rle && (data.size() - pixelOffset) / rowBytes < size_t(h.height))  // before allocating
    return Fail(out, error, "truncated pixel data");
  if (!out.SetSize(h.width, h.height)) return Fail(out, error, "bitmap too large");
  out.PixelFormat = h.bpp == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
  out.AlphaFormat = TAlphaFormat::afIgnored;
  rtl::ByteReader px(data.subspan(pixelOffset));

  if (rle) {
    out.Fill(clBlack);
    if (!DecodeRle(px, h, palette, out)) return Fail(out, error, "truncated RLE data");
    return true;
  }

  for (int row = 0; row < h.height; ++row) {
    // The size check above has counted rowBytes for each row, so src is not tested here.
    const uint8_t* src = px.bytes(rowBytes).data();
    Pixel* dst = out.ScanLine(h.topDown ? row : h.height - 1 - row);
    for (int x = 0; x < h.width; ++x) {
      switch (h.bpp) {
        case 1: case 4: case 8:
          dst[x] = PaletteAt(palette, IndexAt(src, x, h.bpp));
          break;
        case 24:
          dst[x] = PixelOf(RGB(src[3 * x + 2], src[3 * x + 1], src[3 * x]));
          break;
        default: {
          const uint32_t v = h.bpp == 16 ? uint32_t(src[2 * x] | src[2 * x + 1] << 8)
                                         : uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 |
                                               uint32_t(src[4 * x + 2]) << 16 | uint32_t(src[4 * x + 3]) << 24;
          // A channel without a mask yields 0, which as alpha would make the pixel fully
          // transparent, hence the 255.
          dst[x] = PixelOf(RGB(red(v), green(v), blue(v)), h.masks[3] ? alpha(v) : 255);
        }
      }
    }
  }
  if (h.masks[3]) out.AlphaFormat = TAlphaFormat::afDefined;
  return true;
}

}  // namespace gdi
