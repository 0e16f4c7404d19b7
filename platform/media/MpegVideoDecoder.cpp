/*
 * Sets up FFmpeg's MPEG-1 or MPEG-2 video decoder from a connection's media type. The flag given
 * to the constructor fixes the name, class id, accepted subtypes and codec for the object's life.
 * CheckInputType and CodecFor both rely on ReadVideoInput, so a format block that can't be read is
 * refused at connection and at codec setup alike.
 */
#include "platform/media/MpegVideoDecoder.h"

#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

namespace {

constexpr GUID kMpeg1Inputs[] = {MEDIASUBTYPE_MPEG1Payload, MEDIASUBTYPE_MPEG1Video};
constexpr GUID kMpeg2Inputs[] = {MEDIASUBTYPE_MPEG2_VIDEO};
constexpr GUID kMpegVideoOutputs[] = {MEDIASUBTYPE_NV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32};

std::span<const GUID> InputsOf(bool mpeg2) {
  if (mpeg2) return kMpeg2Inputs;
  return kMpeg1Inputs;
}

}  // namespace

// The base class is built before mpeg2_, so its arguments use the parameter and not the member.
TMpegVideoDecoder::TMpegVideoDecoder(bool mpeg2)
    : TVideoDecoderFilter(mpeg2 ? "MPEG-2 video decoder" : "MPEG video decoder",
                          mpeg2 ? CLSID_Mpeg2VideoDecoder : CLSID_CMpegVideoCodec),
      mpeg2_(mpeg2) {}

TRegFilter TMpegVideoDecoder::Registration(bool mpeg2) {
  if (mpeg2) return DecoderRegistration(CLSID_Mpeg2VideoDecoder, "MPEG-2 Video Decoder", MEDIATYPE_Video, kMpeg2Inputs, kMpegVideoOutputs);
  return DecoderRegistration(CLSID_CMpegVideoCodec, "MPEG Video Decoder", MEDIATYPE_Video, kMpeg1Inputs, kMpegVideoOutputs);
}

HRESULT TMpegVideoDecoder::CheckInputType(const MediaType& mt) {
  // The major type must be tested too, since the MPEG audio decoder also lists MPEG1Payload.
  if (mt.majortype != MEDIATYPE_Video || !IsOneOf(mt.subtype, InputsOf(mpeg2_))) return com::VFW_E_TYPE_NOT_ACCEPTED;
  return ReadVideoInput(mt) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

bool TMpegVideoDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  auto in = ReadVideoInput(mt);
  if (!in) return false;
  setup.Codec = mpeg2_ ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
  setup.ExtraData = std::move(in->SequenceHeader);
  setup.Parse = true;
  return true;
}

}  // namespace media
