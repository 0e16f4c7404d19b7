// Vorbis audio; the three header packets travel in the format block.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

const TPacketDecoderInfo& VorbisAudioDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x5C7D2E90, 0x3B4A, 0x4F61, {0x8D, 0x12, 0xE4, 0x6F, 0x0B, 0x39, 0xA8, 0x33}},
      "Vorbis Audio Decoder",
      "Vorbis audio decoder",
      dshow::MEDIATYPE_Audio,
      {MEDIASUBTYPE_VORBIS},
      dshow::MERIT_NORMAL,
      [](const MediaType&) -> AVCodecID {
        return AV_CODEC_ID_VORBIS;
      },
  };
  return info;
}

}  // namespace media
