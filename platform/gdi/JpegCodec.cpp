// JPEG through libjpeg-turbo. libjpeg reports fatal errors through a callback
// that must not return, so the decoder longjmps back; between setjmp and the
// jump only plain data lives on the stack of Decode().
#include <cstdio>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

#include "platform/gdi/Picture.h"

namespace gdi {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings are not worth a line on stderr

// Result code of Decode(); the message is in ErrorManager::message.
enum class Outcome { Ok, LibraryError, TooLarge };

Outcome Decode(const uint8_t* data, size_t size, Bitmap& out, ErrorManager& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::LibraryError;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;  // Adobe writes CMYK inverted
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_width > unsigned(Bitmap::MaxSide) || cinfo.output_height > unsigned(Bitmap::MaxSide) ||
      !out.SetSize(int(cinfo.output_width), int(cinfo.output_height))) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::TooLarge;
  }
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.Bits() + size_t(cinfo.output_scanline) * out.Stride();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  if (cmyk) {  // four bytes C, M, Y, K per pixel in place -> B, G, R, A
    for (int y = 0; y < out.Height(); ++y) {
      uint8_t* p = reinterpret_cast<uint8_t*>(out.ScanLine(y));
      for (int x = 0; x < out.Width(); ++x, p += 4) {
        unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
        if (!inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
        p[0] = uint8_t(yy * k / 255);
        p[1] = uint8_t(m * k / 255);
        p[2] = uint8_t(c * k / 255);
        p[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Outcome::Ok;
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> data, Bitmap& out, std::string* error) {
  out = Bitmap();
  if (data.empty()) {
    if (error) *error = "empty JPEG data";
    return false;
  }
  ErrorManager err;
  Outcome o = Decode(data.data(), data.size(), out, err);
  if (o == Outcome::Ok) {
    out.PixelFormat = TPixelFormat::pf24bit;
    out.AlphaFormat = TAlphaFormat::afIgnored;
    return true;
  }
  out = Bitmap();
  if (error) *error = o == Outcome::TooLarge ? std::string("picture too large") : std::string("bad JPEG data: ") + err.message;
  return false;
}

}  // namespace gdi
