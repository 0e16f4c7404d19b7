/*
 * Turns the codec parameters of a libavformat stream into a DirectShow media type.
 * SplitterMediaType looks the codec id up in a constant table, whose row gives the subtype and the
 * kind of format block, and then fills that block through the helpers above it. Video headers take
 * size, frame time and aspect from the stream; audio headers take rates and alignment from the
 * codec parameters. Extra data goes behind or inside the block, repacked only for H.264 in avcC
 * form. Nothing is kept between calls, and a stream that finds no row or does not fit gives
 * nullopt.
 */
#include "platform/media/SplitterTypes.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/MediaSubtypes.h"
#include "platform/rtl/ByteReader.h"

namespace media {

namespace {

// Selects the case in SplitterMediaType that builds the format block, and with it the place where
// the extra data goes.
enum class TBlock {
  VideoInfo,   // VIDEOINFOHEADER, the extra data after it
  Mpeg1Video,  // MPEG1VIDEOINFO with the sequence header
  Mpeg2Video,  // MPEG2VIDEOINFO with the sequence header
  Avc,         // MPEG2VIDEOINFO: AVC1 with its parameter sets, or H264 Annex B
  Wave,        // WAVEFORMATEX, the extra data after it
  MpegAudio,   // MPEG1WAVEFORMAT
};

// Subtype is a default for MPEG-4 part 2 and MS MPEG-4 v3, where Mpeg4Subtype may put the file's
// own tag in its place; for H.264, AvcType chooses between H264 and AVC1 itself.
struct TCodecType {
  AVCodecID Codec;
  com::GUID Subtype;
  TBlock Block;
  uint16_t WaveTag;  // for TBlock::Wave
};

// Searched from the top by codec id, first match wins, so a second row for the same id would not
// be reached. Rows may share a subtype: the four integer PCM codecs all give MEDIASUBTYPE_PCM and
// are told apart by the BitsPerSample that WaveOfStream works out.
const TCodecType kCodecTypes[] = {
    {AV_CODEC_ID_MPEG1VIDEO, dshow::MEDIASUBTYPE_MPEG1Payload, TBlock::Mpeg1Video, 0},
    {AV_CODEC_ID_MPEG2VIDEO, dshow::MEDIASUBTYPE_MPEG2_VIDEO, TBlock::Mpeg2Video, 0},
    {AV_CODEC_ID_H264, dshow::MEDIASUBTYPE_H264, TBlock::Avc, 0},
    {AV_CODEC_ID_MPEG4, MEDIASUBTYPE_XVID, TBlock::VideoInfo, 0},
    {AV_CODEC_ID_MSMPEG4V3, MEDIASUBTYPE_DIV3, TBlock::VideoInfo, 0},
    {AV_CODEC_ID_WMV1, MEDIASUBTYPE_WMV1, TBlock::VideoInfo, 0},
    {AV_CODEC_ID_WMV2, MEDIASUBTYPE_WMV2, TBlock::VideoInfo, 0},
    {AV_CODEC_ID_THEORA, MEDIASUBTYPE_THEORA, TBlock::VideoInfo, 0},
    {AV_CODEC_ID_MP1, com::FourCCGUID(dshow::WAVE_FORMAT_MPEG), TBlock::MpegAudio, dshow::WAVE_FORMAT_MPEG},
    {AV_CODEC_ID_MP2, com::FourCCGUID(dshow::WAVE_FORMAT_MPEG), TBlock::MpegAudio, dshow::WAVE_FORMAT_MPEG},
    {AV_CODEC_ID_MP3, dshow::MEDIASUBTYPE_MP3, TBlock::Wave, dshow::WAVE_FORMAT_MPEGLAYER3},
    {AV_CODEC_ID_AC3, dshow::MEDIASUBTYPE_DOLBY_AC3, TBlock::Wave, dshow::WAVE_FORMAT_DOLBY_AC3},
    {AV_CODEC_ID_AAC, MEDIASUBTYPE_RAW_AAC1, TBlock::Wave, WAVE_FORMAT_AAC},
    {AV_CODEC_ID_VORBIS, MEDIASUBTYPE_VORBIS, TBlock::Wave, WAVE_FORMAT_VORBIS},
    {AV_CODEC_ID_WMAV1, MEDIASUBTYPE_MSAUDIO1, TBlock::Wave, WAVE_FORMAT_WMAUDIO1},
    {AV_CODEC_ID_WMAV2, MEDIASUBTYPE_WMAUDIO2, TBlock::Wave, WAVE_FORMAT_WMAUDIO2},
    {AV_CODEC_ID_FLAC, MEDIASUBTYPE_FLAC, TBlock::Wave, WAVE_FORMAT_FLAC},
    {AV_CODEC_ID_PCM_S16LE, dshow::MEDIASUBTYPE_PCM, TBlock::Wave, dshow::WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_U8, dshow::MEDIASUBTYPE_PCM, TBlock::Wave, dshow::WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_S24LE, dshow::MEDIASUBTYPE_PCM, TBlock::Wave, dshow::WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_S32LE, dshow::MEDIASUBTYPE_PCM, TBlock::Wave, dshow::WAVE_FORMAT_PCM},
    {AV_CODEC_ID_PCM_F32LE, dshow::MEDIASUBTYPE_IEEE_FLOAT, TBlock::Wave, dshow::WAVE_FORMAT_IEEE_FLOAT},
};

// MPEG-4 part 2 keeps the FOURCC the file gives when a decoder knows it.
const com::GUID kMpeg4Tags[] = {MEDIASUBTYPE_XVID, MEDIASUBTYPE_xvid, MEDIASUBTYPE_DIVX, MEDIASUBTYPE_divx,
                                MEDIASUBTYPE_DX50, MEDIASUBTYPE_dx50, MEDIASUBTYPE_FMP4, MEDIASUBTYPE_MP4V,
                                MEDIASUBTYPE_mp4v};
// Upper and lower case spellings are separate entries because the tag is compared as a whole GUID,
// without folding case.
const com::GUID kMsMpeg4Tags[] = {MEDIASUBTYPE_DIV3, MEDIASUBTYPE_div3, MEDIASUBTYPE_MP43, MEDIASUBTYPE_mp43};

// The span points into the stream's own parameters and holds only as long as they do. Missing data
// and a size of zero or less both come back as an empty span, so callers need no null check.
std::span<const uint8_t> CodecExtraData(const AVCodecParameters& p) {
  if (!p.extradata || p.extradata_size <= 0) return {};
  return {p.extradata, size_t(p.extradata_size)};
}

// Frame duration in 100 ns units. The average rate is preferred and r_frame_rate is the fallback;
// 0 means that neither is usable. At 25/1 the result is 10000000 * 1 / 25 = 400000, at 30000/1001
// it rounds to 333667.
dshow::REFERENCE_TIME FrameTime(const AVStream& s) {
  AVRational rate = s.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = s.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  return av_rescale(dshow::UNITS, rate.den, rate.num);
}

// Display aspect is the picture size times the sample aspect, reduced. For 720x576 with samples of
// 16:15 that is 11520:8640, and dividing by 2880 gives 4:3. The stream's sample aspect goes before
// the codec's, and square samples stand in when neither is valid.
void PictureAspect(const AVStream& s, uint32_t& x, uint32_t& y) {
  const AVCodecParameters& p = *s.codecpar;
  AVRational sar = s.sample_aspect_ratio.num > 0 ? s.sample_aspect_ratio : p.sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  // Widened to 64 bits before multiplying, since the product of two ints may not fit in 32.
  int64_t ax = int64_t(p.width) * sar.num, ay = int64_t(p.height) * sar.den;
  const int64_t g = std::gcd(ax, ay);
  // The divisor is 0 only when both products are, and dividing by it must then be skipped.
  if (g > 0) {
    ax /= g;
    ay /= g;
  }
  x = uint32_t(std::clamp<int64_t>(ax, 0, UINT32_MAX));
  y = uint32_t(std::clamp<int64_t>(ay, 0, UINT32_MAX));
}

// The part that all video blocks share. The caller chooses compression: a FOURCC, or 0 where the
// subtype alone names the codec.
dshow::VideoInfoHeader VideoHeader(const AVStream& s, uint32_t compression) {
  const AVCodecParameters& p = *s.codecpar;
  dshow::VideoInfoHeader v;
  v.Source = v.Target = dshow::Rect{0, 0, p.width, p.height};
  v.BitRate = uint32_t(std::clamp<int64_t>(p.bit_rate, 0, UINT32_MAX));
  v.AvgTimePerFrame = FrameTime(s);
  v.Bmi.Width = p.width;
  v.Bmi.Height = p.height;
  v.Bmi.Planes = 1;
  // BitCount and SizeImage describe an uncompressed picture of three bytes a pixel: 640x480 gives
  // 921600.
  v.Bmi.BitCount = 24;
  v.Bmi.Compression = compression;
  v.Bmi.SizeImage = uint32_t(std::max(0, p.width) * std::max(0, p.height) * 3);
  return v;
}

// Starts from VideoHeader so that both header kinds agree, then adds the picture aspect, which
// VIDEOINFOHEADER has no field for.
dshow::VideoInfoHeader2 VideoHeader2(const AVStream& s, uint32_t compression) {
  const dshow::VideoInfoHeader v = VideoHeader(s, compression);
  dshow::VideoInfoHeader2 v2;
  v2.Source = v.Source;
  v2.Target = v.Target;
  v2.BitRate = v.BitRate;
  v2.AvgTimePerFrame = v.AvgTimePerFrame;
  v2.Bmi = v.Bmi;
  PictureAspect(s, v2.PictAspectRatioX, v2.PictAspectRatioY);
  return v2;
}

// The SPS and PPS of an avcC record, each with a two-byte length; empty when
// the record does not parse.
std::vector<uint8_t> AvcParameterSets(std::span<const uint8_t> avcc) {
  rtl::ByteReader r(avcc);
  // Passes the version, profile, compatibility, level and length-size bytes; the SPS count comes
  // next.
  r.skip(5);
  std::vector<uint8_t> out;
  for (int kind = 0; kind < 2 && r.ok(); ++kind) {
    // The SPS count shares its byte with three reserved bits, so 0xE1 means one SPS. The PPS count
    // uses the whole byte.
    const unsigned count = kind == 0 ? (r.u8() & 0x1F) : r.u8();
    for (unsigned i = 0; i < count && r.ok(); ++i) {
      const uint16_t size = r.u16be();
      const auto nal = r.bytes(size);
      // Checked before anything is appended, so a set cut off by the end of the record discards
      // the whole result.
      if (!r.ok()) return {};
      out.push_back(uint8_t(size >> 8));
      out.push_back(uint8_t(size));
      out.insert(out.end(), nal.begin(), nal.end());
    }
  }
  return r.ok() ? out : std::vector<uint8_t>{};
}

std::optional<dshow::MediaType> AvcType(const AVStream& s) {
  const auto extra = CodecExtraData(*s.codecpar);
  dshow::Mpeg2VideoInfo m;
  m.Hdr = VideoHeader2(s, com::MakeFourCC('H', '2', '6', '4'));
  com::GUID subtype = dshow::MEDIASUBTYPE_H264;
  // An avcC record begins with version 1, while Annex B data begins with the zero bytes of a start
  // code. Seven bytes is the least a record can have: five fixed ones and the two counts.
  if (!extra.empty() && extra[0] == 1) {
    // avcC: access units with length prefixes.
    if (extra.size() < 7) return std::nullopt;
    m.SequenceHeader = AvcParameterSets(extra);
    if (m.SequenceHeader.empty()) return std::nullopt;
    // MPEG2VIDEOINFO's Flags carry the size of the NAL length prefix for AVC1. The record stores
    // it less one, so low bits of 3 mean four-byte lengths.
    m.Flags = (extra[4] & 3) + 1;
    m.Hdr.Bmi.Compression = com::MakeFourCC('A', 'V', 'C', '1');
    subtype = MEDIASUBTYPE_AVC1;
  } else {
    m.SequenceHeader.assign(extra.begin(), extra.end());
  }
  // libavcodec marks an unknown profile or level with a negative number, which becomes 0 here.
  m.Profile = uint32_t(std::max(0, s.codecpar->profile));
  m.Level = uint32_t(std::max(0, s.codecpar->level));
  return dshow::MediaType(dshow::MEDIATYPE_Video, subtype, dshow::FORMAT_MPEG2Video, dshow::BuildMpeg2VideoInfo(m));
}

// Called for every VideoInfo codec, but only the two MPEG-4 families can take the file's tag; the
// others, and tags not in the lists, get the table's subtype.
com::GUID Mpeg4Subtype(const AVCodecParameters& p, const TCodecType& entry) {
  const com::GUID tagged = com::FourCCGUID(p.codec_tag);
  if (entry.Codec == AV_CODEC_ID_MPEG4 && std::ranges::find(kMpeg4Tags, tagged) != std::end(kMpeg4Tags)) return tagged;
  if (entry.Codec == AV_CODEC_ID_MSMPEG4V3 && std::ranges::find(kMsMpeg4Tags, tagged) != std::end(kMsMpeg4Tags))
    return tagged;
  return entry.Subtype;
}

// Values are clamped to the width of their fields, so an outsized or negative parameter does not
// wrap. ExtraSize is left for the caller to set.
dshow::WaveFormatEx WaveOfStream(const AVCodecParameters& p, uint16_t tag) {
  dshow::WaveFormatEx w;
  w.FormatTag = tag;
  w.Channels = uint16_t(std::clamp(p.ch_layout.nb_channels, 0, 0xFFFF));
  w.SamplesPerSec = uint32_t(std::max(0, p.sample_rate));
  w.AvgBytesPerSec = uint32_t(std::clamp<int64_t>(p.bit_rate / 8, 0, UINT32_MAX));
  w.BlockAlign = uint16_t(std::clamp(p.block_align, 0, 0xFFFF));
  w.BitsPerSample = uint16_t(std::clamp(p.bits_per_coded_sample, 0, 0xFFFF));
  // For uncompressed sound the sizes follow from the codec id, whatever the container says. Stereo
  // S16LE at 48000 Hz gives 16 bits, a block of 16 / 8 * 2 = 4 bytes and 192000 bytes a second.
  if (tag == dshow::WAVE_FORMAT_PCM || tag == dshow::WAVE_FORMAT_IEEE_FLOAT) {
    const int bits = av_get_bits_per_sample(p.codec_id);
    w.BitsPerSample = uint16_t(bits);
    w.BlockAlign = uint16_t(bits / 8 * w.Channels);
    w.AvgBytesPerSec = w.BlockAlign * w.SamplesPerSec;
  }
  return w;
}

}  // namespace

std::optional<dshow::MediaType> SplitterMediaType(const AVStream& stream) {
  const AVCodecParameters* p = stream.codecpar;
  if (!p) return std::nullopt;
  const auto entry = std::ranges::find(kCodecTypes, p->codec_id, &TCodecType::Codec);
  if (entry == std::end(kCodecTypes)) return std::nullopt;
  const auto extra = CodecExtraData(*p);
  switch (entry->Block) {
    case TBlock::VideoInfo: {
      const com::GUID subtype = Mpeg4Subtype(*p, *entry);
      // A FOURCC subtype holds the code in Data1, so the header's Compression matches the subtype
      // even when the file's own tag was taken.
      dshow::Bytes block = dshow::BuildVideoInfoHeader(VideoHeader(stream, subtype.Data1));
      // Appended right after the fixed header, where ReadVideoInput looks for it.
      block.insert(block.end(), extra.begin(), extra.end());
      return dshow::MediaType(dshow::MEDIATYPE_Video, subtype, dshow::FORMAT_VideoInfo, std::move(block));
    }
    case TBlock::Mpeg1Video: {
      dshow::Mpeg1VideoInfo m;
      m.Hdr = VideoHeader(stream, 0);
      m.SequenceHeader.assign(extra.begin(), extra.end());
      return dshow::MediaType(dshow::MEDIATYPE_Video, entry->Subtype, dshow::FORMAT_MPEGVideo,
                              dshow::BuildMpeg1VideoInfo(m));
    }
    case TBlock::Mpeg2Video: {
      dshow::Mpeg2VideoInfo m;
      m.Hdr = VideoHeader2(stream, 0);
      m.SequenceHeader.assign(extra.begin(), extra.end());
      return dshow::MediaType(dshow::MEDIATYPE_Video, entry->Subtype, dshow::FORMAT_MPEG2Video,
                              dshow::BuildMpeg2VideoInfo(m));
    }
    case TBlock::Avc:
      return AvcType(stream);
    case TBlock::MpegAudio: {
      dshow::Mpeg1WaveFormat m;
      m.Wfx = WaveOfStream(*p, dshow::WAVE_FORMAT_MPEG);
      // The MPEG fields count as extra bytes behind WAVEFORMATEX: 40 - 18 = 22.
      m.Wfx.ExtraSize = uint16_t(dshow::MPEG1WAVEFORMAT_SIZE - dshow::WAVEFORMATEX_SIZE);
      // Layers 1 and 2 share a subtype, so this field is what tells them apart.
      m.HeadLayer = p->codec_id == AV_CODEC_ID_MP1 ? dshow::ACM_MPEG_LAYER1 : dshow::ACM_MPEG_LAYER2;
      m.HeadBitrate = uint32_t(std::clamp<int64_t>(p->bit_rate, 0, UINT32_MAX));
      return dshow::MediaType(dshow::MEDIATYPE_Audio, entry->Subtype, dshow::FORMAT_WaveFormatEx,
                              dshow::BuildMpeg1WaveFormat(m));
    }
    case TBlock::Wave: {
      // cbSize is 16 bits; a larger extra block cannot travel in the type.
      if (extra.size() > 0xFFFF - dshow::WAVEFORMATEX_SIZE) return std::nullopt;
      dshow::WaveFormatEx w = WaveOfStream(*p, entry->WaveTag);
      w.ExtraSize = uint16_t(extra.size());
      return dshow::MediaType(dshow::MEDIATYPE_Audio, entry->Subtype, dshow::FORMAT_WaveFormatEx,
                              dshow::BuildWaveFormatEx(w, extra));
    }
  }
  return std::nullopt;
}

}  // namespace media
