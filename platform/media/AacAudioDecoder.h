#pragma once
// "AAC Audio Decoder": AAC over FFmpeg's decoders, in ADTS or LATM (LOAS)
// framing as the subtype says, or as raw frames with the AudioSpecificConfig
// in the format block.
#include "platform/media/AudioDecoderFilter.h"

namespace media {

inline constexpr CLSID CLSID_AacAudioDecoder = {0x013E462E, 0x0F2E, 0x4C88, {0x93, 0x46, 0xF2, 0x51, 0x3A, 0x9D, 0x35, 0x12}};

class TAacAudioDecoder final : public TAudioDecoderFilter {
public:
  TAacAudioDecoder();
  static dshow::TRegFilter Registration();

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;
};

}  // namespace media
