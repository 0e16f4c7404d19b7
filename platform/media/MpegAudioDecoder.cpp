#include "platform/media/MpegAudioDecoder.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

namespace {

constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = com::FourCCGUID(WAVE_FORMAT_MPEG);
constexpr GUID kMpegAudioInputs[] = {MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Payload,
                            MEDIASUBTYPE_MPEG1Audio, MEDIASUBTYPE_MP3};
constexpr GUID kMpegAudioOutputs[] = {MEDIASUBTYPE_PCM};

}  // namespace

TMpegAudioDecoder::TMpegAudioDecoder() : TAudioDecoderFilter("MPEG audio decoder", CLSID_CMpegAudioCodec) {}

TRegFilter TMpegAudioDecoder::Registration() {
  return DecoderRegistration(CLSID_CMpegAudioCodec, "MPEG Audio Decoder", MEDIATYPE_Audio, kMpegAudioInputs, kMpegAudioOutputs);
}

HRESULT TMpegAudioDecoder::CheckInputType(const MediaType& mt) {
  return CheckAudioInput(mt, kMpegAudioInputs);
}

bool TMpegAudioDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  const auto in = ReadAudioInput(mt);
  if (!in) return false;
  // The layer of the first frames; the decoder follows the frame headers anyway.
  setup.Codec = AV_CODEC_ID_MP2;
  if (mt.subtype == MEDIASUBTYPE_MP3 || in->HeadLayer == ACM_MPEG_LAYER3) setup.Codec = AV_CODEC_ID_MP3;
  if (in->HeadLayer == ACM_MPEG_LAYER1) setup.Codec = AV_CODEC_ID_MP1;
  setup.Parse = true;
  return true;
}

void TMpegAudioDecoder::DeliverFrame(AVFrame& frame) {
  // FFmpeg stamps the first block after a rate change with the old rate and
  // learns the new one while decoding it; the context has it right.
  const AVCodecContext* ctx = Decoder().Context();
  if (ctx && ctx->sample_rate > 0) frame.sample_rate = ctx->sample_rate;
  TAudioDecoderFilter::DeliverFrame(frame);
}

}  // namespace media
