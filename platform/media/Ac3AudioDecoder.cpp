/*
 * Accepts AC-3 and E-AC-3 media types and picks the FFmpeg decoder by subtype. One table serves
 * both registration and the input check, so the two cannot drift apart.
 */
#include "platform/media/Ac3AudioDecoder.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace media {

using namespace dshow;

namespace {

constexpr GUID MEDIASUBTYPE_DOLBY_DDPLUS = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
constexpr GUID kAc3Inputs[] = {MEDIASUBTYPE_DOLBY_AC3, com::FourCCGUID(WAVE_FORMAT_DOLBY_AC3), MEDIASUBTYPE_DOLBY_DDPLUS};
constexpr GUID kAc3Outputs[] = {MEDIASUBTYPE_PCM};

}  // namespace

TAc3AudioDecoder::TAc3AudioDecoder() : TAudioDecoderFilter("AC-3 audio decoder", CLSID_Ac3AudioDecoder) {}

TRegFilter TAc3AudioDecoder::Registration() {
  return DecoderRegistration(CLSID_Ac3AudioDecoder, "AC-3 Audio Decoder", MEDIATYPE_Audio, kAc3Inputs, kAc3Outputs);
}

HRESULT TAc3AudioDecoder::CheckInputType(const MediaType& mt) {
  return CheckAudioInput(mt, kAc3Inputs);
}

bool TAc3AudioDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  // Only tests that the format block can be read. Its contents are not used, and the setup gets no
  // extra data.
  if (!ReadAudioInput(mt)) return false;
  // FFmpeg's E-AC-3 decoder reads plain AC-3 frames as well.
  setup.Codec = mt.subtype == MEDIASUBTYPE_DOLBY_DDPLUS ? AV_CODEC_ID_EAC3 : AV_CODEC_ID_AC3;
  // Parsing is on for both codecs, whatever the format block says.
  setup.Parse = true;
  return true;
}

}  // namespace media
