#pragma once
// The decoders for streams a file splitter delivers: each sample is one
// whole coded frame (no parser), the codec's setup comes from the format
// block (extra data after VIDEOINFOHEADER or WAVEFORMATEX, the picture size,
// block size and bit rate). One generic video and one generic audio filter;
// each decoder is a table in its own file.
#include <vector>

#include "platform/media/AudioDecoderFilter.h"
#include "platform/media/VideoDecoderFilter.h"

namespace media {

struct TPacketDecoderInfo {
  CLSID Clsid;
  const char* Name;        // in the filter mapper
  const char* ObjectName;  // of the filter object
  GUID Major;
  std::vector<GUID> Inputs;
  uint32_t Merit;
  // The codec for an accepted type; AV_CODEC_ID_NONE refuses it.
  AVCodecID (*Codec)(const MediaType& mt);
};

class TPacketVideoDecoder final : public TVideoDecoderFilter {
public:
  explicit TPacketVideoDecoder(const TPacketDecoderInfo* info);

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;

private:
  const TPacketDecoderInfo& info_;
};

class TPacketAudioDecoder final : public TAudioDecoderFilter {
public:
  explicit TPacketAudioDecoder(const TPacketDecoderInfo* info);

protected:
  HRESULT CheckInputType(const MediaType& mt) override;
  bool CodecFor(const MediaType& mt, TCodecSetup& setup) override;

private:
  const TPacketDecoderInfo& info_;
};

dshow::TRegFilter PacketDecoderRegistration(const TPacketDecoderInfo& info);

// The decoders, one file each.
const TPacketDecoderInfo& Mpeg4VideoDecoderInfo();
const TPacketDecoderInfo& MsMpeg4VideoDecoderInfo();
const TPacketDecoderInfo& WmvVideoDecoderInfo();
const TPacketDecoderInfo& TheoraVideoDecoderInfo();
const TPacketDecoderInfo& VorbisAudioDecoderInfo();
const TPacketDecoderInfo& WmaAudioDecoderInfo();
const TPacketDecoderInfo& FlacAudioDecoderInfo();
const TPacketDecoderInfo& PcmAudioDecoderInfo();

}  // namespace media
