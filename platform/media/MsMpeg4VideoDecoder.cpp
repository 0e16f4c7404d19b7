// MS-MPEG-4 version 3 video (DIV3, MP43).
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

// Built once on the first call and kept afterwards, as the filters made from it hold a reference.
const TPacketDecoderInfo& MsMpeg4VideoDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0xCBA9E78B, 0x49A3, 0x49EA, {0x93, 0xD4, 0x6B, 0xCB, 0xA8, 0xC4, 0xDE, 0x07}},
      "Mpeg43 Decoder DMO",
      "MS-MPEG-4 v3 video decoder",
      dshow::MEDIATYPE_Video,
      {MEDIASUBTYPE_DIV3, MEDIASUBTYPE_div3, MEDIASUBTYPE_MP43, MEDIASUBTYPE_mp43},
      dshow::MERIT_NORMAL,
      [](const MediaType&) -> AVCodecID {
        // DIV3 and MP43, in either case, name the same bitstream, so the type needs no look. Other
        // subtypes are refused against the input list beforehand.
        return AV_CODEC_ID_MSMPEG4V3;
      },
  };
  return info;
}

}  // namespace media
