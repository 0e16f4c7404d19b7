#pragma once
// Stand-in for the surface formats of a Direct3D 9 device: byte layout of each
// format the device keeps, and conversion of rows to and from 32-bit ARGB.
// YUV is BT.601 with limited range (luma 16..235, chroma 16..240).
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/D3D9Types.h"

namespace d3d9 {

struct TFormatInfo {
  bool Known = false;
  int BytesPerPixel = 0;  // of the first plane; NV12 1 (luma), YUY2 and UYVY 2
  bool Yuv = false;
  bool TwoPlanes = false;  // NV12: interleaved chroma rows after the luma rows
  bool HasAlpha = false;
};

TFormatInfo FormatInfo(D3DFORMAT format);

// The formats a render target (and a back buffer) may have: 32-bit only.
inline bool RenderTargetFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// Horizontal (and for NV12 vertical) alignment a rectangle in this format needs.
int FormatAlignment(D3DFORMAT format);

// Reads `count` pixels from column x of row y into 0xAARRGGBB (alpha 255 for
// formats without it). `rows` is the first byte of the surface, `pitch` its
// row stride and `height` its height (for the NV12 chroma plane).
void ReadRow(D3DFORMAT format, const uint8_t* rows, size_t pitch, int height, int x, int y, int count, uint32_t* out);
// Writes `count` ARGB pixels at column x of row y. YUV formats need x and
// count even (and for NV12 the chroma of even rows only is taken).
void WriteRow(D3DFORMAT format, uint8_t* rows, size_t pitch, int height, int x, int y, int count, const uint32_t* in);

// Sets `count` 32-bit pixels to `value`, several at a time.
void FillPixels(uint32_t* out, int count, uint32_t value);

// BT.601 limited range, rounded.
uint32_t YuvToArgb(int y, int u, int v);
void ArgbToYuv(uint32_t argb, int& y, int& u, int& v);

}  // namespace d3d9
