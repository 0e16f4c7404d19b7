// Row reads of YUV surfaces convert eight pixels at a time; every (y, u, v)
// must still come out as the one-pixel YuvToArgb gives it, at any start
// column and length.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d9/Formats.h"

namespace d3d9 {
namespace {

// The first column whose pixel differs from `expected(x)`, or -1: a plain loop,
// as the value tests below check some thirty million pixels.
template <class Expected>
int FirstMismatch(const std::vector<uint32_t>& row, Expected expected) {
  for (int x = 0; x < int(row.size()); ++x)
    if (row[size_t(x)] != expected(x)) return x;
  return -1;
}

// An NV12 picture 512 wide and 256 high in which, for one v, every chroma
// pair (u, v) meets every luma value: luma (x + y) mod 256, u = x / 2.
TEST(Formats, Nv12RowsMatchThePixelConversionForEveryValue) {
  constexpr int kW = 512, kH = 256;
  std::vector<uint8_t> surface(size_t(kW) * kH * 3 / 2);
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) surface[size_t(y) * kW + size_t(x)] = uint8_t(x + y);
  for (int v = 0; v < 256; ++v) {
    for (int cy = 0; cy < kH / 2; ++cy)
      for (int u = 0; u < 256; ++u) {
        surface[size_t(kH + cy) * kW + size_t(2 * u)] = uint8_t(u);
        surface[size_t(kH + cy) * kW + size_t(2 * u) + 1] = uint8_t(v);
      }
    for (int y = 0; y < kH; ++y) {
      ReadRow(D3DFMT_NV12, surface.data(), kW, kH, 0, y, kW, row.data());
      const int bad = FirstMismatch(row, [&](int x) { return YuvToArgb(uint8_t(x + y), x / 2, v); });
      ASSERT_EQ(bad, -1) << "y " << y << " v " << v;
    }
  }
}

// Packed formats: every luma and u, then odd starts and lengths that leave
// single pixels at either end of the vectorised part.
TEST(Formats, PackedRowsMatchThePixelConversion) {
  struct TLayout {
    D3DFORMAT Format;
    int Y0, U, Y1, V;
  };
  for (const TLayout f : {TLayout{D3DFMT_YUY2, 0, 1, 2, 3}, TLayout{D3DFMT_UYVY, 1, 0, 3, 2}}) {
    constexpr int kW = 512;  // 256 macro pixels: one u each
    std::vector<uint8_t> line(size_t(kW) * 2);
    std::vector<uint32_t> row(kW);
    // The conversion itself is held to every value above; here every luma
    // and u with a spread of v.
    for (int v = 0; v < 256; v += 15)
      for (int y = 0; y < 256; ++y) {
        for (int m = 0; m < kW / 2; ++m) {
          uint8_t* p = line.data() + size_t(m) * 4;
          p[f.Y0] = uint8_t(y + m);
          p[f.Y1] = uint8_t(y + m + 128);
          p[f.U] = uint8_t(m);
          p[f.V] = uint8_t(v);
        }
        ReadRow(f.Format, line.data(), line.size(), 1, 0, 0, kW, row.data());
        const int bad =
            FirstMismatch(row, [&](int x) { return YuvToArgb(uint8_t(y + x / 2 + (x % 2 ? 128 : 0)), x / 2, v); });
        ASSERT_EQ(bad, -1) << "format " << f.Format << " y " << y << " v " << v;
      }
    for (const auto& [x, count] : {std::pair{1, 17}, std::pair{3, 8}, std::pair{0, 7}, std::pair{5, 1}, std::pair{2, 0}}) {
      std::vector<uint32_t> part(size_t(count) + 1, 0x12345678u);
      ReadRow(f.Format, line.data(), line.size(), 1, x, 0, count, part.data());
      ReadRow(f.Format, line.data(), line.size(), 1, 0, 0, kW, row.data());
      for (int i = 0; i < count; ++i) EXPECT_EQ(part[size_t(i)], row[size_t(x + i)]) << "x " << x << " i " << i;
      EXPECT_EQ(part[size_t(count)], 0x12345678u) << "written past the count";
    }
  }
}

TEST(Formats, Nv12PartialRowsMatchTheWholeRow) {
  constexpr int kW = 64, kH = 4;
  std::vector<uint8_t> surface(size_t(kW) * kH * 3 / 2);
  for (size_t i = 0; i < surface.size(); ++i) surface[i] = uint8_t(i * 37 + 11);
  std::vector<uint32_t> whole(kW);
  for (int y = 0; y < kH; ++y) {
    ReadRow(D3DFMT_NV12, surface.data(), kW, kH, 0, y, kW, whole.data());
    for (const auto& [x, count] : {std::pair{1, 17}, std::pair{3, 8}, std::pair{0, 7}, std::pair{7, 57}, std::pair{63, 1}}) {
      std::vector<uint32_t> part(size_t(count) + 1, 0x12345678u);
      ReadRow(D3DFMT_NV12, surface.data(), kW, kH, x, y, count, part.data());
      for (int i = 0; i < count; ++i) EXPECT_EQ(part[size_t(i)], whole[size_t(x + i)]) << "x " << x << " y " << y;
      EXPECT_EQ(part[size_t(count)], 0x12345678u) << "written past the count";
    }
  }
}

}  // namespace
}  // namespace d3d9
