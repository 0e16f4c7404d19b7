// Windows Media Video 7 and 8.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

// Both formats are accepted under two subtype spellings, so each spelling of WMV1 has to be tested
// in the lambda. Anything else is taken as WMV2, so a subtype added to the list needs its own case
// there.
const TPacketDecoderInfo& WmvVideoDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x82D353DF, 0x90BD, 0x4382, {0x8B, 0xC2, 0x3F, 0x61, 0x92, 0xB7, 0x6E, 0x34}},
      "WMVideo Decoder DMO",
      "WMV video decoder",
      dshow::MEDIATYPE_Video,
      {MEDIASUBTYPE_WMV1, MEDIASUBTYPE_wmv1, MEDIASUBTYPE_WMV2, MEDIASUBTYPE_wmv2},
      dshow::MERIT_NORMAL,
      [](const MediaType& mt) -> AVCodecID {
        return mt.subtype == MEDIASUBTYPE_WMV1 || mt.subtype == MEDIASUBTYPE_wmv1 ? AV_CODEC_ID_WMV1 : AV_CODEC_ID_WMV2;
      },
  };
  return info;
}

}  // namespace media
