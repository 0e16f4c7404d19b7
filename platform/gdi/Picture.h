#pragma once
// Picture files: BMP (our own reader), PNG (libpng), JPEG (libjpeg-turbo),
// GIF, TIFF and Targa (SDL2_image), decoded into a Bitmap; PNG written from one.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/Bitmap.h"

namespace gdi {

enum class PictureFormat { Unknown, Bmp, Png, Jpeg, Gif, Tiff, Targa };

// By the file name's extension, case-insensitively (".jpg", ".jpeg", ".jpe",
// ".jfif", ".png", ".bmp", ".dib", ".gif", ".tif", ".tiff", ".tga"); Unknown
// for any other.
PictureFormat PictureFormatOfFileName(std::string_view fileName);
// By the first bytes; Unknown when no format's signature matches (Targa has none).
PictureFormat PictureFormatOfContent(std::span<const uint8_t> data);

// Decode data of a known format. On failure out is empty and error (when
// given) says why; nothing is thrown.
bool DecodeBmp(std::span<const uint8_t> data, Bitmap& out, std::string* error = nullptr);
bool DecodePng(std::span<const uint8_t> data, Bitmap& out, std::string* error = nullptr);
bool DecodeJpeg(std::span<const uint8_t> data, Bitmap& out, std::string* error = nullptr);
// GIF (first frame), TIFF (first page) or Targa.
bool DecodeWithSdlImage(PictureFormat format, std::span<const uint8_t> data, Bitmap& out, std::string* error = nullptr);
bool DecodePicture(PictureFormat format, std::span<const uint8_t> data, Bitmap& out, std::string* error = nullptr);

// Reads the whole file and decodes it as format.
bool LoadPictureFromFile(const std::string& fileName, PictureFormat format, Bitmap& out, std::string* error = nullptr);

// PNG of the bitmap: RGBA when its alpha is defined, else RGB. Empty on failure.
std::vector<uint8_t> EncodePng(const Bitmap& bmp);

}  // namespace gdi
