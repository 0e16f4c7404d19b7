/*
 * Builds fixed media types for five stream kinds from constant picture and sound values.
 * PresetMediaType picks a builder by kind; the builders fill a format structure, serialise it and
 * let Typed set the sample fields.
 */
#include "streamengine/headers/MediaTypePresets.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "streamengine/demux/UTSDemuxer.h"

namespace streamengine {
namespace {

using namespace dshow;

MediaType Typed(MediaType mt, bool fixed, uint32_t sampleSize) {
  mt.bFixedSizeSamples = fixed;
  mt.lSampleSize = sampleSize;
  return mt;
}

// The profile argument is stored as both Profile and Level.
MediaType VideoPreset(const GUID& subtype, uint32_t bitRate, uint32_t aspectX, uint32_t aspectY,
                      const BitmapInfoHeader& bmi, uint32_t profile, bool fixed, uint32_t sampleSize) {
  Mpeg2VideoInfo v;
  v.Hdr.BitRate = bitRate;
  v.Hdr.AvgTimePerFrame = 400000;  // 25 frames a second
  v.Hdr.InterlaceFlags = 1;
  v.Hdr.PictAspectRatioX = aspectX;
  v.Hdr.PictAspectRatioY = aspectY;
  v.Hdr.Bmi = bmi;
  v.Profile = v.Level = profile;
  return Typed(MediaType(MEDIATYPE_Video, subtype, FORMAT_MPEG2Video, BuildMpeg2VideoInfo(v)), fixed, sampleSize);
}

MediaType Mpeg2Video() {
  // The image size is 720 x 576 x 3 bytes = 1244160; the H.264 preset follows the same rule with
  // 1920 x 1088.
  return VideoPreset(MEDIASUBTYPE_MPEG2_VIDEO, 4000000, 4, 3, {40, 720, 576, 1, 24, 0, 1244160, 0, 0, 0, 0}, 2, true, 0);
}

MediaType H264Video() {
  const uint32_t h264 = com::MakeFourCC('H', '2', '6', '4');
  return VideoPreset(com::FourCCGUID(h264), 10000000, 16, 9, {40, 1920, 1088, 1, 24, h264, 6266880, 0, 0, 0, 0}, 0,
                     false, 1);
}

MediaType MpegAudio() {
  Mpeg1WaveFormat f;
  // The numbers must agree: 24000 bytes a second is the 192000 bits below, and a 1152-sample frame
  // at 48000 Hz takes 576 bytes.
  f.Wfx = {WAVE_FORMAT_MPEG, 2, 48000, 24000, 576, 0, 22};
  f.HeadLayer = ACM_MPEG_LAYER2;
  f.HeadBitrate = 192000;
  f.HeadMode = ACM_MPEG_STEREO;
  f.HeadModeExt = 1;
  f.HeadEmphasis = 1;
  f.HeadFlags = ACM_MPEG_ID_MPEG1;
  return Typed(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx, BuildMpeg1WaveFormat(f)),
               true, 1);
}

MediaType Ac3() {
  DolbyAc3WaveFormat f;
  // 1536 samples at 48000 Hz and 56000 bytes a second make a 1792-byte frame.
  f.Wfx = {WAVE_FORMAT_DOLBY_AC3, 6, 48000, 56000, 1792, 0, 5};
  f.BigEndian = 1;
  return Typed(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, BuildDolbyAc3WaveFormat(f)),
               true, 1);
}

MediaType AacLatm() {
  // AudioTypeToFormatInfo tells LATM by this subtype, not by the wave tag in the block.
  return Typed(MediaType(MEDIATYPE_Audio, com::FourCCGUID(0x01FF), FORMAT_WaveFormatEx,
                         BuildWaveFormatEx({0x00FF, 2, 48000, 8000, 0, 0, 0})),
               false, 1);
}

}  // namespace

dshow::MediaType PresetMediaType(uint8_t kind) {
  switch (kind) {
    case kindMpeg2: return Mpeg2Video();
    case kindH264: return H264Video();
    case kindMpegAudio: return MpegAudio();
    case kindAc3: return Ac3();
    case kindAac: return AacLatm();
    default: return {};
  }
}

}  // namespace streamengine
