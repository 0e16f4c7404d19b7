/*
 * Turns a decoder table and a media type into a registration and an FFmpeg codec setup. The video
 * and audio filters follow the same path: CheckInputType compares the type with the table's
 * inputs, then does a trial run of CodecFor. CodecFor reads the format block and asks the table's
 * Codec function, which can still refuse.
 */
#include "platform/media/PacketDecoders.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace media {

namespace {

constexpr GUID kPacketVideoOutputs[] = {dshow::MEDIASUBTYPE_NV12, dshow::MEDIASUBTYPE_YUY2, dshow::MEDIASUBTYPE_RGB32};
constexpr GUID kPacketAudioOutputs[] = {dshow::MEDIASUBTYPE_PCM};

}  // namespace

dshow::TRegFilter PacketDecoderRegistration(const TPacketDecoderInfo& info) {
  // A table whose major type is not video is registered with PCM output, so Major must be right.
  if (info.Major == dshow::MEDIATYPE_Video)
    return DecoderRegistration(info.Clsid, info.Name, info.Major, info.Inputs, kPacketVideoOutputs, info.Merit);
  return DecoderRegistration(info.Clsid, info.Name, info.Major, info.Inputs, kPacketAudioOutputs, info.Merit);
}

// info_ refers to the caller's table and copies nothing, so the table must outlive the filter.
TPacketVideoDecoder::TPacketVideoDecoder(const TPacketDecoderInfo* info)
    : TVideoDecoderFilter(info->ObjectName, info->Clsid), info_(*info) {}

HRESULT TPacketVideoDecoder::CheckInputType(const MediaType& mt) {
  if (mt.majortype != dshow::MEDIATYPE_Video || !IsOneOf(mt.subtype, info_.Inputs)) return com::VFW_E_TYPE_NOT_ACCEPTED;
  // The trial setup is thrown away. It makes sure that a type accepted here is also one CodecFor
  // can set up.
  TCodecSetup setup;
  return CodecFor(mt, setup) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

bool TPacketVideoDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  auto in = ReadVideoInput(mt);
  if (!in) return false;
  setup.Codec = info_.Codec(mt);
  if (setup.Codec == AV_CODEC_ID_NONE) return false;
  setup.ExtraData = std::move(in->SequenceHeader);
  setup.Width = in->Width;
  setup.Height = in->Height;
  // Samples already hold whole frames, so no parser has to look for frame boundaries.
  setup.Parse = false;
  return true;
}

TPacketAudioDecoder::TPacketAudioDecoder(const TPacketDecoderInfo* info)
    : TAudioDecoderFilter(info->ObjectName, info->Clsid), info_(*info) {}

HRESULT TPacketAudioDecoder::CheckInputType(const MediaType& mt) {
  const HRESULT hr = CheckAudioInput(mt, info_.Inputs);
  if (com::FAILED(hr)) return hr;
  TCodecSetup setup;
  // A listed subtype can still fail here: 12-bit PCM passes the input list, but the PCM table has
  // no codec for it.
  return CodecFor(mt, setup) ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

bool TPacketAudioDecoder::CodecFor(const MediaType& mt, TCodecSetup& setup) {
  // Tested first, because the code below reads the block as a WAVEFORMATEX. Zero channels or a
  // zero sample rate is refused as well.
  if (mt.formattype != dshow::FORMAT_WaveFormatEx) return false;
  auto in = ReadAudioInput(mt);
  const auto wfx = dshow::ReadWaveFormatEx(mt.Format());
  if (!in || !wfx || !wfx->Channels || !wfx->SamplesPerSec) return false;
  setup.Codec = info_.Codec(mt);
  if (setup.Codec == AV_CODEC_ID_NONE) return false;
  setup.ExtraData = std::move(in->ExtraData);
  setup.SampleRate = int(wfx->SamplesPerSec);
  setup.Channels = wfx->Channels;
  setup.BlockAlign = wfx->BlockAlign;
  setup.BitsPerSample = wfx->BitsPerSample;
  // Widened before multiplying, so a large byte rate can't overflow 32 bits. 16000 bytes per
  // second gives 128000 bits per second.
  setup.BitRate = int64_t(wfx->AvgBytesPerSec) * 8;
  setup.Parse = false;
  return true;
}

}  // namespace media
