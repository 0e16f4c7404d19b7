// FLAC; the stream information travels in the format block.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

// The record is built on the first call and lives until the program ends, so RegisterMediaFilters
// can hand its address to the filters. The media type is ignored, because the subtype leaves one
// codec.
const TPacketDecoderInfo& FlacAudioDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x7A1F3C55, 0x0E6B, 0x4A28, {0x91, 0xD4, 0x5B, 0x2C, 0x83, 0x6E, 0x17, 0x44}},
      "FLAC Audio Decoder",
      "FLAC audio decoder",
      dshow::MEDIATYPE_Audio,
      {MEDIASUBTYPE_FLAC},
      dshow::MERIT_NORMAL,
      [](const MediaType&) -> AVCodecID {
        return AV_CODEC_ID_FLAC;
      },
  };
  return info;
}

}  // namespace media
