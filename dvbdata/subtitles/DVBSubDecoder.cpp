/*
 * Turns subtitle PES packets into a painted bitmap. Packets pass through the assembler to
 * DecodePesLocked, which applies the segments in stream order and then calls Render once. The
 * order matters: a page composition creates the regions, a region composition sizes them and
 * places objects, and object data paints only objects already placed. Regions hold colour codes,
 * not colours, and persist with the CLUTs from one PES to the next, while object placements last
 * for a single PES. Public entry points take the lock; the private steps expect it to be held.
 */
#include "dvbdata/subtitles/DVBSubDecoder.h"

#include <algorithm>

#include "dvbdata/subtitles/DVBSubPixels.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"

namespace dvb {

namespace {

constexpr TSubColor Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return TSubColor(a) << 24 | TSubColor(r) << 16 | TSubColor(g) << 8 | b;
}

uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

// Fixed-point conversion with factors scaled by 256. For Y 100, Cr 228, Cb 128, red is (25600 +
// 35100) >> 8 = 237, green (25600 - 17900) >> 8 = 30 and blue 100. T counts transparency, so 0
// becomes alpha 255.
TSubColor YCrCbToColor(uint8_t y, uint8_t cr, uint8_t cb, uint8_t t) {
  if (y == 0) return 0;
  const int Y = 256 * y, Cr = cr - 128, Cb = cb - 128;
  return Argb(Clamp8((Y + 351 * Cr) >> 8), Clamp8((Y - 179 * Cr - 87 * Cb) >> 8), Clamp8((Y + 444 * Cb) >> 8),
              uint8_t(255 - t));
}

TClut DefaultSubtitleClut() {
  TClut c;
  c.Colors2 = {0, Argb(255, 255, 255, 255), Argb(0, 0, 0, 255), Argb(127, 127, 127, 255)};
  // Entry 0 keeps the value 0 and stays transparent. Bits 0, 1 and 2 switch red, green and blue,
  // and bit 3 halves the brightness: entry 3 is full yellow, entry 9 is dark red.
  for (unsigned i = 1; i < 16; ++i) {
    const uint8_t l = i < 8 ? 255 : 127;
    c.Colors4[i] = Argb(i & 1 ? l : 0, i & 2 ? l : 0, i & 4 ? l : 0, 255);
  }
  auto bit = [](unsigned i, unsigned b) { return (i >> b & 1) != 0; };
  for (unsigned i = 1; i < 256; ++i) {
    if (i < 8) {
      c.Colors8[i] = Argb(bit(i, 0) ? 255 : 0, bit(i, 1) ? 255 : 0, bit(i, 2) ? 255 : 0, 63);
      continue;
    }
    // Two index bits give one channel four levels. Entry 0x11 has bits 0 and 4 set, so red is 85 +
    // 170 = 255 while green and blue stay 0.
    auto level = [&](unsigned lo, unsigned hi, int base, int a, int b) {
      return uint8_t(base + (bit(i, lo) ? a : 0) + (bit(i, hi) ? b : 0));
    };
    switch (i & 0x88) {
      case 0x00:
        c.Colors8[i] = Argb(level(0, 4, 0, 85, 170), level(1, 5, 0, 85, 170), level(2, 6, 0, 85, 170), 255);
        break;
      case 0x08:
        c.Colors8[i] = Argb(level(0, 4, 0, 85, 170), level(1, 5, 0, 85, 170), level(2, 6, 0, 85, 170), 127);
        break;
      case 0x80:
        c.Colors8[i] = Argb(level(0, 4, 127, 43, 85), level(1, 5, 127, 43, 85), level(2, 6, 127, 43, 85), 255);
        break;
      default:
        c.Colors8[i] = Argb(level(0, 4, 0, 43, 85), level(1, 5, 0, 43, 85), level(2, 6, 0, 43, 85), 255);
    }
  }
  return c;
}

TDVBSubDecoder::TDVBSubDecoder() : DefaultClut(DefaultSubtitleClut()) { Reset(); }

// Takes no lock and leaves Pid as it is; the constructor calls it before another thread can reach
// the object.
void TDVBSubDecoder::Reset() {
  PTS = NoPts;
  Assembly.Reset();
  DisplayWidth_ = DefaultDisplayWidth;
  DisplayHeight_ = DefaultDisplayHeight;
  Bitmap.SetSize(0, 0);
  RegionList.clear();
  Displayed.clear();
  Objects.clear();
  ClutList.clear();
}

// The lock stays held through OnPes and the render event. It is recursive, so a handler may call
// the getters from the same thread.
void TDVBSubDecoder::ProcessPacket(std::span<const uint8_t> p) {
  std::lock_guard lock(Lock);
  Assembly.Push(p, *this);
}

void TDVBSubDecoder::DecodePes(std::span<const uint8_t> pes) {
  std::lock_guard lock(Lock);
  DecodePesLocked(pes);
}

void TDVBSubDecoder::DecodePesLocked(std::span<const uint8_t> pes) {
  // Nine bytes reach up to the header length at offset 8, which is read below.
  if (pes.size() < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return;
  // The declared length counts from the seventh byte, hence the 6. Zero means no length was given,
  // and the whole span is used.
  const size_t declared = size_t(pes[4]) << 8 | pes[5];
  if (declared > 0 && pes.size() > declared + 6) pes = pes.first(declared + 6);
  const size_t h = pes[8];
  // The five timestamp bytes start at offset 9, so they must fit both the declared header and the
  // 14 bytes present.
  PTS = (pes[7] & 0x80) && h >= 5 && pes.size() >= 14 ? ReadPesTimestamp(&pes[9]) : NoPts;

  const size_t data = 9 + h;
  // Only DVB subtitle data goes further. Other data leaves the picture alone, though PTS has
  // already changed.
  if (pes.size() < data + 2 || pes[data] != 0x20 || pes[data + 1] != 0x00) return;

  // Placements from the previous PES end here, so object data needs a region composition in its
  // own PES. Painted pixels stay in their regions.
  Objects.clear();
  rtl::ByteReader r(pes.subspan(data + 2));
  // Each segment has a six-byte header that opens with 0x0F; another byte, such as the end marker
  // 0xFF, stops the loop.
  while (r.remaining() >= 6 && *r.current() == 0x0F) {
    r.skip(1);
    const uint8_t type = r.u8();
    r.skip(2);  // page_id: every page of the PID is decoded together
    const size_t length = r.u16be();
    // A segment cut short ends the decoding, but those before it have taken effect and are still
    // rendered.
    if (length > r.remaining()) break;
    const auto seg = r.bytes(length);
    switch (type) {
      case 0x10: PageComposition(seg); break;
      case 0x11: RegionComposition(seg); break;
      case 0x12: ClutDefinition(seg); break;
      case 0x13: ObjectData(seg); break;
      case 0x14: DisplayDefinition(seg); break;
      default: break;
    }
  }
  Render();
}

// The pointer goes into RegionList and dies when a region is added or the list is cleared.
TRegion* TDVBSubDecoder::FindRegion(int32_t id) {
  auto it = std::find_if(RegionList.begin(), RegionList.end(), [id](const TRegion& r) { return r.Id == id; });
  return it == RegionList.end() ? nullptr : &*it;
}

// Creates a missing CLUT from the defaults, so a region can be drawn before its CLUT is defined.
// The reference holds only until another CLUT is added.
TClut& TDVBSubDecoder::ClutFor(uint8_t id) {
  auto it = std::find_if(ClutList.begin(), ClutList.end(), [id](const TClut& c) { return c.Id == id; });
  if (it != ClutList.end()) return *it;
  TClut& c = ClutList.emplace_back(DefaultClut);
  c.Id = id;
  return c;
}

// Leaves out the region about to be resized, so its old size is not counted on top of its new one.
size_t TDVBSubDecoder::RegionArea(const TRegion* except) const {
  size_t area = 0;
  for (const TRegion& r : RegionList)
    if (&r != except) area += r.Pixels.size();
  return area;
}

void TDVBSubDecoder::PageComposition(std::span<const uint8_t> seg) {
  rtl::ByteReader r(seg);
  r.skip(1);  // page_time_out
  const uint8_t state = r.u8() >> 2 & 3;
  if (!r.ok()) return;
  // State 1, an acquisition point, keeps the regions but blanks them to code 0. State 2, a mode
  // change, drops regions, objects and CLUTs. Other states build on what is there.
  if (state == 1) {
    for (TRegion& region : RegionList) std::fill(region.Pixels.begin(), region.Pixels.end(), 0);
  } else if (state == 2) {
    RegionList.clear();
    Objects.clear();
    ClutList.clear();
  }
  // Only the regions of this composition are shown; one that lists none clears the screen.
  Displayed.clear();
  while (r.remaining() >= 6) {
    const uint8_t id = r.u8();
    r.skip(1);
    const int32_t x = r.u16be(), y = r.u16be();
    TRegion* region = FindRegion(id);
    if (!region) {
      // A new region has no size or pixels until its region composition arrives.
      region = &RegionList.emplace_back();
      region->Id = id;
    }
    region->X = x;
    region->Y = y;
    // An id listed twice is shown once, at the last position given; its place in the paint order
    // is that of the first mention.
    if (std::find(Displayed.begin(), Displayed.end(), id) == Displayed.end()) Displayed.push_back(id);
  }
}

void TDVBSubDecoder::RegionComposition(std::span<const uint8_t> seg) {
  rtl::ByteReader r(seg);
  const uint8_t id = r.u8();
  const bool fill = (r.u8() & 0x08) != 0;
  const int32_t width = r.u16be(), height = r.u16be();
  const uint8_t depthCode = r.u8() >> 2 & 7;
  const uint8_t clutId = r.u8();
  const uint8_t code8 = r.u8();
  const uint8_t codes = r.u8();
  TRegion* region = FindRegion(id);
  // A region that no page composition has introduced is ignored.
  if (!r.ok() || !region) return;
  // Sizes from the stream are bounded before anything is allocated: a region
  // fits the display, and all regions together stay within a few displays.
  const size_t displayArea = size_t(DisplayWidth_) * size_t(DisplayHeight_);
  // At 720 by 576 the limit is 4 * 414720 = 1658880 codes. A refused composition leaves the region
  // unchanged and places no objects.
  if (width > DisplayWidth_ || height > DisplayHeight_ ||
      RegionArea(region) + size_t(width) * size_t(height) > displayArea * RegionAreaPerDisplay)
    return;

  // An unchanged size keeps the pixels, so a later display set can add to what is already painted.
  if (width != region->Width || height != region->Height) {
    region->Width = width;
    region->Height = height;
    region->Pixels.assign(size_t(width) * size_t(height), 0);
  }
  // Codes 1, 2 and 3 become depths 0, 1 and 2; other codes keep the depth the region had.
  if (depthCode >= 1 && depthCode <= 3) region->Depth = uint8_t(depthCode - 1);
  region->ClutId = clutId;
  region->Code8 = code8;
  // One byte holds both codes: 0x74 gives 7 for 4-bit and 1 for 2-bit regions.
  region->Code4 = codes >> 4;
  region->Code2 = codes >> 2 & 3;
  // The fill is the region's own background code, as the pixel codes equal to it stay unpainted.
  if (fill) std::fill(region->Pixels.begin(), region->Pixels.end(), region->BackgroundCode());

  while (r.remaining() >= 6) {
    const int32_t objectId = r.u16be();
    const uint16_t typeAndX = r.u16be();
    const int32_t y = r.u16be() & 0x0FFF;
    // The top two bits are the object type and the low twelve the position: 0x4010 is type 1 at X
    // 16. Types 1 and 2 carry two more bytes with the text colours.
    const uint8_t type = typeAndX >> 14;
    auto it = std::find_if(Objects.begin(), Objects.end(), [&](const TVisObj& o) { return o.Id == objectId; });
    TVisObj& obj = it != Objects.end() ? *it : Objects.emplace_back();
    obj.Id = objectId;
    obj.X = typeAndX & 0x0FFF;
    obj.Y = y;
    obj.RegionId = id;
    if (type == 1 || type == 2) {
      obj.ForegroundCode = r.u8();
      obj.BackgroundCode = r.u8();
    }
  }
}

void TDVBSubDecoder::ClutDefinition(std::span<const uint8_t> seg) {
  rtl::ByteReader r(seg);
  const uint8_t id = r.u8();
  r.skip(1);  // version
  if (!r.ok()) return;
  TClut& clut = ClutFor(id);
  while (r.remaining() >= 2) {
    const uint8_t entry = r.u8();
    const uint8_t flags = r.u8();
    uint8_t y, cr, cb, t;
    if (flags & 1) {
      y = r.u8();
      cr = r.u8();
      cb = r.u8();
      t = r.u8();
    } else {
      // The short form packs Y, Cr, Cb and T into 6, 4, 4 and 2 bits, each moved to the top of its
      // byte. 0xFE20 gives Y 252, Cr 128, Cb 128 and T 0, an opaque light grey.
      const uint16_t v = r.u16be();
      y = uint8_t(v >> 8 & 0xFC);
      cr = uint8_t(v >> 2 & 0xF0);
      cb = uint8_t(v << 2 & 0xF0);
      t = uint8_t(v << 6 & 0xC0);
    }
    // An incomplete entry is dropped; those before it stay.
    if (!r.ok()) break;
    const TSubColor color = YCrCbToColor(y, cr, cb, t);
    // One entry may go into several tables, and an index too large for a table is skipped there.
    if ((flags & 0x80) && entry < 4) clut.Colors2[entry] = color;
    if ((flags & 0x40) && entry < 16) clut.Colors4[entry] = color;
    if (flags & 0x20) clut.Colors8[entry] = color;
  }
}

void TDVBSubDecoder::ObjectData(std::span<const uint8_t> seg) {
  rtl::ByteReader r(seg);
  const int32_t id = r.u16be();
  const uint8_t method = r.u8() >> 2 & 3;
  if (!r.ok()) return;
  auto obj = std::find_if(Objects.begin(), Objects.end(), [&](const TVisObj& o) { return o.Id == id; });
  if (obj == Objects.end()) return;
  TRegion* region = FindRegion(obj->RegionId);
  if (!region) return;

  if (method == 0) {
    const size_t top = r.u16be(), bottom = r.u16be();
    // The 7 covers the object id, the flags byte and the two lengths.
    if (!r.ok() || 7 + top + bottom > seg.size()) return;
    const auto topData = r.bytes(top);
    // An empty bottom field repeats the top field's lines.
    const auto bottomData = bottom ? r.bytes(bottom) : topData;
    TRegionPainter painter{region->Pixels.data(), region->Width, region->Height, region->Depth};
    DecodePixelData(topData, painter, obj->X, obj->Y);
    // Each field advances two lines at a time, so an object at Y 10 gets 10, 12, 14 from the top
    // data and 11, 13, 15 from the bottom.
    DecodePixelData(bottomData, painter, obj->X, obj->Y + 1);
  } else if (method == 1) {
    // Makes Render draw this region's strings instead of its pixels.
    region->HasText = true;
    const size_t count = r.u8();
    obj->Text.clear();
    for (size_t i = 0; i < count && r.remaining() >= 2; ++i) {
      const char16_t c = r.u16be();
      if (c >= 0x20) obj->Text += c;
    }
  }
}

void TDVBSubDecoder::DisplayDefinition(std::span<const uint8_t> seg) {
  rtl::ByteReader r(seg);
  r.skip(1);  // version, window flag: the window is not used
  // The stream holds each side less one: 719 means 720. A refused size leaves the previous one in
  // force.
  const int width = r.u16be() + 1, height = r.u16be() + 1;
  if (!r.ok() || width > MaxDisplaySide || height > MaxDisplaySide) return;
  DisplayWidth_ = width;
  DisplayHeight_ = height;
}

void TDVBSubDecoder::Render() {
  Canvas.Lock();
  if (Bitmap.Width() != DisplayWidth_ || Bitmap.Height() != DisplayHeight_)
    Bitmap.SetSize(DisplayWidth_, DisplayHeight_);
  Bitmap.Fill(KeyColor);
  gdi::TFont font;
  font.Name = TextFontName;
  font.Height = TextFontHeight;
  // Regions are painted in page order, so a later one covers an earlier one where they overlap.
  for (const uint8_t id : Displayed) {
    const TRegion* region = FindRegion(id);
    if (!region) continue;
    const TClut& clut = ClutFor(region->ClutId);
    if (region->HasText) {
      for (const TVisObj& obj : Objects) {
        if (obj.RegionId != region->Id || obj.Text.empty()) continue;
        const std::string text = rtl::Utf16ToUtf8(obj.Text);
        const int x = region->X + obj.X, y = region->Y + obj.Y;
        const gdi::TSize size = gdi::TextExtent(font, text);
        gdi::CopyRect(Bitmap, gdi::Bounds(x, y, size.cx, size.cy), clut.ColorOf(region->Depth, obj.BackgroundCode));
        gdi::DrawText(Bitmap, Bitmap.ClipRect(), x, y, font, text, clut.ColorOf(region->Depth, obj.ForegroundCode));
      }
      continue;
    }
    // A region that sticks out is skipped whole, which keeps the row writes inside the bitmap: X
    // 100 with width 640 needs 740 columns and is not drawn at 720.
    if (region->X + region->Width > Bitmap.Width() || region->Y + region->Height > Bitmap.Height()) continue;
    const uint8_t background = region->BackgroundCode();
    for (int y = 0; y < region->Height; ++y) {
      const uint8_t* codes = region->Pixels.data() + size_t(y) * size_t(region->Width);
      gdi::Pixel* row = Bitmap.ScanLine(region->Y + y) + region->X;
      // Codes become colours only here, so a changed CLUT recolours pixels painted by an earlier
      // PES.
      for (int x = 0; x < region->Width; ++x)
        if (codes[x] != background) row[x] = clut.ColorOf(region->Depth, codes[x]);
    }
  }
  // The canvas is released before the handler runs.
  Canvas.Unlock();
  DoRender();
}

void TDVBSubDecoder::DoRender() {
  // The handler gets the decoder's own bitmap, which the next rendering overwrites; what it wants
  // to keep it must copy.
  if (OnRender) OnRender(*this, Bitmap, PTS);
}

void TDVBSubDecoder::SetPid(uint16_t pid) {
  std::lock_guard lock(Lock);
  // Selecting the current PID again keeps the picture and renders nothing.
  if (pid == Pid) return;
  Pid = pid;
  Assembly.Follow(pid == NoPid ? TPesAssembler::TPidMatch::None : TPesAssembler::TPidMatch::One, pid);
  RegionList.clear();
  Displayed.clear();
  Objects.clear();
  // With nothing displayed this fills the bitmap with KeyColor and reports it with the last PTS,
  // on the caller's thread.
  Render();
}

uint16_t TDVBSubDecoder::GetPid() {
  std::lock_guard lock(Lock);
  return Pid;
}

std::vector<TRegion> TDVBSubDecoder::Regions() {
  std::lock_guard lock(Lock);
  return RegionList;
}

std::vector<uint8_t> TDVBSubDecoder::DisplayedRegionIds() {
  std::lock_guard lock(Lock);
  return Displayed;
}

std::vector<TClut> TDVBSubDecoder::Cluts() {
  std::lock_guard lock(Lock);
  return ClutList;
}

int TDVBSubDecoder::DisplayWidth() {
  std::lock_guard lock(Lock);
  return DisplayWidth_;
}

int TDVBSubDecoder::DisplayHeight() {
  std::lock_guard lock(Lock);
  return DisplayHeight_;
}

int64_t TDVBSubDecoder::LastPts() {
  std::lock_guard lock(Lock);
  return PTS;
}

}  // namespace dvb
