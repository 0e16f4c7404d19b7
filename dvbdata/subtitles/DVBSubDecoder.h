#pragma once
// DVB subtitles (EN 300 743): PES packets collected from the TS packets of one
// PID, their page, region, CLUT, object and display-definition segments
// decoded, and each display set painted into a 32-bit bitmap that goes to the
// owner through OnRender. The owner (the subtitle overlay) feeds packets on the
// feeder thread and selects the PID from the user-interface thread; one lock
// serialises both.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dvbdata/stream/PesAssembler.h"
#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Canvas.h"

namespace dvb {

// A colour as the bitmap stores it (gdi::Pixel: 0xAARRGGBB, alpha 255 opaque).
using TSubColor = gdi::Pixel;

struct TRegion {
  int32_t X = 0, Y = 0;  // from the page composition
  int32_t Id = 0;
  uint8_t Code8 = 0, Code4 = 0, Code2 = 0;  // region_n-bit_pixel_code
  uint8_t ClutId = 0;
  uint8_t Depth = 1;  // 0 = 2 bits, 1 = 4 bits, 2 = 8 bits
  int32_t Width = 0, Height = 0;
  bool HasText = false;
  std::vector<uint8_t> Pixels;  // Height rows of Width pixel codes

  uint8_t BackgroundCode() const { return Depth == 0 ? Code2 : Depth == 1 ? Code4 : Code8; }
  uint8_t CodeMask() const { return Depth == 0 ? 0x03 : Depth == 1 ? 0x0F : 0xFF; }
};

struct TClut {
  uint8_t Id = 0;
  std::array<TSubColor, 4> Colors2{};
  std::array<TSubColor, 16> Colors4{};
  std::array<TSubColor, 256> Colors8{};

  // The table of a region depth (0, 1, 2), entry masked to its size.
  TSubColor ColorOf(uint8_t depth, uint8_t code) const {
    return depth == 0 ? Colors2[code & 3] : depth == 1 ? Colors4[code & 15] : Colors8[code];
  }
};

struct TVisObj {
  int32_t X = 0, Y = 0;  // inside the region
  int32_t Id = 0;
  int32_t RegionId = 0;
  uint8_t ForegroundCode = 0, BackgroundCode = 0;
  std::u16string Text;
};

class TDVBSubDecoder;
using TSubtitleRenderEvent = std::function<void(TDVBSubDecoder& sender, const gdi::Bitmap& bitmap, int64_t pts)>;

class TDVBSubDecoder : private IPesSink {
public:
  static constexpr uint16_t NoPid = 8191;
  static constexpr int64_t NoPts = INT64_MIN;  // 0x8000000000000000
  // The largest PES a bounded PES_packet_length can declare, plus one packet of
  // slack; a unit start needs the 00 of a start code, and a repeated or lost
  // packet is noticed.
  static constexpr TPesRules PesRules{.MaxAdaptation = 178, .WatchContinuity = true, .StartNeedsZeroByte = true,
                                      .Capacity = 65535 + 6 + 188, .OverflowAbandons = true,
                                      .MinBoundedLength = 1};
  static constexpr int DefaultDisplayWidth = 720, DefaultDisplayHeight = 576;
  // Display definitions beyond this are refused.
  static constexpr int MaxDisplaySide = 4096;
  // All regions together may hold at most this many display areas of pixels.
  static constexpr int RegionAreaPerDisplay = 4;
  static constexpr const char* TextFontName = "Tahoma";
  static constexpr int TextFontHeight = 21;

  TDVBSubDecoder();
  virtual ~TDVBSubDecoder() = default;
  TDVBSubDecoder(const TDVBSubDecoder&) = delete;
  TDVBSubDecoder& operator=(const TDVBSubDecoder&) = delete;

  // Called after every rendering, on the thread that caused it, under the decoder lock.
  TSubtitleRenderEvent OnRender;
  // Where nothing is drawn; the owner sets RGB 16,16,16.
  gdi::TColor KeyColor = 0xFF00FF;

  // One 188-byte TS packet (shorter spans are ignored). Feeder thread.
  void ProcessPacket(std::span<const uint8_t> packet);
  // A new PID frees every region and renders an empty display at once.
  void SetPid(uint16_t pid);
  uint16_t GetPid();

  // One whole PES packet, as ProcessPacket decodes it.
  void DecodePes(std::span<const uint8_t> pes);

  // Snapshots for the owner and for tests (taken under the lock).
  std::vector<TRegion> Regions();
  std::vector<uint8_t> DisplayedRegionIds();
  std::vector<TClut> Cluts();
  int DisplayWidth();
  int DisplayHeight();
  int64_t LastPts();

protected:
  virtual void DoRender();

private:
  void OnPes(std::span<const uint8_t> pes) override { DecodePesLocked(pes); }
  void Reset();
  void DecodePesLocked(std::span<const uint8_t> pes);
  void PageComposition(std::span<const uint8_t> seg);
  void RegionComposition(std::span<const uint8_t> seg);
  void ClutDefinition(std::span<const uint8_t> seg);
  void ObjectData(std::span<const uint8_t> seg);
  void DisplayDefinition(std::span<const uint8_t> seg);
  void Render();

  TRegion* FindRegion(int32_t id);
  TClut& ClutFor(uint8_t id);
  size_t RegionArea(const TRegion* except) const;

  std::recursive_mutex Lock;
  TPesAssembler Assembly{PesRules};
  int64_t PTS = NoPts;
  std::vector<TRegion> RegionList;
  std::vector<uint8_t> Displayed;  // region ids of the current page composition, in its order
  std::vector<TVisObj> Objects;
  std::vector<TClut> ClutList;
  gdi::Bitmap Bitmap;
  gdi::TCanvas Canvas{Bitmap};
  uint16_t Pid = NoPid;
  int DisplayWidth_ = DefaultDisplayWidth, DisplayHeight_ = DefaultDisplayHeight;
  TClut DefaultClut;
};

// The default CLUTs every new CLUT starts from.
TClut DefaultSubtitleClut();
// A CLUT entry from Y, Cr, Cb, T: Y = 0 is fully transparent (0); channels are clamped.
TSubColor YCrCbToColor(uint8_t y, uint8_t cr, uint8_t cb, uint8_t t);

}  // namespace dvb
