#include "platform/gdi/Picture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace gdi;

namespace {

std::vector<uint8_t> ReadData(const std::string& name) {
  std::ifstream f(std::string(GDI_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Fixture {
  const char* file;
  int width, height;
  int tolerance;     // largest difference per channel from ffmpeg's decode
  bool compareAlpha;
  TAlphaFormat alpha;
};

const Fixture kFixtures[] = {
    {"png_rgb.png", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"png_rgba.png", 13, 7, 0, true, TAlphaFormat::afDefined},
    {"png_gray.png", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"png_pal.png", 13, 7, 0, false, TAlphaFormat::afIgnored},
    // Two JPEG decoders differ by rounding in the inverse DCT and colour conversion.
    {"jpeg_color.jpg", 24, 16, 3, false, TAlphaFormat::afIgnored},
    {"jpeg_gray.jpg", 24, 16, 1, false, TAlphaFormat::afIgnored},
    {"bmp_24.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"bmp_32.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"bmp_8.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"bmp_1.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    // 5- and 6-bit channels scale to 8 bits with rounding that may differ by one.
    {"bmp_555.bmp", 13, 7, 1, false, TAlphaFormat::afIgnored},
    {"bmp_565.bmp", 13, 7, 1, false, TAlphaFormat::afIgnored},
    {"bmp_rle8.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"bmp_rle4.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"bmp_topdown.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"bmp_core.bmp", 13, 7, 0, false, TAlphaFormat::afIgnored},
};

}  // namespace

TEST(Picture, DecodesFixturesLikeAnIndependentDecoder) {
  for (const Fixture& fx : kFixtures) {
    SCOPED_TRACE(fx.file);
    const std::string name = fx.file;
    auto data = ReadData(name);
    const PictureFormat format = PictureFormatOfContent(data);
    EXPECT_EQ(format, PictureFormatOfFileName(name));
    Bitmap bmp;
    std::string error;
    ASSERT_TRUE(DecodePicture(format, data, bmp, &error)) << error;
    ASSERT_EQ(bmp.Width(), fx.width);
    ASSERT_EQ(bmp.Height(), fx.height);
    EXPECT_EQ(bmp.AlphaFormat, fx.alpha);

    auto expected = ReadData(name.substr(0, name.rfind('.')) + ".bgra");
    ASSERT_EQ(expected.size(), size_t(fx.width) * size_t(fx.height) * 4);
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i % 4 == 3 && !fx.compareAlpha) continue;
      worst = std::max(worst, std::abs(int(bmp.Bits()[i]) - int(expected[i])));
    }
    EXPECT_LE(worst, fx.tolerance);
  }
}

TEST(Picture, FormatByNameAndByContent) {
  struct { const char* name; PictureFormat format; } names[] = {
      {"logo.PNG", PictureFormat::Png},   {"a.b/pic.JpEg", PictureFormat::Jpeg}, {"x.jpe", PictureFormat::Jpeg},
      {"x.jfif", PictureFormat::Jpeg},    {"C:\\skin\\bg.bmp", PictureFormat::Bmp}, {"y.dib", PictureFormat::Bmp},
      {"noext", PictureFormat::Unknown},  {"dir.png/file", PictureFormat::Unknown}, {"z.gif", PictureFormat::Unknown},
  };
  for (auto& c : names) EXPECT_EQ(PictureFormatOfFileName(c.name), c.format) << c.name;

  const std::vector<uint8_t> none, bm = {'B', 'M'}, jpg = {0xFF, 0xD8, 0xFF, 0xE0}, gif = {'G', 'I', 'F', '8'};
  EXPECT_EQ(PictureFormatOfContent(none), PictureFormat::Unknown);
  EXPECT_EQ(PictureFormatOfContent(bm), PictureFormat::Bmp);
  EXPECT_EQ(PictureFormatOfContent(jpg), PictureFormat::Jpeg);
  EXPECT_EQ(PictureFormatOfContent(gif), PictureFormat::Unknown);
}

TEST(Picture, TruncatedAndCorruptInputFailsCleanly) {
  for (const char* name : {"png_rgb.png", "jpeg_color.jpg", "bmp_24.bmp", "bmp_rle8.bmp", "bmp_8.bmp"}) {
    SCOPED_TRACE(name);
    auto data = ReadData(name);
    const PictureFormat format = PictureFormatOfContent(data);
    for (size_t keep : {size_t(0), size_t(1), size_t(10), size_t(30), size_t(60)}) {
      std::vector<uint8_t> cut(data.begin(), data.begin() + std::min(keep, data.size()));
      Bitmap bmp(2, 2);
      std::string error;
      EXPECT_FALSE(DecodePicture(format, cut, bmp, &error)) << keep;
      EXPECT_TRUE(bmp.Empty());
      EXPECT_FALSE(error.empty());
    }
  }
  // A bitmap that declares a size far beyond its data, and one beyond any sane size.
  auto data = ReadData("bmp_24.bmp");
  data[18] = 0xFF; data[19] = 0xFF;  // width 65535 + ...
  Bitmap bmp;
  EXPECT_FALSE(DecodeBmp(data, bmp));
  data[20] = 0xFF; data[21] = 0x7F;  // width 0x7FFFFFFF
  EXPECT_FALSE(DecodeBmp(data, bmp));
  EXPECT_FALSE(DecodePicture(PictureFormat::Unknown, data, bmp));
}

TEST(Picture, BmpVersion5WithAlphaMask) {
  // 2 x 1, 32 bits, BI_BITFIELDS with masks R 0x00FF0000, G 0x0000FF00, B 0x000000FF, A 0xFF000000.
  std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 124, 0, 0, 0};
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  u32(124); u32(2); u32(1); u16(1); u16(32); u32(3); u32(8); u32(0); u32(0); u32(0); u32(0);
  u32(0x00FF0000); u32(0x0000FF00); u32(0x000000FF); u32(0xFF000000);
  while (f.size() < 14 + 124) f.push_back(0);
  u32(0x80102030); u32(0x00405060);
  Bitmap bmp;
  ASSERT_TRUE(DecodeBmp(f, bmp));
  EXPECT_EQ(bmp.AlphaFormat, TAlphaFormat::afDefined);
  EXPECT_EQ(bmp.GetPixel(0, 0), 0x80102030u);
  EXPECT_EQ(bmp.GetPixel(1, 0), 0x00405060u);
}

TEST(Picture, PngRoundTrip) {
  Bitmap bmp(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) bmp.SetPixel(x, y, PixelOf(RGB(uint8_t(x * 50), uint8_t(y * 90), 7), uint8_t(x * 60)));
  for (TAlphaFormat af : {TAlphaFormat::afIgnored, TAlphaFormat::afDefined}) {
    bmp.AlphaFormat = af;
    auto png = EncodePng(bmp);
    ASSERT_FALSE(png.empty());
    Bitmap back;
    ASSERT_TRUE(DecodePng(png, back));
    EXPECT_EQ(back.AlphaFormat, af);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const Pixel want = af == TAlphaFormat::afDefined ? bmp.GetPixel(x, y) : (bmp.GetPixel(x, y) | 0xFF000000u);
        EXPECT_EQ(back.GetPixel(x, y), want) << x << "," << y;
      }
  }
}

TEST(Picture, OversizedPngIsRefusedBeforeDecoding) {
  auto data = ReadData("png_rgb.png");
  // IHDR: width and height at bytes 16..23, its CRC over type and data at 29..32.
  for (uint32_t side : {10000u, 40000u}) {
    for (int i = 0; i < 4; ++i) data[size_t(16 + i)] = data[size_t(20 + i)] = uint8_t(side >> (24 - 8 * i));
    const uLong crc = crc32(0, data.data() + 12, 17);
    for (int i = 0; i < 4; ++i) data[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
    Bitmap bmp;
    std::string error;
    EXPECT_FALSE(DecodePng(data, bmp, &error)) << side;
    EXPECT_EQ(error, "picture too large") << side;
  }
}
