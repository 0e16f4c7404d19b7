/*
 * Translates between stream format records and DirectShow media types in both directions. Subtype
 * tables give the stream kind. Writing a record starts from the type's existing block, cut or
 * zero-filled to its fixed part, changes the fields the record knows and appends the sequence
 * data. Reading a type works on a copy of the record, which replaces the caller's once the whole
 * block has been accepted.
 */
#include "streamengine/headers/MediaTypes.h"

#include <algorithm>
#include <limits>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/rtl/ByteReader.h"
#include "streamengine/headers/FormatAspect.h"

namespace streamengine {

using com::FourCCGUID;
using com::GUID;
using dshow::AM_MEDIA_TYPE;
using dshow::Bytes;

namespace {

constexpr GUID kH264Subtype1 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kH264Subtype2 = {0xF038FB38, 0x36B4, 0x4CE0, {0xAD, 0x08, 0x8E, 0xA7, 0xCB, 0x60, 0x11, 0x0F}};
constexpr GUID kVc1Subtype1 = {0xD979F77B, 0xDBEA, 0x4BF6, {0x9E, 0x6D, 0x1D, 0x7E, 0x57, 0xFB, 0xAD, 0x53}};
constexpr GUID kVc1Subtype2 = {0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}};
constexpr GUID kAc3Subtype = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
constexpr GUID kAacLatmSubtype = {0xAAC93364, 0xB684, 0x405C, {0xAA, 0xEB, 0xAE, 0xEE, 0x26, 0x10, 0x69, 0x01}};
constexpr GUID kAacSubtype = {0xAACE71A1, 0x8259, 0x4250, {0x85, 0x83, 0x49, 0x61, 0x3A, 0xF3, 0x1C, 0x93}};
constexpr GUID kPcmMultiSubtype = {0x949F97FD, 0x56F6, 0x4527, {0xB4, 0xAE, 0xDD, 0xEB, 0x37, 0x5A, 0xB8, 0x0F}};
// A format block of channels (32 bits), sample rate (32 bits) and bits per sample (8 bits).
constexpr GUID kFormatChannelsRateBits = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};
// Two 32-bit values and one byte: 4 + 4 + 1.
constexpr size_t kChannelsRateBitsSize = 9;

// These tags serve twice: as the wave format tag in the block and, through FourCCGUID, as the
// media subtype.
constexpr uint16_t kTagAacAdts = 0x00FF;
constexpr uint16_t kTagAacLatm = 0x01FF;
constexpr uint16_t kTagMpegAudio = 0x0050;
// Values of AudioId for AAC streams, telling the two framings apart.
constexpr uint8_t kAdts = 1, kLatm = 2;

struct TSubtypeKind {
  GUID subtype;
  uint8_t kind;
};

constexpr TSubtypeKind kVideoSubtypes[] = {
    {dshow::MEDIASUBTYPE_MPEG2_VIDEO, skMpeg2Video},
    {kH264Subtype1, skH264Video},
    {kH264Subtype2, skH264Video},
    {dshow::MEDIASUBTYPE_H264, skH264Video},
    {FourCCGUID(com::MakeFourCC('A', 'V', 'C', '1')), skH264Video},
    {FourCCGUID(com::MakeFourCC('W', 'V', 'C', '1')), skVC1Video},
    {kVc1Subtype1, skVC1Video},
    {kVc1Subtype2, skVC1Video},
};

// The first matching row wins. The kTagMpegAudio row is not final: AudioSubtypeKind looks into the
// format block to tell MP3 from the other layers.
constexpr TSubtypeKind kAudioSubtypes[] = {
    {dshow::MEDIASUBTYPE_MPEG2_AUDIO, skMpegAudio},
    {FourCCGUID(kTagMpegAudio), skMpegAudio},
    {dshow::MEDIASUBTYPE_MP3, skMp3Audio},
    {dshow::MEDIASUBTYPE_DOLBY_AC3, skAc3Audio},
    {kAc3Subtype, skAc3Audio},
    {FourCCGUID(dshow::WAVE_FORMAT_DOLBY_AC3), skAc3Audio},
    {FourCCGUID(kTagAacLatm), skAacAudio},
    {FourCCGUID(kTagAacAdts), skAacAudio},
    {FourCCGUID(com::MakeFourCC('M', 'P', '4', 'A')), skAacAudio},
    {kAacLatmSubtype, skAacAudio},
    {kAacSubtype, skAacAudio},
    {FourCCGUID(0x1602), skAacAudio},
    {FourCCGUID(0x1600), skAacAudio},
    {dshow::MEDIASUBTYPE_DTS, skDtsAudio},
    {FourCCGUID(0x2001), skDtsAudio},
    {dshow::MEDIASUBTYPE_PCM, skPcmAudio},
    {dshow::MEDIASUBTYPE_IEEE_FLOAT, skPcmAudio},
    {dshow::MEDIASUBTYPE_DVD_LPCM_AUDIO, skLpcmAudio},
    {kPcmMultiSubtype, skLpcmAudio2},
};

// AAC subtypes not listed here, such as MP4A, are read back as ADTS.
bool IsLatmSubtype(const GUID& g) {
  return g == FourCCGUID(kTagAacLatm) || g == kAacLatmSubtype || g == FourCCGUID(0x1602);
}

// A null block becomes an empty span, so code behind this needs to check sizes only.
std::span<const uint8_t> FormatOf(const AM_MEDIA_TYPE& mt) {
  return mt.pbFormat ? std::span<const uint8_t>(mt.pbFormat, mt.cbFormat) : std::span<const uint8_t>();
}

// The first `size` bytes of a block, zero-filled where the block is shorter.
Bytes FixedPart(std::span<const uint8_t> block, size_t size) {
  Bytes b(size, 0);
  std::copy_n(block.begin(), std::min(size, block.size()), b.begin());
  return b;
}

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// 100 ns units per frame from frames per second x 1000, and back; 0 stays 0.
constexpr int64_t kTimePerFrameScale = 10'000'000'000;
// Rounds down and saturates: 400000 gives 25000, 333667 gives 29970, and a duration of 1 is held
// at the int32 limit. Zero or negative durations mean no known rate.
int32_t FrameRateOf(int64_t avgTimePerFrame) {
  return avgTimePerFrame > 0 ? Clamp32(kTimePerFrameScale / avgTimePerFrame) : 0;
}

void PutPicture(const TFormatInfo& info, dshow::VideoInfoHeader2& h) {
  h.Source.Right = info.Width;
  h.Source.Bottom = info.Height;
  h.BitRate = uint32_t(info.BitRate);
  // An unknown rate leaves the duration already in the block, and avoids dividing by 0.
  if (info.FrameRate > 0) h.AvgTimePerFrame = kTimePerFrameScale / info.FrameRate;
  h.InterlaceFlags = info.Interlaced ? 1 : 0;  // AMINTERLACE_IsInterlaced
  h.PictAspectRatioX = uint32_t(info.AspectX);
  h.PictAspectRatioY = uint32_t(info.AspectY);
  h.Bmi.Width = info.Width;
  h.Bmi.Height = info.Height;
  // The product is formed in 64 bits and then cut to 32, so large sizes wrap without signed
  // overflow. 1920 x 1088 gives 6266880.
  h.Bmi.SizeImage = uint32_t(uint64_t(int64_t(info.Width) * info.Height) * 3);  // DWORD arithmetic
}

// A layer outside 1..3 keeps the value the block already had.
uint16_t HeadLayer(uint8_t layer, uint16_t keep) {
  static constexpr uint16_t kLayers[] = {dshow::ACM_MPEG_LAYER1, dshow::ACM_MPEG_LAYER2, dshow::ACM_MPEG_LAYER3};
  return layer >= 1 && layer <= 3 ? kLayers[layer - 1] : keep;
}

// The table order is the record's mode numbering, 0 stereo to 3 single channel, and ChannelModeOf
// is its inverse. Change both together. The mask keeps the index inside the table.
uint16_t HeadMode(uint8_t mode) {
  static constexpr uint16_t kModes[] = {dshow::ACM_MPEG_STEREO, dshow::ACM_MPEG_JOINTSTEREO, dshow::ACM_MPEG_DUALCHANNEL,
                                        dshow::ACM_MPEG_SINGLECHANNEL};
  return kModes[mode & 3];
}

uint8_t ChannelModeOf(uint16_t headMode) {
  switch (headMode) {
    case dshow::ACM_MPEG_JOINTSTEREO: return 1;
    case dshow::ACM_MPEG_DUALCHANNEL: return 2;
    case dshow::ACM_MPEG_SINGLECHANNEL: return 3;
    default: return 0;
  }
}

// The block up to the end of its kind's own fields (18, 23 or 40 bytes).
Bytes AudioFixedPart(const TFormatInfo& info, dshow::MediaType& mt) {
  // The length of the result matters to FormatInfoToAudioType, which derives the extra size from
  // it: 40 bytes give 22, 23 give 5 and 18 give 0. A block too short for its kind's structure
  // falls back to the plain 18 bytes, and so does each kind without a case here.
  const std::span<const uint8_t> block = mt.Format();
  switch (info.Kind) {
    case skMpegAudio:
      if (block.size() >= dshow::MPEG1WAVEFORMAT_SIZE) {
        dshow::Mpeg1WaveFormat m = *dshow::ReadMpeg1WaveFormat(block);
        m.HeadLayer = HeadLayer(info.AudioSub, m.HeadLayer);
        // The block holds bits a second, the record bytes: 24000 becomes 192000.
        m.HeadBitrate = uint32_t(info.ByteRate) * 8;
        m.HeadMode = HeadMode(info.AudioMode);
        return dshow::BuildMpeg1WaveFormat(m);
      }
      break;
    case skAc3Audio:
    case skEac3Audio:
    case skTrueHdAudio:
      if (block.size() >= dshow::DOLBYAC3WAVEFORMAT_SIZE) {
        dshow::DolbyAc3WaveFormat a = *dshow::ReadDolbyAc3WaveFormat(block);
        a.Bsid = info.AudioId;
        // Bit 8 of the speaker mask is the low-frequency channel.
        a.Lfeon = (info.ChannelMask & 8) ? 1 : 0;
        return dshow::BuildDolbyAc3WaveFormat(a);
      }
      break;
    default:
      break;
  }
  return FixedPart(block, dshow::WAVEFORMATEX_SIZE);
}

}  // namespace

uint8_t VideoSubtypeKind(const AM_MEDIA_TYPE& mt) {
  for (const TSubtypeKind& s : kVideoSubtypes)
    if (mt.subtype == s.subtype) return s.kind;
  return skVideo;
}

uint8_t AudioSubtypeKind(const AM_MEDIA_TYPE& mt) {
  for (const TSubtypeKind& s : kAudioSubtypes) {
    if (mt.subtype != s.subtype) continue;
    if (s.subtype == FourCCGUID(kTagMpegAudio)) {
      const auto m = dshow::ReadMpeg1WaveFormat(FormatOf(mt));
      // The tag covers several layers, so the layer in the block decides. If no MPEG structure can
      // be read, the table's kind stands.
      if (m && m->HeadLayer == dshow::ACM_MPEG_LAYER3) return skMp3Audio;
    }
    return s.kind;
  }
  return skAudio;
}

int32_t DefaultChannelMask(int32_t channels) {
  // Indexed by channel count; no channels gives the stereo mask, and six give 0x3F, which is 5.1.
  // Counts outside the table give 0.
  static constexpr int32_t kMasks[8] = {3, 4, 3, 7, 0x33, 0x37, 0x3F, 0xF7};
  return channels >= 0 && channels < 8 ? kMasks[channels] : 0;
}

bool FormatInfoToVideoType(const TFormatInfo& info, dshow::MediaType& mt) {
  if (mt.pbFormat == nullptr || info.Width <= 0 || !IsVideoKind(info.Kind)) return false;
  const std::span<const uint8_t> block = mt.Format();
  if (mt.formattype == dshow::FORMAT_MPEG2Video) {
    // The part has the full header size even if the block was shorter, which is what allows the
    // read result below to be dereferenced unchecked.
    Bytes fixed = FixedPart(block, dshow::MPEG2VIDEOINFO_HEADER_OFFSET);
    // This is the length field of the sequence header. The bytes it counted are not in the fixed
    // part, so the old length must not reach the reader; the record's own data is attached below.
    std::fill_n(fixed.begin() + dshow::VIDEOINFOHEADER2_SIZE + 4, 4, 0);  // the old sequence header goes
    dshow::Mpeg2VideoInfo v = *dshow::ReadMpeg2VideoInfo(fixed);
    PutPicture(info, v.Hdr);
    v.Profile = uint32_t(info.Profile);
    v.Level = uint32_t(info.Level);
    v.SequenceHeader = info.SequenceData;
    return mt.SetFormat(dshow::BuildMpeg2VideoInfo(v));
  }
  if (mt.formattype != dshow::FORMAT_VideoInfo2) return false;
  dshow::VideoInfoHeader2 v = *dshow::ReadVideoInfoHeader2(FixedPart(block, dshow::VIDEOINFOHEADER2_SIZE));
  PutPicture(info, v);
  // This layout has no length field for the sequence data. It follows the bitmap header, whose
  // size has to include it: 40 plus the data length.
  v.Bmi.Size = uint32_t(dshow::BITMAPINFOHEADER_SIZE + info.SequenceData.size());
  Bytes out = dshow::BuildVideoInfoHeader2(v);
  out.insert(out.end(), info.SequenceData.begin(), info.SequenceData.end());
  return mt.SetFormat(out);
}

bool FormatInfoToAudioType(const TFormatInfo& info, dshow::MediaType& mt) {
  if (mt.pbFormat == nullptr || info.Channels == 0 || info.SampleRate == 0 || !IsAudioKind(info.Kind)) return false;
  // At least 18 bytes long in every case, so the wave header read from it is there.
  Bytes fixed = AudioFixedPart(info, mt);
  dshow::WaveFormatEx w = *dshow::ReadWaveFormatEx(fixed);
  if (info.Kind == skAacAudio && (info.AudioId == kAdts || info.AudioId == kLatm)) {
    w.FormatTag = info.AudioId == kAdts ? kTagAacAdts : kTagAacLatm;
    // Subtype and tag change together, since reading back decides the framing by subtype. Any
    // other AudioId leaves both alone.
    mt.subtype = FourCCGUID(w.FormatTag);
  }
  if (info.Kind == skPcmAudio || info.Kind == skLpcmAudio || info.Kind == skLpcmAudio2) {
    w.BitsPerSample = info.AudioId;
    const uint16_t tag = info.WaveFormatTag();
    if (info.Kind == skPcmAudio && tag != 0) {
      w.FormatTag = tag;
      // In subtypes made from a wave tag the tag sits in Data1, so replacing that part switches,
      // for example, PCM to float. An extensible tag says nothing about the sample type, so the
      // subtype stays.
      if (tag != dshow::WAVE_FORMAT_EXTENSIBLE) mt.subtype.Data1 = tag;
    }
  }
  w.SamplesPerSec = uint32_t(info.SampleRate);
  w.Channels = uint16_t(info.Channels);
  w.AvgBytesPerSec = uint32_t(info.ByteRate);
  w.BlockAlign = uint16_t(info.FrameSize);
  // Counts what follows the 18-byte wave header: the rest of the fixed part plus the sequence
  // data. An MPEG block without data has 22, a plain block with 2 bytes of data has 2.
  w.ExtraSize = uint16_t(fixed.size() - dshow::WAVEFORMATEX_SIZE + info.SequenceData.size());
  Bytes out = dshow::BuildWaveFormatEx(w, std::span(fixed).subspan(dshow::WAVEFORMATEX_SIZE));
  out.insert(out.end(), info.SequenceData.begin(), info.SequenceData.end());
  return mt.SetFormat(out);
}

bool VideoTypeToFormatInfo(const AM_MEDIA_TYPE& mt, TFormatInfo& info) {
  if (mt.pbFormat == nullptr) return false;
  TFormatInfo f = info;
  if (!IsVideoKind(f.Kind)) f.Kind = VideoSubtypeKind(mt);
  const std::span<const uint8_t> block = FormatOf(mt);
  if (mt.formattype == dshow::FORMAT_VideoInfo2 || mt.formattype == dshow::FORMAT_MPEG2Video) {
    // An MPEG-2 block begins with the same header, so one reader serves both types. Profile, level
    // and sequence data are not read back.
    const auto v = dshow::ReadVideoInfoHeader2(block);
    if (!v) return false;
    f.Width = v->Bmi.Width;
    f.Height = v->Bmi.Height;
    f.AspectX = int32_t(v->PictAspectRatioX);
    f.AspectY = int32_t(v->PictAspectRatioY);
    f.FrameRate = FrameRateOf(v->AvgTimePerFrame);
    NormalizeAspect(f);
  } else if (mt.formattype == dshow::FORMAT_VideoInfo || mt.formattype == dshow::FORMAT_MPEGVideo) {
    const auto v = dshow::ReadVideoInfoHeader(block);
    if (!v) return false;
    f.Width = v->Bmi.Width;
    f.Height = v->Bmi.Height;
    // This older header has no aspect fields, so the record's aspect stays as it was.
    f.FrameRate = FrameRateOf(v->AvgTimePerFrame);
  } else {
    return false;
  }
  info = std::move(f);
  return true;
}

bool AudioTypeToFormatInfo(const AM_MEDIA_TYPE& mt, TFormatInfo& info) {
  if (mt.pbFormat == nullptr) return false;
  TFormatInfo f = info;
  if (!IsAudioKind(f.Kind)) f.Kind = AudioSubtypeKind(mt);
  const std::span<const uint8_t> block = FormatOf(mt);
  if (mt.formattype == dshow::FORMAT_WaveFormatEx) {
    const auto w = dshow::ReadWaveFormatEx(block);
    if (!w) return false;
    f.ByteRate = Clamp32(w->AvgBytesPerSec);
    f.SampleRate = Clamp32(w->SamplesPerSec);
    f.FrameSize = w->BlockAlign;
    f.Channels = w->Channels;
    switch (f.Kind) {
      case skMpegAudio:
      case skMp3Audio: {
        // An extra size of 22 marks the full MPEG structure. Otherwise the mode is guessed from
        // the channel count: one channel is mode 3, anything else 0.
        const auto m = w->ExtraSize == 22 ? dshow::ReadMpeg1WaveFormat(block) : std::nullopt;
        f.AudioMode = m ? ChannelModeOf(m->HeadMode) : f.Channels == 1 ? 3 : 0;
        break;
      }
      case skAc3Audio:
        f.Surround = 0;
        f.AudioMode = 255;
        break;
      case skAacAudio:
        f.AudioId = IsLatmSubtype(mt.subtype) ? kLatm : kAdts;
        f.AudioSub = 255;
        break;
      case skPcmAudio: {
        f.SetWaveFormatTag(w->FormatTag);
        f.AudioId = uint8_t(w->BitsPerSample);
        const std::span<const uint8_t> extra = dshow::WaveFormatExtra(block);
        // Kept so that FormatInfoToAudioType can write the extra bytes back behind the wave
        // header.
        f.SequenceData.assign(extra.begin(), extra.end());
        if (w->FormatTag == dshow::WAVE_FORMAT_EXTENSIBLE && w->ExtraSize >= 22) {
          if (const auto x = dshow::ReadWaveFormatExtensible(block)) f.ChannelMask = int32_t(x->ChannelMask);
        }
        break;
      }
      default:
        break;
    }
  } else if (mt.formattype == kFormatChannelsRateBits) {
    if (block.size() < kChannelsRateBitsSize) return false;
    rtl::ByteReader r(block);
    f.Channels = r.i32le();
    f.SampleRate = r.i32le();
    f.AudioId = r.u8();
    // The block carries neither value, so numbers from an earlier format are cleared.
    f.ByteRate = 0;
    f.FrameSize = 0;
  } else {
    return false;
  }
  if (f.Channels >= 0 && f.Channels <= 7) f.ChannelMask = DefaultChannelMask(f.Channels);
  info = std::move(f);
  return true;
}

}  // namespace streamengine
