/*
 * Describes the pixel formats and converts rows of pixels between them and 32-bit ARGB, which
 * serves as the common form between any two formats. A reader turns a stored row into ARGB words
 * and a writer turns such words back, so a copy between formats is one call of each. Where SSE2 is
 * available, long runs go through vector loops and plain loops finish the rest; both have to give
 * identical pixels. Nothing here keeps state or checks bounds, so callers must pass rectangles
 * already fitted and aligned to the surface.
 */
#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9 {

// 32-bit pixels are copied as words: memory order B, G, R, A.
static_assert(std::endian::native == std::endian::little);

TFormatInfo FormatInfo(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return {true, 4, false, false, true};
    case D3DFMT_X8R8G8B8: return {true, 4, false, false, false};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: return {true, 2, false, false, false};
    case D3DFMT_YUY2:
    case D3DFMT_UYVY: return {true, 2, true, false, false};
    case D3DFMT_NV12: return {true, 1, true, true, false};
    // An unknown format gets the defaults: not known and zero bytes per pixel. Test Known before
    // using the size.
    default: return {};
  }
}

// Two neighbouring pixels share one chroma pair in the YUV formats, so an odd edge would split a
// pair.
int FormatAlignment(D3DFORMAT format) { return FormatInfo(format).Yuv ? 2 : 1; }

namespace {

// Needed because valid YUV bytes can describe colours outside the RGB cube.
uint8_t Clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// The top bits are repeated below so that the full range is reached: 31 gives 248 | 7 = 255 and 16
// gives 128 | 4 = 132. A plain shift would stop at 248.
uint32_t Expand5(uint32_t v) { return v << 3 | v >> 2; }
uint32_t Expand6(uint32_t v) { return v << 2 | v >> 4; }

// Going byte by byte puts no alignment demand on the address.
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Store16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Byte offsets of Y0, U, Y1, V in a 4-byte macro pixel.
struct TPacked {
  int Y0, U, Y1, V;
};
constexpr TPacked kYuy2{0, 1, 2, 3};
constexpr TPacked kUyvy{1, 0, 3, 2};

// Copies `count` pixels with their alpha set, in one pass.
void CopyOpaque(const uint32_t* in, int count, uint32_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), alpha));
#endif
  // Finishes the last one to three pixels, or does the whole run where SSE2 is missing.
  for (; i < count; ++i) out[i] = in[i] | 0xFF000000u;
}

#if defined(__SSE2__)
// YuvToArgb of eight pixels: `luma` holds their eight luma values and `uv` the
// four (u, v) pairs they share, each value in a 16-bit lane. Each sum is split
// as 298 c = 256 c + 42 c (and so on), so the part shifted down fits 16 bits
// and floors as the whole sum does; packing with saturation is the clip.
void YuvToArgb8(__m128i luma, __m128i uv, uint32_t* out) {
  const __m128i c = _mm_sub_epi16(luma, _mm_set1_epi16(16));
  const __m128i de = _mm_sub_epi16(uv, _mm_set1_epi16(128));
  // Each pair's d and e beside both of its pixels.
  const __m128i d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(de, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i e = _mm_shufflehi_epi16(_mm_shufflelo_epi16(de, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  // The split keeps the sums in signed 16-bit range: c is at most 239, so 42 * 239 + 128 + 153 *
  // 127 = 29597, whereas 298 * 239 = 71222 would overflow a lane.
  const __m128i c42 = _mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(42)), _mm_set1_epi16(128));
  // r = (298 c + 409 e + 128) >> 8 = c + e + ((42 c + 153 e + 128) >> 8)
  const __m128i r = _mm_add_epi16(_mm_add_epi16(c, e),
                                  _mm_srai_epi16(_mm_add_epi16(c42, _mm_mullo_epi16(e, _mm_set1_epi16(153))), 8));
  // g = (298 c - 100 d - 208 e + 128) >> 8 = c - e + ((42 c - 100 d + 48 e + 128) >> 8)
  const __m128i gLow = _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(-100)), _mm_mullo_epi16(e, _mm_set1_epi16(48)));
  const __m128i g = _mm_add_epi16(_mm_sub_epi16(c, e), _mm_srai_epi16(_mm_add_epi16(c42, gLow), 8));
  // b = (298 c + 516 d + 128) >> 8 = c + 2 d + ((42 c + 4 d + 128) >> 8)
  const __m128i b = _mm_add_epi16(_mm_add_epi16(c, _mm_add_epi16(d, d)),
                                  _mm_srai_epi16(_mm_add_epi16(c42, _mm_slli_epi16(d, 2)), 8));
  // Blue and green bytes are paired here and red and alpha next; interleaving the pairs as words
  // gives B, G, R, A in memory. The -1 bytes are the opaque alpha.
  const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
  const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_set1_epi8(-1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(bg, ra));
}
#endif

}  // namespace

void FillPixels(uint32_t* out, int count, uint32_t value) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i v4 = _mm_set1_epi32(int(value));
  // Unaligned stores, so the run may start at any pixel.
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v4);
#endif
  for (; i < count; ++i) out[i] = value;
}

// Black (16, 128, 128) gives 0 in each channel. White (235, 128, 128) gives (298 * 219 + 128) >> 8
// = 255. Luma below 16 makes the sums negative; the shift rounds them down and Clip brings them to
// 0. Any change to the factors has to be made in YuvToArgb8 too, or pixels would differ along a
// row.
uint32_t YuvToArgb(int y, int u, int v) {
  const int c = y - 16, d = u - 128, e = v - 128;
  const int r = (298 * c + 409 * e + 128) >> 8;
  const int g = (298 * c - 100 * d - 208 * e + 128) >> 8;
  const int b = (298 * c + 516 * d + 128) >> 8;
  return 0xFF000000u | uint32_t(Clip(r)) << 16 | uint32_t(Clip(g)) << 8 | Clip(b);
}

// Alpha is dropped. No clipping is needed, as the results stay in range: white gives luma (220 *
// 255 + 128 >> 8) + 16 = 235, and chroma runs from 16 to 240.
void ArgbToYuv(uint32_t argb, int& y, int& u, int& v) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
  v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

void ReadRow(D3DFORMAT format, const uint8_t* rows, size_t pitch, int height, int x, int y, int count, uint32_t* out) {
  const uint8_t* row = rows + size_t(y) * pitch;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      // Stored as little-endian 0xAARRGGBB words, as ARGB is held in memory.
      if (format == D3DFMT_A8R8G8B8) std::memcpy(out, row + size_t(x) * 4, size_t(count) * 4);
      else CopyOpaque(reinterpret_cast<const uint32_t*>(row + size_t(x) * 4), count, out);
      break;
    }
    case D3DFMT_R5G6B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = Load16(row + size_t(x + i) * 2);
        // 0xF800 has red 31 and the rest 0, so it becomes 0xFFFF0000.
        out[i] = 0xFF000000u | Expand5(v >> 11) << 16 | Expand6((v >> 5) & 0x3F) << 8 | Expand5(v & 0x1F);
      }
      break;
    case D3DFMT_X1R5G5B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = Load16(row + size_t(x + i) * 2);
        // The top bit is not read as alpha; the pixel comes out opaque either way.
        out[i] = 0xFF000000u | Expand5((v >> 10) & 0x1F) << 16 | Expand5((v >> 5) & 0x1F) << 8 | Expand5(v & 0x1F);
      }
      break;
    case D3DFMT_YUY2:
    case D3DFMT_UYVY: {
      const TPacked k = format == D3DFMT_YUY2 ? kYuy2 : kUyvy;
      auto one = [&](int px) {
        // Pixel 5 lies in the macro pixel at byte 8 and takes its second luma, sharing U and V
        // with pixel 4.
        const uint8_t* m = row + size_t(px / 2) * 4;
        return YuvToArgb(m[px % 2 ? k.Y1 : k.Y0], m[k.U], m[k.V]);
      };
      int i = 0;
      // An odd first pixel is done alone so that the vector loop starts on a whole macro pixel.
      // From x = 3, pixel 3 is read here and the loop begins at pixel 4, byte 8.
      if (x % 2 && count > 0) out[i++] = one(x);
#if defined(__SSE2__)
      const __m128i lowBytes = _mm_set1_epi16(0x00FF);
      for (; i + 8 <= count; i += 8) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(x + i) * 2));
        // Luma sits in the low byte of each word in YUY2 and in the high byte in UYVY, so the same
        // two halves serve both formats with their roles swapped.
        const __m128i lo = _mm_and_si128(m, lowBytes), hi = _mm_srli_epi16(m, 8);
        const bool yuy2 = format == D3DFMT_YUY2;
        YuvToArgb8(yuy2 ? lo : hi, yuy2 ? hi : lo, out + i);
      }
#endif
      for (; i < count; ++i) out[i] = one(x + i);
      break;
    }
    case D3DFMT_NV12: {
      // The chroma plane starts after `height` luma rows, so `height` must be that of the surface,
      // not of the rectangle. Rows 4 and 5 both use chroma row 2.
      const uint8_t* chroma = rows + size_t(height) * pitch + size_t(y / 2) * pitch;
      auto one = [&](int px) { return YuvToArgb(row[px], chroma[size_t(px / 2) * 2], chroma[size_t(px / 2) * 2 + 1]); };
      int i = 0;
      if (x % 2 && count > 0) out[i++] = one(x);
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      for (; i + 8 <= count; i += 8) {
        const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x + i));
        // x + i is even here thanks to the single pixel above, so the U,V pair of that column
        // starts at the same byte offset as the luma.
        const __m128i uv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma + x + i));
        YuvToArgb8(_mm_unpacklo_epi8(luma, zero), _mm_unpacklo_epi8(uv, zero), out + i);
      }
#endif
      for (; i < count; ++i) out[i] = one(x + i);
      break;
    }
    default:
      // An unknown format reads as opaque black, so the output is defined in each case.
      std::fill(out, out + count, 0xFF000000u);
  }
}

void WriteRow(D3DFORMAT format, uint8_t* rows, size_t pitch, int height, int x, int y, int count, const uint32_t* in) {
  uint8_t* row = rows + size_t(y) * pitch;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      std::memcpy(row + size_t(x) * 4, in, size_t(count) * 4);
      break;
    case D3DFMT_X8R8G8B8:
      CopyOpaque(in, count, reinterpret_cast<uint32_t*>(row + size_t(x) * 4));
      break;
    case D3DFMT_R5G6B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = in[i];
        // Low bits are cut off, not rounded: 255 becomes 31 and 7 becomes 0.
        Store16(row + size_t(x + i) * 2, uint16_t(((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F)));
      }
      break;
    case D3DFMT_X1R5G5B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = in[i];
        // The unused top bit is stored as 1.
        Store16(row + size_t(x + i) * 2, uint16_t(0x8000 | ((v >> 19) & 0x1F) << 10 | ((v >> 11) & 0x1F) << 5 | ((v >> 3) & 0x1F)));
      }
      break;
    case D3DFMT_YUY2:
    case D3DFMT_UYVY: {
      const TPacked k = format == D3DFMT_YUY2 ? kYuy2 : kUyvy;
      // Works on whole pairs; with an odd count the last pixel is not written.
      for (int i = 0; i + 1 < count; i += 2) {
        int y0, u0, v0, y1, u1, v1;
        ArgbToYuv(in[i], y0, u0, v0);
        ArgbToYuv(in[i + 1], y1, u1, v1);
        uint8_t* m = row + size_t((x + i) / 2) * 4;
        m[k.Y0] = uint8_t(y0);
        m[k.Y1] = uint8_t(y1);
        // The pair's shared chroma is the mean, with halves rounded up: 100 and 101 give 101.
        m[k.U] = uint8_t((u0 + u1 + 1) / 2);
        m[k.V] = uint8_t((v0 + v1 + 1) / 2);
      }
      break;
    }
    case D3DFMT_NV12: {
      uint8_t* chroma = rows + size_t(height) * pitch + size_t(y / 2) * pitch;
      for (int i = 0; i < count; ++i) {
        int yy, u, v;
        ArgbToYuv(in[i], yy, u, v);
        row[x + i] = uint8_t(yy);
        // Chroma comes from the top left pixel of each 2 x 2 block, without averaging. A write
        // that covers only the odd row changes luma and leaves the chroma in place.
        if (y % 2 == 0 && (x + i) % 2 == 0) {
          chroma[size_t(x + i)] = uint8_t(u);
          chroma[size_t(x + i) + 1] = uint8_t(v);
        }
      }
      break;
    }
    default:
      // An unknown format leaves the surface unchanged.
      break;
  }
}

}  // namespace d3d9
