// Theora video; the three header packets travel in the format block.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

const TPacketDecoderInfo& TheoraVideoDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x2E8A4B71, 0x5F0C, 0x4D92, {0xB3, 0x6E, 0x08, 0xC1, 0x4A, 0x7D, 0x95, 0x22}},
      "Theora Video Decoder",
      "Theora video decoder",
      dshow::MEDIATYPE_Video,
      {MEDIASUBTYPE_THEORA, MEDIASUBTYPE_theora},
      dshow::MERIT_NORMAL,
      [](const MediaType&) -> AVCodecID {
        return AV_CODEC_ID_THEORA;
      },
  };
  return info;
}

}  // namespace media
