/*
 * Turns the bits of an H.264 sequence parameter set into picture size, shape, rate, profile and
 * level. DecodeH264Sps walks the fields in bitstream order and calls the skip helpers and ReadVui
 * on one shared bit reader. Fields have no lengths, so even an unused one must be read or
 * everything behind it shifts. The parse functions copy a decoded header into their record, and
 * the find functions try them at successive zero bytes.
 */
#include "streamengine/headers/H264Sps.h"

#include "streamengine/headers/BitReader.h"
#include "streamengine/headers/FormatAspect.h"
#include "streamengine/headers/HeaderSearch.h"

namespace streamengine {

namespace {

// Four start code bytes, then the NAL, profile, constraint and level bytes that come before the
// variable-length fields.
constexpr size_t kMinSpsBytes = 8;

// Table E-1: sample aspect ratios of aspect_ratio_idc 1..16.
constexpr int kSampleAspects[16][2] = {{1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                       {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33},
                                       {160, 99}, {4, 3},  {3, 2},   {2, 1}};
constexpr uint32_t kExtendedSar = 255;

// The profiles accepted from 100 up are the ones for which DecodeH264Sps reads the chroma and
// scaling fields, so a new entry must fit that test.
bool KnownProfile(uint32_t profile) {
  switch (profile) {
    case 66: case 77: case 88: case 100: case 110: case 122: case 144: return true;
    default: return false;
  }
}

// Each code is a difference to the previous entry, starting from 8. A result of 0 ends the coded
// part early: a first delta of -8 means one code is read, whatever the size.
void SkipScalingList(TBitReader& r, int size) {
  int next = 8;
  // Modulo 256 in unsigned arithmetic: a corrupt delta may be near the int limits.
  for (int i = 0; i < size && next != 0 && r.ok(); ++i) next = int((uint32_t(next) + uint32_t(r.ReadSe())) & 0xFF);
}

// pic_order_cnt_type and its fields; none of their values is used.
void SkipPicOrderCount(TBitReader& r) {
  const uint32_t type = r.ReadUe();
  if (type == 0) {
    r.ReadUe();
  } else if (type == 1) {
    r.ReadBit();
    r.ReadSe();
    r.ReadSe();
    const uint32_t cycle = r.ReadUe();
    // The count comes from the stream and can be huge, so the loop also ends when the reader
    // fails.
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.ReadSe();
  }
}

// Rounds to nearest by adding half the divisor, and caps at the int32 limit. With scale 500,
// 60000/1001 gives 29970. unitsInTick must not be 0, which ReadVui checks.
int32_t RoundedRate(uint64_t timeScale, uint64_t unitsInTick, uint64_t scale) {
  const uint64_t rate = (timeScale * scale * 2 + unitsInTick) / (2 * unitsInTick);
  return rate > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(rate);
}

// shownWidth x shownHeight: the picture after cropping, whose shape the sample aspect applies to.
void ReadVui(TBitReader& r, TSpsRules rules, TVideoHeader& h, int64_t shownWidth, int64_t shownHeight) {
  if (r.ReadBit()) {  // aspect_ratio_info_present_flag
    const uint32_t idc = r.ReadBits(8);
    const uint32_t known = rules == TSpsRules::FormatInfo ? 16 : 13;
    if (idc >= 1 && idc <= known) {
      // Sample shape times picture size gives the display shape: 12:11 at 720x576 passes 8640 and
      // 6336, which is 15:11.
      SetAspect(h, kSampleAspects[idc - 1][0] * shownWidth, kSampleAspects[idc - 1][1] * shownHeight);
    } else if (idc == kExtendedSar) {
      const int64_t sarWidth = r.ReadBits(16);
      const int64_t sarHeight = r.ReadBits(16);
      SetAspect(h, sarWidth * shownWidth, sarHeight * shownHeight);
    }
  }
  if (r.ReadBit()) r.ReadBit();  // overscan_info_present_flag, overscan_appropriate_flag
  if (r.ReadBit()) {            // video_signal_type_present_flag
    r.ReadBits(4);
    if (r.ReadBit()) r.ReadBits(24);  // colour description
  }
  if (r.ReadBit()) {  // chroma_loc_info_present_flag
    r.ReadUe();
    r.ReadUe();
  }
  if (r.ReadBit()) {  // timing_info_present_flag
    const uint32_t unitsInTick = r.ReadBits(32);
    const uint32_t timeScale = r.ReadBits(32);
    const bool fixedRate = r.ReadBit();
    if (fixedRate && unitsInTick != 0) {
      if (rules == TSpsRules::FormatInfo) {
        h.FrameRate = RoundedRate(timeScale, unitsInTick, 500);
      } else {
        // time_scale counts fields for most streams; halve what must be a field rate.
        h.FrameRate = RoundedRate(timeScale, unitsInTick, 1000);
        // A progressive 50000 becomes 25000, while an interlaced 50000 is within its limit and
        // stays the field rate.
        if (h.FrameRate > (h.Interlaced ? 60000 : 39999)) h.FrameRate /= 2;
      }
    }
  }
}

}  // namespace

std::optional<TVideoHeader> DecodeH264Sps(std::span<const uint8_t> b, TSpsRules rules) {
  if (b.size() < 5 || b[0] != 0 || b[1] != 0 || b[2] != 0 || b[3] != 1) return std::nullopt;
  TBitReader r(b.subspan(4), true);
  const uint32_t nal = r.ReadByte();
  // The top bit must be clear, the two reference bits not both 0 and the unit type 7, so 0x67 and
  // 0x27 pass.
  if ((nal & 0x80) != 0 || (nal & 0x60) == 0 || (nal & 0x1F) != 7) return std::nullopt;
  const uint32_t profile = r.ReadByte();
  const uint32_t constraints = r.ReadByte();
  const uint32_t level = r.ReadByte();
  if (!r.ok() || !KnownProfile(profile) || (constraints & 0x0F) != 0) return std::nullopt;

  TVideoHeader h;
  // These values stand unless cropping or the VUI replaces them; the bit rate is not read from the
  // stream at all.
  h.FrameRate = 25000;
  h.BitRate = rules == TSpsRules::FormatInfo ? 0 : 10000000;
  h.AspectX = h.AspectY = 1;
  h.Profile = int32_t(profile);
  h.Level = int32_t(level);

  r.ReadUe();  // seq_parameter_set_id
  uint32_t chromaFormat = 1;
  bool separatePlanes = false;
  if (profile >= 100) {
    chromaFormat = r.ReadUe();
    if (chromaFormat == 3) separatePlanes = r.ReadBit();
    r.ReadUe();                        // bit_depth_luma_minus8
    r.ReadUe();                        // bit_depth_chroma_minus8
    r.ReadBit();                       // qpprime_y_zero_transform_bypass_flag
    if (r.ReadBit()) {                 // seq_scaling_matrix_present_flag
      for (int i = 0; i < 8; ++i) {
        if (!r.ReadBit()) continue;
        // Refused once a list is actually present; a matrix flag followed by eight clear list
        // flags still passes.
        if (rules == TSpsRules::MpgInfo) return std::nullopt;
        SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  r.ReadUe();  // log2_max_frame_num_minus4
  SkipPicOrderCount(r);
  r.ReadUe();   // max_num_ref_frames
  r.ReadBit();  // gaps_in_frame_num_value_allowed_flag
  // Computed in 64 bits because the coded count may be near the 32-bit limit. 119 gives 1920; for
  // field-coded pictures a height count of 33 gives 544, doubled to 1088.
  const int64_t width = (int64_t(r.ReadUe()) + 1) * 16;
  int64_t height = (int64_t(r.ReadUe()) + 1) * 16;
  const bool frameMbsOnly = r.ReadBit();
  if (!frameMbsOnly) {
    height *= 2;
    r.ReadBit();  // mb_adaptive_frame_field_flag
  }
  if (!r.ok() || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
  h.Width = int32_t(width);
  h.Height = int32_t(height);
  h.Interlaced = !frameMbsOnly;
  r.ReadBit();         // direct_8x8_inference_flag
  // frame_cropping_flag: the size stays uncropped (the coded one, e.g. 1088 lines), but the shape
  // is the shown picture's: 320x180 is coded as 320x192, and 320/192 falls in no aspect class.
  int64_t shownWidth = width, shownHeight = height;
  if (r.ReadBit()) {
    const bool chroma = chromaFormat != 0 && !separatePlanes;
    const int64_t unitX = chroma && chromaFormat != 3 ? 2 : 1;
    // Crop offsets count chroma samples, and line pairs in field-coded streams. Interlaced 4:2:0
    // has a unit of 4, so a bottom offset of 2 takes 1088 lines to 1080.
    const int64_t unitY = (chroma && chromaFormat == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    const int64_t left = r.ReadUe(), right = r.ReadUe(), top = r.ReadUe(), bottom = r.ReadUe();
    const int64_t w = width - unitX * (left + right), ht = height - unitY * (top + bottom);
    if (r.ok() && w > 0 && ht > 0) {  // a crop as large as the picture is ignored
      shownWidth = w;
      shownHeight = ht;
    }
  }
  // Comes before ReadVui so that a sample aspect found there replaces this square-sample shape.
  // Without cropping the aspect stays 1:1 until then.
  if (shownWidth != width || shownHeight != height) SetAspect(h, shownWidth, shownHeight);
  if (r.ReadBit()) ReadVui(r, rules, h, shownWidth, shownHeight);  // vui_parameters_present_flag
  if (!r.ok()) return std::nullopt;
  return h;
}

bool ParseH264Sps(std::span<const uint8_t> buffer, TFormatInfo& info) {
  auto h = DecodeH264Sps(buffer, TSpsRules::FormatInfo);
  if (!h) return false;
  CopyPicture(*h, info);
  info.Profile = h->Profile;
  info.Level = h->Level;
  info.Kind = skH264Video;
  NormalizeAspect(info);
  return true;
}

ptrdiff_t FindH264Sps(std::span<const uint8_t> buffer, TFormatInfo& info) {
  // The record is filled inside the callback; the search ends at the first success, so it is
  // written once at most.
  return FindHeader(buffer, 0x00, kMinSpsBytes, [&](std::span<const uint8_t> at) { return ParseH264Sps(at, info); });
}

bool MpgParseH264Sps(std::span<const uint8_t> buffer, TMpgInfo& info) {
  auto h = DecodeH264Sps(buffer, TSpsRules::MpgInfo);
  if (!h) return false;
  CopyPicture(*h, info);
  info.IsH264 = true;
  return true;
}

ptrdiff_t MpgFindH264Sps(std::span<const uint8_t> buffer, TMpgInfo& info) {
  return FindHeader(buffer, 0x00, kMinSpsBytes, [&](std::span<const uint8_t> at) { return MpgParseH264Sps(at, info); });
}

}  // namespace streamengine
