#pragma once
// "AC-3 Audio Decoder": AC-3 and E-AC-3 over FFmpeg's decoders.
#include "platform/media/AudioDecoderFilter.h"

namespace media {

inline constexpr CLSID CLSID_Ac3AudioDecoder = {0xC595A360, 0xD254, 0x4345, {0xB0, 0x09, 0x0F, 0xD8, 0xB9, 0x21, 0x1D, 0xDC}};

class TAc3AudioDecoder final : public TAudioDecoderFilter {
public:
  TAc3AudioDecoder();
  static dshow::TRegFilter Registration();

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;
};

}  // namespace media
