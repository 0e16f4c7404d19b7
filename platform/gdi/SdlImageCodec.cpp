// GIF, TIFF and Targa through SDL2_image. The library allocates the whole
// picture from the sizes in the file, so those sizes are checked against the
// bitmap limits here first.
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/gdi/Picture.h"
#include "platform/rtl/ByteReader.h"

namespace gdi {

namespace {

bool Fits(uint32_t width, uint32_t height) {
  return width <= uint32_t(Bitmap::MaxSide) && height <= uint32_t(Bitmap::MaxSide) &&
         uint64_t(width) * height <= Bitmap::MaxPixels;
}

// The logical screen and every image up to the first (the one loaded).
bool GifSizeFits(rtl::ByteReader r) {
  r.skip(6);
  if (!Fits(r.u16le(), r.u16le())) return false;
  const uint8_t flags = r.u8();
  r.skip(2);
  if (flags & 0x80) r.skip(3u << ((flags & 7) + 1));
  while (r.ok() && !r.atEnd()) {
    const uint8_t block = r.u8();
    if (block == 0x2C) {
      r.skip(4);
      return Fits(r.u16le(), r.u16le()) && r.ok();
    }
    if (block != 0x21) break;  // trailer or damage: the library says which
    r.skip(1);
    for (uint8_t n = r.u8(); r.ok() && n; n = r.u8()) r.skip(n);
  }
  return r.ok();
}

// Width and height of the first directory; alpha when it names extra samples
// (the library hands every TIFF over with an alpha channel).
bool TiffSizeFits(rtl::ByteReader r, bool& alpha) {
  const bool le = r.u8() == 'I';
  r.skip(3);
  auto u16 = [&] { return le ? r.u16le() : r.u16be(); };
  auto u32 = [&] { return le ? r.u32le() : r.u32be(); };
  r.seek(u32());
  uint32_t width = 0, height = 0;
  for (uint16_t n = u16(); r.ok() && n; --n) {
    const uint16_t tag = u16(), type = u16();
    r.skip(4);  // count
    uint32_t v = 0;
    if (type == 3) {  // SHORT, left-justified in the value field
      v = u16();
      r.skip(2);
    } else {
      v = u32();
    }
    if (tag == 256) width = v;
    if (tag == 257) height = v;
    if (tag == 338) alpha = true;  // ExtraSamples
  }
  return r.ok() && Fits(width, height);
}

// Uncompressed Targa data must be all there: the library would fill the rest.
bool TargaSizeFits(rtl::ByteReader r) {
  const uint8_t idLength = r.u8(), mapType = r.u8(), type = r.u8();
  r.skip(2);
  const uint16_t mapLength = r.u16le();
  const uint8_t mapBits = r.u8();
  r.skip(4);
  const uint16_t width = r.u16le(), height = r.u16le();
  const uint8_t bits = r.u8();
  if (!r.ok() || !Fits(width, height)) return false;
  const size_t pixelBytes = (bits + 7u) / 8u, pixels = size_t(width) * height;
  r.skip(1 + idLength + (mapType ? size_t(mapLength) * ((mapBits + 7u) / 8u) : 0u));
  if (type >= 1 && type <= 3) return r.ok() && pixels * pixelBytes <= r.remaining();
  if (type < 9 || type > 11) return r.ok();  // not a picture type: the library refuses it
  // Run-length packets: a header byte, then one pixel repeated or that many literal pixels.
  for (size_t done = 0; done < pixels && r.ok();) {
    const uint8_t head = r.u8();
    const size_t count = (head & 0x7Fu) + 1u;
    r.skip(head & 0x80 ? pixelBytes : count * pixelBytes);
    done += count;
  }
  return r.ok();
}

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

}  // namespace

bool DecodeWithSdlImage(PictureFormat format, std::span<const uint8_t> data, Bitmap& out, std::string* error) {
  out = Bitmap();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    out = Bitmap();
    return false;
  };
  const rtl::ByteReader header(data);
  const char* type = nullptr;
  bool fits = false, tiffAlpha = false;
  switch (format) {
    case PictureFormat::Gif: type = "GIF", fits = GifSizeFits(header); break;
    case PictureFormat::Tiff: type = "TIF", fits = TiffSizeFits(header, tiffAlpha); break;
    case PictureFormat::Targa: type = "TGA", fits = TargaSizeFits(header); break;
    default: return fail("unknown picture format");
  }
  if (!fits) return fail("picture too large or damaged");
  SDL_RWops* rw = SDL_RWFromConstMem(data.data(), int(std::min<size_t>(data.size(), INT32_MAX)));
  if (!rw) return fail("cannot read the picture");
  Surface loaded(IMG_LoadTyped_RW(rw, 1, type));
  if (!loaded) return fail(std::string("bad ") + type + " data: " + IMG_GetError());
  const bool alpha = format == PictureFormat::Tiff
                         ? tiffAlpha
                         : SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) || SDL_HasColorKey(loaded.get());
  Surface bgra(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_BGRA32, 0));
  if (!bgra || !out.SetSize(bgra->w, bgra->h)) return fail("picture too large");
  for (int y = 0; y < bgra->h; ++y)
    std::memcpy(out.ScanLine(y), static_cast<const uint8_t*>(bgra->pixels) + size_t(y) * size_t(bgra->pitch),
                out.Stride());
  out.PixelFormat = alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
  out.AlphaFormat = alpha ? TAlphaFormat::afDefined : TAlphaFormat::afIgnored;
  return true;
}

}  // namespace gdi
