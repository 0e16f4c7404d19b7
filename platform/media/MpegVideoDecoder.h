#pragma once
// The MPEG-1 and MPEG-2 video decoders over FFmpeg's. One class, registered
// twice as the system has them: "MPEG Video Decoder" for MPEG-1 and
// "MPEG-2 Video Decoder" for what the DVB Source offers (MPEG2VIDEOINFO with
// the sequence header).
#include "platform/media/VideoDecoderFilter.h"

namespace media {

inline constexpr CLSID CLSID_CMpegVideoCodec = {0xFEB50740, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
inline constexpr CLSID CLSID_Mpeg2VideoDecoder = {0xB497F1BD, 0x1AC5, 0x48A8, {0x9B, 0x58, 0x99, 0x8F, 0xAC, 0xE2, 0xC6, 0x40}};

class TMpegVideoDecoder final : public TVideoDecoderFilter {
public:
  explicit TMpegVideoDecoder(bool mpeg2);
  static dshow::TRegFilter Registration(bool mpeg2);

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;

private:
  const bool mpeg2_;
};

}  // namespace media
