#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
    default: return {};
  }
}

int FormatAlignment(D3DFORMAT format) { return FormatInfo(format).Yuv ? 2 : 1; }

namespace {

uint8_t Clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }

uint32_t Expand5(uint32_t v) { return v << 3 | v >> 2; }
uint32_t Expand6(uint32_t v) { return v << 2 | v >> 4; }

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

}  // namespace

uint32_t YuvToArgb(int y, int u, int v) {
  const int c = y - 16, d = u - 128, e = v - 128;
  const int r = (298 * c + 409 * e + 128) >> 8;
  const int g = (298 * c - 100 * d - 208 * e + 128) >> 8;
  const int b = (298 * c + 516 * d + 128) >> 8;
  return 0xFF000000u | uint32_t(Clip(r)) << 16 | uint32_t(Clip(g)) << 8 | Clip(b);
}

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
      std::memcpy(out, row + size_t(x) * 4, size_t(count) * 4);
      if (format == D3DFMT_X8R8G8B8)
        for (int i = 0; i < count; ++i) out[i] |= 0xFF000000u;
      break;
    }
    case D3DFMT_R5G6B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = Load16(row + size_t(x + i) * 2);
        out[i] = 0xFF000000u | Expand5(v >> 11) << 16 | Expand6((v >> 5) & 0x3F) << 8 | Expand5(v & 0x1F);
      }
      break;
    case D3DFMT_X1R5G5B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = Load16(row + size_t(x + i) * 2);
        out[i] = 0xFF000000u | Expand5((v >> 10) & 0x1F) << 16 | Expand5((v >> 5) & 0x1F) << 8 | Expand5(v & 0x1F);
      }
      break;
    case D3DFMT_YUY2:
    case D3DFMT_UYVY: {
      const TPacked k = format == D3DFMT_YUY2 ? kYuy2 : kUyvy;
      for (int i = 0; i < count; ++i) {
        const int px = x + i;
        const uint8_t* m = row + size_t(px / 2) * 4;
        out[i] = YuvToArgb(m[px % 2 ? k.Y1 : k.Y0], m[k.U], m[k.V]);
      }
      break;
    }
    case D3DFMT_NV12: {
      const uint8_t* chroma = rows + size_t(height) * pitch + size_t(y / 2) * pitch;
      for (int i = 0; i < count; ++i) {
        const int px = x + i;
        out[i] = YuvToArgb(row[px], chroma[size_t(px / 2) * 2], chroma[size_t(px / 2) * 2 + 1]);
      }
      break;
    }
    default:
      std::fill(out, out + count, 0xFF000000u);
  }
}

void WriteRow(D3DFORMAT format, uint8_t* rows, size_t pitch, int height, int x, int y, int count, const uint32_t* in) {
  uint8_t* row = rows + size_t(y) * pitch;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      std::memcpy(row + size_t(x) * 4, in, size_t(count) * 4);
      break;
    case D3DFMT_X8R8G8B8: {
      auto* p = reinterpret_cast<uint32_t*>(row + size_t(x) * 4);
      for (int i = 0; i < count; ++i) p[i] = in[i] | 0xFF000000u;
      break;
    }
    case D3DFMT_R5G6B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = in[i];
        Store16(row + size_t(x + i) * 2, uint16_t(((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F)));
      }
      break;
    case D3DFMT_X1R5G5B5:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = in[i];
        Store16(row + size_t(x + i) * 2, uint16_t(0x8000 | ((v >> 19) & 0x1F) << 10 | ((v >> 11) & 0x1F) << 5 | ((v >> 3) & 0x1F)));
      }
      break;
    case D3DFMT_YUY2:
    case D3DFMT_UYVY: {
      const TPacked k = format == D3DFMT_YUY2 ? kYuy2 : kUyvy;
      for (int i = 0; i + 1 < count; i += 2) {
        int y0, u0, v0, y1, u1, v1;
        ArgbToYuv(in[i], y0, u0, v0);
        ArgbToYuv(in[i + 1], y1, u1, v1);
        uint8_t* m = row + size_t((x + i) / 2) * 4;
        m[k.Y0] = uint8_t(y0);
        m[k.Y1] = uint8_t(y1);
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
        if (y % 2 == 0 && (x + i) % 2 == 0) {
          chroma[size_t(x + i)] = uint8_t(u);
          chroma[size_t(x + i) + 1] = uint8_t(v);
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace d3d9
