// MPEG-4 part 2 video under the XviD and DivX FOURCCs.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

// The table is a function-local static: built on the first call, even with several threads
// calling, and the same object afterwards. Packet filters keep a reference to it, so it must not
// become a temporary.
const TPacketDecoderInfo& Mpeg4VideoDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x6B6F1E3A, 0x2C1D, 0x4E8B, {0xA0, 0x5F, 0x31, 0x9D, 0x7C, 0x20, 0x4B, 0x11}},
      "MPEG-4 Video Decoder",
      "MPEG-4 video decoder",
      dshow::MEDIATYPE_Video,
      {MEDIASUBTYPE_XVID, MEDIASUBTYPE_xvid, MEDIASUBTYPE_DIVX, MEDIASUBTYPE_divx, MEDIASUBTYPE_DX50, MEDIASUBTYPE_dx50, MEDIASUBTYPE_FMP4, MEDIASUBTYPE_MP4V, MEDIASUBTYPE_mp4v},
      dshow::MERIT_NORMAL,
      [](const MediaType&) -> AVCodecID {
        // The type is ignored because the listed FOURCCs all name one codec.
        return AV_CODEC_ID_MPEG4;
      },
  };
  return info;
}

}  // namespace media
