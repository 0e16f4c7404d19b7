#pragma once
// "MPEG Audio Decoder": MPEG-1/2 audio layers I to III over FFmpeg's decoder,
// for the MPEG audio types the DVB Source offers and MP3.
#include "platform/media/AudioDecoderFilter.h"

namespace media {

inline constexpr CLSID CLSID_CMpegAudioCodec = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};

class TMpegAudioDecoder final : public TAudioDecoderFilter {
public:
  TMpegAudioDecoder();
  static dshow::TRegFilter Registration();

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;
  void DeliverFrame(AVFrame& frame) override;
};

}  // namespace media
