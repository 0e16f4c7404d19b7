/*
 * Checks picture decoding, format detection and PNG encoding. Fixture files are decoded and
 * compared byte by byte with raw BGRA files of the same stem. The other tests cut or patch
 * fixtures, or build small BMP, GIF and TIFF files in memory, to see that damaged or oversized
 * input is refused. Refusal is checked through the return value and, in many cases, through the
 * emptied bitmap and the error text.
 */
#include "platform/gdi/Picture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace gdi;

namespace {

// A file that cannot be opened records a failure but does not stop the test: the caller gets an
// empty vector and has to cope with it.
std::vector<uint8_t> ReadData(const std::string& name) {
  std::ifstream f(std::string(GDI_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Fixture {
  const char* file;
  int width, height;
  int tolerance;     // largest difference per channel from ffmpeg's decode
  // When false, the fourth byte of each pixel is left out of the comparison.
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
    {"gif_pal.gif", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"tiff_rgb.tif", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"tga_24.tga", 13, 7, 0, false, TAlphaFormat::afIgnored},
    {"tga_32.tga", 13, 7, 0, true, TAlphaFormat::afDefined},
};

}  // namespace

TEST(Picture, DecodesFixturesLikeAnIndependentDecoder) {
  for (const Fixture& fx : kFixtures) {
    SCOPED_TRACE(fx.file);
    const std::string name = fx.file;
    auto data = ReadData(name);
    // The name selects the decoder, and the content check must arrive at the same format, so the
    // two detections are tested against each other.
    const PictureFormat format = PictureFormatOfFileName(name);
    // Targa files carry no signature.
    EXPECT_EQ(PictureFormatOfContent(data), format == PictureFormat::Targa ? PictureFormat::Unknown : format);
    Bitmap bmp;
    std::string error;
    // These assertions end the whole test at the first bad fixture, because the loop below indexes
    // the bitmap by the expected size and must not run on a smaller one.
    ASSERT_TRUE(DecodePicture(format, data, bmp, &error)) << error;
    ASSERT_EQ(bmp.Width(), fx.width);
    ASSERT_EQ(bmp.Height(), fx.height);
    EXPECT_EQ(bmp.AlphaFormat, fx.alpha);

    // For example, "png_rgb.png" is compared with "png_rgb.bgra", which must hold 13 * 7 * 4 = 364
    // bytes.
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
      {"noext", PictureFormat::Unknown},  {"dir.png/file", PictureFormat::Unknown}, {"z.gif", PictureFormat::Gif},
      {"a.TIF", PictureFormat::Tiff},     {"a.tiff", PictureFormat::Tiff},       {"a.tga", PictureFormat::Targa},
      {"a.pcx", PictureFormat::Unknown},
  };
  // Only the text after the last dot of the last path component counts, in either case of letters.
  // So "dir.png/file" has no known format although a directory name ends in ".png".
  for (auto& c : names) EXPECT_EQ(PictureFormatOfFileName(c.name), c.format) << c.name;

  const std::vector<uint8_t> none, bm = {'B', 'M'}, jpg = {0xFF, 0xD8, 0xFF, 0xE0}, gif = {'G', 'I', 'F', '8'};
  EXPECT_EQ(PictureFormatOfContent(none), PictureFormat::Unknown);
  EXPECT_EQ(PictureFormatOfContent(bm), PictureFormat::Bmp);
  EXPECT_EQ(PictureFormatOfContent(jpg), PictureFormat::Jpeg);
  EXPECT_EQ(PictureFormatOfContent(gif), PictureFormat::Unknown);  // too short for the signature
  // The TIFF signatures state the byte order: II stores the number 42 low byte first, MM high byte
  // first.
  const std::vector<uint8_t> gif89 = {'G', 'I', 'F', '8', '9', 'a'}, tiffLe = {'I', 'I', 42, 0}, tiffBe = {'M', 'M', 0, 42};
  EXPECT_EQ(PictureFormatOfContent(gif89), PictureFormat::Gif);
  EXPECT_EQ(PictureFormatOfContent(tiffLe), PictureFormat::Tiff);
  EXPECT_EQ(PictureFormatOfContent(tiffBe), PictureFormat::Tiff);
}

TEST(Picture, TruncatedAndCorruptInputFailsCleanly) {
  for (const char* name : {"png_rgb.png", "jpeg_color.jpg", "bmp_24.bmp", "bmp_rle8.bmp", "bmp_8.bmp", "gif_pal.gif",
                           "tiff_rgb.tif", "tga_24.tga"}) {
    SCOPED_TRACE(name);
    auto data = ReadData(name);
    const PictureFormat format = PictureFormatOfFileName(name);
    for (size_t keep : {size_t(0), size_t(1), size_t(10), size_t(30), size_t(60)}) {
      std::vector<uint8_t> cut(data.begin(), data.begin() + std::min(keep, data.size()));
      // The bitmap starts with 2x2 pixels, so finding it empty afterwards proves that a failed
      // decode clears old content.
      Bitmap bmp(2, 2);
      std::string error;
      EXPECT_FALSE(DecodePicture(format, cut, bmp, &error)) << keep;
      EXPECT_TRUE(bmp.Empty());
      EXPECT_FALSE(error.empty());
    }
  }
  // A bitmap that declares a size far beyond its data, and one beyond any sane size.
  auto data = ReadData("bmp_24.bmp");
  // The width sits at bytes 18 to 21, low byte first. Overwriting the two low bytes turns 13 into
  // 65535, while the pixel data stays as short as before.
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
  // BMP fields are little-endian, so both helpers append the low byte first.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  // In order: header size, width, height, planes, bits per pixel, compression 3 for bit fields,
  // image size 2 * 1 * 4 = 8, and four zeros for resolution and palette counts. The masks must
  // follow directly, and the zero padding then brings the file to byte 138, where the file header
  // says the pixels begin.
  u32(124); u32(2); u32(1); u16(1); u16(32); u32(3); u32(8); u32(0); u32(0); u32(0); u32(0);
  u32(0x00FF0000); u32(0x0000FF00); u32(0x000000FF); u32(0xFF000000);
  while (f.size() < 14 + 124) f.push_back(0);
  u32(0x80102030); u32(0x00405060);
  Bitmap bmp;
  ASSERT_TRUE(DecodeBmp(f, bmp));
  EXPECT_EQ(bmp.AlphaFormat, TAlphaFormat::afDefined);
  EXPECT_EQ(bmp.GetPixel(0, 0), 0x80102030u);
  // A pixel with alpha 0 keeps its colour; it is neither cleared nor made opaque.
  EXPECT_EQ(bmp.GetPixel(1, 0), 0x00405060u);
}

TEST(Picture, PngRoundTrip) {
  Bitmap bmp(5, 3);
  // Alpha runs from 0 to 240 and never reaches 255, so every pixel tells whether alpha was kept or
  // replaced by opaque.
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
        // When alpha is ignored, the picture must come back opaque: pixel (1, 0) is 0x3C320007
        // before encoding and 0xFF320007 after.
        const Pixel want = af == TAlphaFormat::afDefined ? bmp.GetPixel(x, y) : (bmp.GetPixel(x, y) | 0xFF000000u);
        EXPECT_EQ(back.GetPixel(x, y), want) << x << "," << y;
      }
  }
}

TEST(Picture, OversizedPngIsRefusedBeforeDecoding) {
  auto data = ReadData("png_rgb.png");
  // IHDR: width and height at bytes 16..23, its CRC over type and data at 29..32.
  for (uint32_t side : {10000u, 40000u}) {
    // PNG numbers are stored high byte first, so 40000 = 0x9C40 becomes 00 00 9C 40, written to
    // width and height alike.
    for (int i = 0; i < 4; ++i) data[size_t(16 + i)] = data[size_t(20 + i)] = uint8_t(side >> (24 - 8 * i));
    // The checksum covers 4 type bytes and 13 data bytes, 17 from byte 12 on. It has to be renewed
    // after the patch; otherwise the file could be rejected as corrupt, and the size check would
    // go untested.
    const uLong crc = crc32(0, data.data() + 12, 17);
    for (int i = 0; i < 4; ++i) data[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
    Bitmap bmp;
    std::string error;
    EXPECT_FALSE(DecodePng(data, bmp, &error)) << side;
    EXPECT_EQ(error, "picture too large") << side;
  }
}

TEST(Picture, OversizedGifTiffAndTargaAreRefusedBeforeDecoding) {
  // Each patch is a list of byte offsets and new values. These sizes are stored low byte first, so
  // 0x40, 0x9C means 40000, and 0xFF, 0x7F means 32767.
  struct Case { const char* file; std::vector<std::pair<size_t, uint8_t>> patch; };
  // GIF: logical screen at 6..9; TIFF (little-endian from ffmpeg): found below; Targa: width/height at 12..15.
  const Case cases[] = {
      {"gif_pal.gif", {{6, 0x40}, {7, 0x9C}}},               // width 40000
      {"gif_pal.gif", {{6, 0xFF}, {7, 0x7F}, {8, 0xFF}, {9, 0x7F}}},
      {"tga_24.tga", {{12, 0x40}, {13, 0x9C}}},
      {"tga_24.tga", {{12, 0xFF}, {13, 0x7F}, {14, 0xFF}, {15, 0x7F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto data = ReadData(c.file);
    for (auto [at, v] : c.patch) data[at] = v;
    Bitmap bmp;
    std::string error;
    EXPECT_FALSE(DecodePicture(PictureFormatOfFileName(c.file), data, bmp, &error));
    EXPECT_TRUE(bmp.Empty());
  }
  // TIFF: the ImageWidth entry of the first directory.
  auto tiff = ReadData("tiff_rgb.tif");
  ASSERT_EQ(tiff[0], 'I');
  // Bytes 4 to 7 of the header give the position of the first directory. The top byte is widened
  // before the shift because moving it by 24 bits could overflow a signed int.
  const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t(tiff[7]) << 24;
  bool patched = false;
  // A directory starts with a two-byte entry count, followed by entries of 12 bytes. In each, the
  // tag is at offset 0 and the value at offset 8.
  for (size_t e = ifd + 2; e + 12 <= tiff.size() && e < ifd + 2 + 12 * size_t(tiff[ifd]); e += 12) {
    if ((tiff[e] | tiff[e + 1] << 8) != 256) continue;
    tiff[e + 8] = 0x40, tiff[e + 9] = 0x9C, tiff[e + 10] = 0, tiff[e + 11] = 0;  // 40000 as SHORT or LONG
    patched = true;
  }
  // Without this check, a fixture whose width entry was not found would reach the decoder
  // unpatched, and a failure there would mislead.
  ASSERT_TRUE(patched);
  Bitmap bmp;
  EXPECT_FALSE(DecodePicture(PictureFormat::Tiff, tiff, bmp));
}

TEST(Picture, TiffWithAlphaKeepsItsAlpha) {
  auto data = ReadData("tiff_rgba.tiff");
  auto expected = ReadData("tiff_rgba.bgra");
  Bitmap bmp;
  ASSERT_TRUE(DecodePicture(PictureFormatOfContent(data), data, bmp));
  EXPECT_EQ(bmp.AlphaFormat, TAlphaFormat::afDefined);
  ASSERT_EQ(expected.size(), size_t(bmp.Width()) * size_t(bmp.Height()) * 4);
  // Starting at byte 3 and stepping by 4 visits only the alpha bytes; colours are not compared
  // here.
  for (size_t i = 3; i < expected.size(); i += 4) EXPECT_EQ(bmp.Bits()[i], expected[i]) << i;
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A GIF of 1x1 pixels with the given blocks between its screen and trailer.
Bytes Gif(const Bytes& blocks) {
  // The logical screen is 1x1, and the zero flags byte after it means that no global colour table
  // follows. The last byte is the trailer that ends the file.
  return Cat({{'G', 'I', 'F', '8', '9', 'a'}, Le16(1), Le16(1), {0, 0, 0}, blocks, {0x3B}});
}
// One image: descriptor without a colour table, then clear, pixel 0, end in 3-bit codes.
Bytes GifImage(uint16_t width, uint16_t height, uint16_t left = 0, uint16_t top = 0) {
  // After the position and size come zero flags, the minimum code size 2, one data block of 2
  // bytes and the block terminator. Read from the low bit, 0x44 0x01 gives the codes 4, 0, 5:
  // clear, pixel 0, end. The data stays this short for any width and height, so an oversized image
  // exists only in its declaration.
  return Cat({{0x2C}, Le16(left), Le16(top), Le16(width), Le16(height), {0, 2, 2, 0x44, 0x01, 0}});
}

// Type 3 is a 16-bit number and type 4 a 32-bit one. A single value of either type fits into the
// entry itself.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};
// A little-endian TIFF of 2x2 grey pixels; the given entries come first and
// stand in for the usual ones of their tags.
Bytes Tiff(std::vector<TiffEntry> given, Bytes magic = {'I', 'I', 42, 0}) {
  // A usual entry is added only if its tag was not given, but given entries are not compared with
  // each other. This lets a case declare the same tag twice.
  std::vector<TiffEntry> entries = given;
  const TiffEntry usual[] = {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                             {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 3, 1, 2}, {279, 4, 1, 4}};
  for (const TiffEntry& e : usual)
    if (std::none_of(given.begin(), given.end(), [&](const TiffEntry& g) { return g.tag == e.tag; })) entries.push_back(e);
  // The pixels follow the 8-byte header, the entry count, the entries and the 4-byte link to the
  // next directory. With the nine usual entries that is 8 + 2 + 108 + 4 = 122. The strip offset,
  // tag 273, can be filled in only once the number of entries is final.
  const uint32_t pixelsAt = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
  for (TiffEntry& e : entries)
    if (e.tag == 273) e.value = pixelsAt;
  Bytes out = Cat({magic, {8, 0, 0, 0}, Le16(uint16_t(entries.size()))});
  // Only three bytes of the count are written, so it must stay below 2^24. A 16-bit value ends up
  // in the first two bytes of the value field, where little-endian readers expect it.
  for (const TiffEntry& e : entries)
    out = Cat({out, Le16(e.tag), Le16(e.type), {uint8_t(e.count), uint8_t(e.count >> 8), uint8_t(e.count >> 16), 0},
               {uint8_t(e.value), uint8_t(e.value >> 8), uint8_t(e.value >> 16), uint8_t(e.value >> 24)}});
  // The zero link marks the last directory; after it come the four grey pixels.
  return Cat({out, {0, 0, 0, 0}, {0x00, 0x40, 0x80, 0xFF}});
}

}  // namespace

// Every size the library would allocate from is checked, wherever the file
// declares it; what the checks cannot follow is refused as damaged.
TEST(Picture, DeclaredSizesOfEveryBlockAreChecked) {
  struct Case {
    const char* what;
    PictureFormat format;
    Bytes data;
    bool decodes;
  } cases[] = {
      {"plain GIF", PictureFormat::Gif, Gif(GifImage(1, 1)), true},
      {"GIF image past the limit", PictureFormat::Gif, Gif(GifImage(40000, 1)), false},
      {"GIF second image past the limit", PictureFormat::Gif, Gif(Cat({GifImage(1, 1), GifImage(0xFFFF, 0xFFFF)})), false},
      {"GIF stray byte before a huge image", PictureFormat::Gif, Gif(Cat({{0x00}, GifImage(0xFFFF, 0xFFFF)})), false},
      {"GIF empty image far off the screen", PictureFormat::Gif, Gif(GifImage(0, 0, 0xF4FE, 0xFFFA)), false},
      {"GIF image placed within the limit", PictureFormat::Gif, Gif(GifImage(1, 1, 300, 200)), true},
      {"GIF after an extension", PictureFormat::Gif, Gif(Cat({{0x21, 0xFE, 2, 'h', 'i', 0}, GifImage(1, 1)})), true},
      {"plain TIFF", PictureFormat::Tiff, Tiff({}), true},
      {"TIFF width given twice", PictureFormat::Tiff, Tiff({{256, 3, 1, 40000}, {256, 3, 1, 2}}), false},
      {"TIFF width as two values", PictureFormat::Tiff, Tiff({{256, 4, 2, 8}}), false},
      {"TIFF tile past the limit", PictureFormat::Tiff, Tiff({{322, 4, 1, 40000}, {323, 4, 1, 16}}), false},
      {"TIFF of 512 bits a pixel", PictureFormat::Tiff, Tiff({{277, 3, 1, 64}}), false},
      {"BigTIFF", PictureFormat::Tiff, Tiff({}, {'I', 'I', 43, 0}), false},
  };
  // Some of the arithmetic behind the cases: 64 samples of 8 bits make 512 bits a pixel, and the
  // empty GIF image sits at (62718, 65530), so its position alone exceeds the limit. Two 32-bit
  // widths need 8 bytes, so that entry's value is an offset instead of a width.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap bmp;
    std::string error;
    EXPECT_EQ(c.decodes, DecodePicture(c.format, c.data, bmp, &error)) << error;
    // Success must leave pixels behind and failure none, so the bitmap alone tells the outcome.
    EXPECT_EQ(c.decodes, !bmp.Empty());
    if (!c.decodes) {
      EXPECT_EQ("picture too large or damaged", error);
    }
  }
}
