// GIF, TIFF and Targa through SDL2_image. The library allocates the whole
// picture from the sizes in the file, so those sizes are checked against the
// bitmap limits here first.
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "platform/gdi/Picture.h"
#include "platform/rtl/ByteReader.h"

namespace gdi {

namespace {

bool Fits(uint32_t width, uint32_t height) {
  return width <= uint32_t(Bitmap::MaxSide) && height <= uint32_t(Bitmap::MaxSide) &&
         uint64_t(width) * height <= Bitmap::MaxPixels;
}

// Skips a chain of data sub-blocks up to its empty terminator.
void SkipGifSubBlocks(rtl::ByteReader& r) {
  for (uint8_t n = r.u8(); r.ok() && n; n = r.u8()) r.skip(n);
}

// The logical screen and every image descriptor, where it stands on the
// screen. A byte that starts no block
// makes the file damaged: the library would skip it and read on to
// descriptors past what was checked here.
bool GifSizeFits(rtl::ByteReader r) {
  const std::string signature = r.str(6);
  if (signature != "GIF87a" && signature != "GIF89a") return false;
  if (!Fits(r.u16le(), r.u16le())) return false;
  const uint8_t flags = r.u8();
  r.skip(2);
  if (flags & 0x80) r.skip(3u << ((flags & 7) + 1));
  while (r.ok() && !r.atEnd()) {
    const uint8_t block = r.u8();
    if (block == 0x3B) break;  // trailer
    if (block == 0x21) {       // extension: label, then sub-blocks
      r.skip(1);
      SkipGifSubBlocks(r);
      continue;
    }
    if (block != 0x2C) return false;
    const uint16_t left = r.u16le(), top = r.u16le();
    const uint16_t width = r.u16le(), height = r.u16le();
    const uint8_t local = r.u8();
    // The library sizes its canvas to take the frame where it stands.
    if (!Fits(uint32_t(left) + width, uint32_t(top) + height)) return false;
    if (local & 0x80) r.skip(3u << ((local & 7) + 1));
    r.skip(1);  // LZW minimum code size
    SkipGifSubBlocks(r);
  }
  return true;  // a file cut short is the library's to report
}

// The largest of a directory entry's SHORT or LONG values, read where the
// entry keeps them (in the entry, or at an offset when they do not fit).
bool TiffEntryMax(rtl::ByteReader r, bool le, uint16_t type, uint32_t count, uint32_t& out) {
  auto u16 = [&] { return le ? r.u16le() : r.u16be(); };
  auto u32 = [&] { return le ? r.u32le() : r.u32be(); };
  if ((type != 3 && type != 4) || count == 0) return false;
  const uint64_t bytes = uint64_t(count) * (type == 3 ? 2 : 4);
  if (bytes > 4) r.seek(u32());
  if (bytes > r.remaining()) return false;
  out = 0;
  for (uint32_t i = 0; i < count; ++i) out = std::max<uint32_t>(out, type == 3 ? u16() : u32());
  return r.ok();
}

// The first directory, which the library loads: its picture and tile sizes
// within the limits, each given once as one SHORT or LONG (the library keeps
// the first of repeated tags), and no more than 128 bits a pixel, so that no
// strip or tile the library reads can outgrow a picture's limit much. alpha
// when it names extra samples (the library hands every TIFF over with an
// alpha channel).
bool TiffSizeFits(rtl::ByteReader r, bool& alpha) {
  const uint8_t order = r.u8();
  const bool le = order == 'I';
  if ((order != 'I' && order != 'M') || r.u8() != order) return false;
  auto u16 = [&] { return le ? r.u16le() : r.u16be(); };
  auto u32 = [&] { return le ? r.u32le() : r.u32be(); };
  if (u16() != 42) return false;  // classic TIFF only
  r.seek(u32());
  enum : uint16_t { kWidth = 256, kHeight = 257, kBits = 258, kSamples = 277, kExtraSamples = 338,
                    kTileWidth = 322, kTileLength = 323 };
  const uint16_t singles[] = {kWidth, kHeight, kSamples, kTileWidth, kTileLength};
  uint32_t value[5] = {0, 0, 1, 0, 0};
  bool seen[5] = {};
  uint32_t bits = 1;
  for (uint16_t n = u16(); r.ok() && n; --n) {
    const uint16_t tag = u16(), type = u16();
    const uint32_t count = u32();
    const rtl::ByteReader entry = r;
    r.skip(4);
    if (!r.ok()) return false;
    if (tag == kExtraSamples) alpha = true;
    if (tag == kBits && !TiffEntryMax(entry, le, type, count, bits)) return false;
    for (size_t i = 0; i < std::size(singles); ++i) {
      if (tag != singles[i]) continue;
      if (seen[i] || count != 1 || !TiffEntryMax(entry, le, type, count, value[i])) return false;
      seen[i] = true;
    }
  }
  const uint32_t width = value[0], height = value[1], samples = value[2];
  const bool tiled = seen[3] || seen[4];
  return r.ok() && Fits(width, height) && (!tiled || Fits(value[3], value[4])) &&
         uint64_t(samples) * bits <= 128;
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
  // The format's own loader: the typed generic one would also try every
  // format the library recognises by content (a BMP given as "TGA" goes to its
  // BMP loader), past the size checks made here.
  const char* type = nullptr;
  SDL_Surface* (*load)(SDL_RWops*) = nullptr;
  bool fits = false, tiffAlpha = false;
  switch (format) {
    case PictureFormat::Gif: type = "GIF", load = IMG_LoadGIF_RW, fits = GifSizeFits(header); break;
    case PictureFormat::Tiff: type = "TIF", load = IMG_LoadTIF_RW, fits = TiffSizeFits(header, tiffAlpha); break;
    case PictureFormat::Targa: type = "TGA", load = IMG_LoadTGA_RW, fits = TargaSizeFits(header); break;
    default: return fail("unknown picture format");
  }
  if (!fits) return fail("picture too large or damaged");
  SDL_RWops* rw = SDL_RWFromConstMem(data.data(), int(std::min<size_t>(data.size(), INT32_MAX)));
  if (!rw) return fail("cannot read the picture");
  Surface loaded(load(rw));
  SDL_RWclose(rw);
  if (!loaded) return fail(std::string("bad ") + type + " data: " + IMG_GetError());
  const bool alpha = format == PictureFormat::Tiff
                         ? tiffAlpha
                         : SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) || SDL_HasColorKey(loaded.get());
  Surface bgra(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_BGRA32, 0));
  if (!bgra || bgra->w <= 0 || bgra->h <= 0) return fail("empty picture");
  if (!out.SetSize(bgra->w, bgra->h)) return fail("picture too large");
  for (int y = 0; y < bgra->h; ++y)
    std::memcpy(out.ScanLine(y), static_cast<const uint8_t*>(bgra->pixels) + size_t(y) * size_t(bgra->pitch),
                out.Stride());
  out.PixelFormat = alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
  out.AlphaFormat = alpha ? TAlphaFormat::afDefined : TAlphaFormat::afIgnored;
  return true;
}

}  // namespace gdi
