/*
 * Runs one arbitrary byte buffer through the decoders in turn, reusing a single bitmap, so each
 * decode starts from whatever the previous one left.
 */
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  gdi::Bitmap bmp;
  gdi::DecodeBmp(in, bmp);
  gdi::DecodePng(in, bmp);
  gdi::DecodeJpeg(in, bmp);
  for (auto f : {gdi::PictureFormat::Gif, gdi::PictureFormat::Tiff, gdi::PictureFormat::Targa})
    gdi::DecodeWithSdlImage(f, in, bmp);
  return 0;
}
