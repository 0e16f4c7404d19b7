// PNG through libpng's simplified interface, which keeps error handling
// (setjmp) inside the library.
#include <png.h>

#include <cstring>

#include "platform/gdi/Picture.h"

namespace gdi {

// Reads in two steps: the header first, for size and format, then the pixels, straight into a
// bitmap sized in between. Each failure goes through the fail lambda, which releases the library's
// state and empties out.
bool DecodePng(std::span<const uint8_t> data, Bitmap& out, std::string* error) {
  out = Bitmap();
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  auto fail = [&](const char* why) {
    if (error) *error = img.warning_or_error ? std::string(why) + ": " + img.message : why;
    png_image_free(&img);
    out = Bitmap();
    return false;
  };
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return fail("not a PNG picture");
  // Must be taken before the next line replaces the file's format with the wanted one. Pixels are
  // decoded to four-byte BGRA either way; this flag decides how the bitmap is labelled.
  const bool hasAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = PNG_FORMAT_BGRA;
  if (img.width > uint32_t(Bitmap::MaxSide) || img.height > uint32_t(Bitmap::MaxSide) ||
      !out.SetSize(int(img.width), int(img.height)))
    return fail("picture too large");
  if (!png_image_finish_read(&img, nullptr, out.Bits(), png_int_32(out.Stride()), nullptr)) return fail("bad PNG data");
  out.PixelFormat = hasAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
  out.AlphaFormat = hasAlpha ? TAlphaFormat::afDefined : TAlphaFormat::afIgnored;
  png_image_free(&img);
  return true;
}

std::vector<uint8_t> EncodePng(const Bitmap& bmp) {
  if (bmp.Empty()) return {};
  const bool alpha = bmp.AlphaFormat == TAlphaFormat::afDefined;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(bmp.Width());
  img.height = png_uint_32(bmp.Height());
  std::vector<uint8_t> rgb;
  const void* pixels = bmp.Bits();
  png_int_32 stride = png_int_32(bmp.Stride());
  if (alpha) {
    img.format = PNG_FORMAT_BGRA;
  } else {
    img.format = PNG_FORMAT_BGR;
    // Packs four-byte pixels into three by dropping the alpha byte: pixel 2 moves from offset 8 to
    // offset 6. The single running index relies on bitmap rows following each other without
    // padding.
    rgb.resize(size_t(bmp.Width()) * 3 * size_t(bmp.Height()));
    const uint8_t* s = bmp.Bits();
    for (size_t i = 0, n = size_t(bmp.Width()) * size_t(bmp.Height()); i < n; ++i)
      std::memcpy(&rgb[3 * i], s + 4 * i, 3);
    pixels = rgb.data();
    stride = png_int_32(bmp.Width() * 3);
  }
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed; the second one writes the data and
  // sets size to the bytes used.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels, stride, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels, stride, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace gdi
