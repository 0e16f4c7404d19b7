#pragma once
// "H.264 Video Decoder" over FFmpeg's: Annex B byte streams (the DVB Source's
// H.264 types), or length-prefixed access units (AVC1 with the NAL length
// size in MPEG2VIDEOINFO dwFlags and the parameter sets as its sequence
// header).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/media/VideoDecoderFilter.h"

namespace media {

inline constexpr CLSID CLSID_H264VideoDecoder = {0x91F99563, 0xE024, 0x488B, {0xB7, 0xA8, 0x77, 0x81, 0x0E, 0x54, 0xDB, 0x48}};

class TH264VideoDecoder final : public TVideoDecoderFilter {
public:
  TH264VideoDecoder();
  static dshow::TRegFilter Registration();

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;
};

// The decoder configuration record (avcC) for parameter sets that each come
// with a 16-bit big-endian length; nullopt without a sequence parameter set
// or when a length runs past the end.
std::optional<std::vector<uint8_t>> BuildAvcConfig(std::span<const uint8_t> parameterSets, uint32_t nalLengthSize);

}  // namespace media
