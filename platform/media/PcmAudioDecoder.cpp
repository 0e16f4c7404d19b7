// PCM of other sample sizes and float, converted to the 16-bit PCM the renderers take.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

// The subtype only tells integer from float, so the codec choice also needs the sample size from
// the format block. MERIT_UNLIKELY ranks below MERIT_NORMAL, so automatic graph building tries
// normal filters first.
const TPacketDecoderInfo& PcmAudioDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x4D0E8B26, 0x7C35, 0x4B19, {0xA6, 0x4F, 0x2D, 0x91, 0xE0, 0x5B, 0x3C, 0x55}},
      "PCM Audio Converter",
      "PCM audio converter",
      dshow::MEDIATYPE_Audio,
      {dshow::MEDIASUBTYPE_PCM, dshow::MEDIASUBTYPE_IEEE_FLOAT},
      dshow::MERIT_UNLIKELY,
      [](const MediaType& mt) -> AVCodecID {
        const auto wfx = dshow::ReadWaveFormatEx(mt.Format());
        // Without a readable wave format the sample size is unknown, and AV_CODEC_ID_NONE makes
        // the filter refuse the type.
        if (!wfx) return AV_CODEC_ID_NONE;
        if (mt.subtype == dshow::MEDIASUBTYPE_IEEE_FLOAT)
          return wfx->BitsPerSample == 64 ? AV_CODEC_ID_PCM_F64LE : wfx->BitsPerSample == 32 ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_NONE;
        switch (wfx->BitsPerSample) {
          // By WAVE convention 8-bit samples are unsigned and wider ones signed little-endian.
          // Other sizes, such as 20, are refused.
          case 8: return AV_CODEC_ID_PCM_U8;
          case 16: return AV_CODEC_ID_PCM_S16LE;
          case 24: return AV_CODEC_ID_PCM_S24LE;
          case 32: return AV_CODEC_ID_PCM_S32LE;
          default: return AV_CODEC_ID_NONE;
        }
      },
  };
  return info;
}

}  // namespace media
