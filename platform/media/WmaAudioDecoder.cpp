// Windows Media Audio versions 1 and 2; the decoder needs the block size and bit rate of the format block.
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/media/PacketDecoders.h"

namespace media {

const TPacketDecoderInfo& WmaAudioDecoderInfo() {
  static const TPacketDecoderInfo info{
      {0x2EEB4ADF, 0x4578, 0x4D10, {0xBC, 0xA7, 0xBB, 0x95, 0x5F, 0x56, 0x32, 0x0A}},
      "WMAudio Decoder DMO",
      "WMA audio decoder",
      dshow::MEDIATYPE_Audio,
      {MEDIASUBTYPE_MSAUDIO1, MEDIASUBTYPE_WMAUDIO2},
      dshow::MERIT_NORMAL,
      [](const MediaType& mt) -> AVCodecID {
        return mt.subtype == MEDIASUBTYPE_MSAUDIO1 ? AV_CODEC_ID_WMAV1 : AV_CODEC_ID_WMAV2;
      },
  };
  return info;
}

}  // namespace media
