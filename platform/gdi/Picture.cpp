/*
 * Works out a picture's format from its file name or its leading bytes, and routes encoded data to
 * the decoder for a given format. These are separate steps: the caller passes the format in, and
 * nothing here compares it with the content or tries another one. Loading a file reads it into
 * memory and then takes the same route as decoding a buffer. No state is kept between calls.
 */
#include "platform/gdi/Picture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace gdi {

namespace {

// The result includes the dot. It is empty when the last dot belongs to a directory: in
// "skins.v2/main" the dot stands before the slash.
std::string LowerExtension(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(name.substr(dot));
  // The cast matters: tolower is undefined for the negative values a signed char gives for
  // non-ASCII bytes.
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext;
}

}  // namespace

PictureFormat PictureFormatOfFileName(std::string_view fileName) {
  const std::string ext = LowerExtension(fileName);
  if (ext == ".bmp" || ext == ".dib") return PictureFormat::Bmp;
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return PictureFormat::Jpeg;
  if (ext == ".gif") return PictureFormat::Gif;
  if (ext == ".tif" || ext == ".tiff") return PictureFormat::Tiff;
  if (ext == ".tga") return PictureFormat::Targa;
  return PictureFormat::Unknown;
}

PictureFormat PictureFormatOfContent(std::span<const uint8_t> d) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (d.size() >= 8 && std::equal(png, png + 8, d.begin())) return PictureFormat::Png;
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return PictureFormat::Jpeg;
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return PictureFormat::Bmp;
  auto starts = [&](std::string_view s) { return d.size() >= s.size() && std::equal(s.begin(), s.end(), d.begin()); };
  if (starts("GIF87a") || starts("GIF89a")) return PictureFormat::Gif;
  // The explicit length 4 keeps the zero byte; built from the bare literal, "MM\0*" would end
  // after two characters.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return PictureFormat::Tiff;
  return PictureFormat::Unknown;
}

bool DecodePicture(PictureFormat format, std::span<const uint8_t> data, Bitmap& out, std::string* error) {
  switch (format) {
    case PictureFormat::Bmp: return DecodeBmp(data, out, error);
    case PictureFormat::Png: return DecodePng(data, out, error);
    case PictureFormat::Jpeg: return DecodeJpeg(data, out, error);
    case PictureFormat::Gif:
    case PictureFormat::Tiff:
    case PictureFormat::Targa: return DecodeWithSdlImage(format, data, out, error);
    case PictureFormat::Unknown: break;
  }
  // Unknown ends up here, where no decoder has run to empty the bitmap.
  out = Bitmap();
  if (error) *error = "unknown picture format";
  return false;
}

bool LoadPictureFromFile(const std::string& fileName, PictureFormat format, Bitmap& out, std::string* error) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) {
    out = Bitmap();
    if (error) *error = "cannot open " + fileName;
    return false;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return DecodePicture(format, data, out, error);
}

}  // namespace gdi
