/*
 * Checks the conversion between TFormatInfo records and DirectShow media types in both directions.
 * The helpers make starting types and sample records; the writing tests pass both to
 * FormatInfoToVideoType or FormatInfoToAudioType, then compare the resulting block at fixed
 * offsets or with a whole hex string. The starting block matters as much as the record, because it
 * sets the layout and supplies values the record doesn't carry. The reading tests go back through
 * VideoTypeToFormatInfo and AudioTypeToFormatInfo, and check that a refused type leaves the
 * record's kind unset.
 */
#include "streamengine/headers/MediaTypes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/Guid.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "streamengine/headers/MediaTypePresets.h"
#include "streamengine/demux/UTSDemuxer.h"
#include "testing/HexBytes.h"

using namespace streamengine;
using namespace dshow;
using com::FourCCGUID;

namespace {

// Hand-written expected blocks.
Bytes Hex(std::string_view text) { return testing_support::HexBytes(text); }

// Format block fields are little-endian. There is no bounds check, so a test asserts the block
// size before it reads by offset.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The low half comes first. The halves are joined unsigned, so the low one can't spread its sign
// into the high one.
int64_t I64(std::span<const uint8_t> b, size_t at) { return int64_t(uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32); }

// The pins' preset types.
MediaType Mpeg2VideoPreset() { return PresetMediaType(kindMpeg2); }

MediaType Vc1Preset() {
  VideoInfoHeader2 v;
  // In units of 100 ns: 10,000,000 / 417083 is about 23.976 frames per second. The odd value makes
  // it easy to see later that it was kept.
  v.AvgTimePerFrame = 417083;
  v.PictAspectRatioX = 16;
  v.PictAspectRatioY = 9;
  v.Bmi = {40, 1920, 1080, 0, 0, com::MakeFourCC('W', 'V', 'C', '1'), 0, 1, 1, 0, 0};
  return MediaType(MEDIATYPE_Video, FourCCGUID(com::MakeFourCC('W', 'V', 'C', '1')), FORMAT_VideoInfo2,
                   BuildVideoInfoHeader2(v));
}

MediaType MpegAudioPreset() { return PresetMediaType(kindMpegAudio); }

MediaType Ac3Preset() { return PresetMediaType(kindAc3); }

// The subtype and the wave tag are passed separately, so a case can start with a pair that the
// conversion has to change.
MediaType WavePreset(const GUID& subtype, const WaveFormatEx& w) {
  return MediaType(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, BuildWaveFormatEx(w));
}

TFormatInfo PalMpeg2(size_t sequenceBytes) {
  TFormatInfo f;
  f.Kind = skMpeg2Video;
  f.Width = 720;
  f.Height = 576;
  f.AspectX = 16;
  f.AspectY = 9;
  f.FrameRate = 25000;
  f.BitRate = 15000000;
  f.Interlaced = true;
  f.Profile = 2;
  f.Level = 2;
  // A repeated byte unlike the neighbouring fields, so the copied tail can be recognized in the
  // block.
  f.SequenceData.assign(sequenceBytes, 0xA5);
  return f;
}

TFormatInfo Ac3FiveOne() {
  TFormatInfo f;
  f.Kind = skAc3Audio;
  f.SampleRate = 48000;
  f.ByteRate = 56000;
  // An AC-3 frame holds 1536 samples, 32 ms at 48 kHz, and 56000 * 0.032 is 1792 bytes.
  f.FrameSize = 1792;
  f.Channels = 6;
  f.ChannelMask = 0x3F;
  f.AudioId = 8;
  return f;
}

}  // namespace

TEST(MediaTypes, Mpeg2VideoInfoBlock) {
  MediaType mt = Mpeg2VideoPreset();
  ASSERT_TRUE(FormatInfoToVideoType(PalMpeg2(22), mt));
  const auto b = mt.Format();
  // The sequence data starts at offset 132, so 22 bytes of it make 154.
  ASSERT_EQ(b.size(), 154u);
  struct Field { size_t offset; uint32_t value; };
  // Offsets count from the start of the MPEG2VIDEOINFO block. Offset 84 holds two 16-bit fields
  // read as one: planes 1 in the low half and 24 bits, 0x18, in the high half.
  const Field fields[] = {
      {8, 720},  {12, 576},             // rcSource right, bottom
      {32, 15000000},                   // dwBitRate
      {48, 1},                          // dwInterlaceFlags
      {56, 16}, {60, 9},                // dwPictAspectRatioX/Y
      {72, 40}, {76, 720}, {80, 576},   // biSize, biWidth, biHeight
      {84, 0x00180001},                 // biPlanes 1, biBitCount 24 kept
      {92, 720 * 576 * 3},              // biSizeImage
      {116, 22}, {120, 2}, {124, 2},    // cbSequenceHeader, dwProfile, dwLevel
  };
  for (const Field& f : fields) EXPECT_EQ(U32(b, f.offset), f.value) << f.offset;
  // 25 frames per second is 40 ms a frame, or 400000 units of 100 ns.
  EXPECT_EQ(I64(b, 40), 400000);  // AvgTimePerFrame
  EXPECT_EQ(Bytes(b.begin() + 132, b.end()), Bytes(22, 0xA5));

  // Without sequence data the block keeps its one-element array: 136 bytes.
  ASSERT_TRUE(FormatInfoToVideoType(PalMpeg2(0), mt));
  // mt still held the 154-byte block from above, so this also shows that a block shrinks when the
  // new record has less data.
  EXPECT_EQ(mt.cbFormat, 136u);
  EXPECT_EQ(U32(mt.Format(), 116), 0u);
}

TEST(MediaTypes, VideoInfo2Block) {
  MediaType mt = Vc1Preset();
  TFormatInfo f;
  f.Kind = skVC1Video;
  f.Width = 1920;
  f.Height = 1080;
  f.AspectX = 16;
  f.AspectY = 9;
  f.SequenceData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(FormatInfoToVideoType(f, mt));
  const auto b = mt.Format();
  // The fixed part of a VIDEOINFOHEADER2 is 112 bytes, and the ten sequence bytes follow it
  // directly.
  ASSERT_EQ(b.size(), 122u);
  // 40 bytes of BITMAPINFOHEADER and 10 of sequence data.
  EXPECT_EQ(U32(b, 72), 50u);               // biSize covers the sequence data
  EXPECT_EQ(U32(b, 88), com::MakeFourCC('W', 'V', 'C', '1'));  // compression kept
  EXPECT_EQ(I64(b, 40), 417083);            // no frame rate: AvgTimePerFrame kept
  EXPECT_EQ(U32(b, 96), 1u);                // pixels per metre kept
  EXPECT_EQ(Bytes(b.begin() + 112, b.end()), f.SequenceData);
}

TEST(MediaTypes, VideoBlockRefusals) {
  // The format type alone is not enough: without an existing block there is nothing to build on,
  // and the call is refused.
  MediaType noBlock(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
  EXPECT_FALSE(FormatInfoToVideoType(PalMpeg2(0), noBlock));
  MediaType mt = Mpeg2VideoPreset();
  TFormatInfo zeroWidth = PalMpeg2(0);
  zeroWidth.Width = 0;
  EXPECT_FALSE(FormatInfoToVideoType(zeroWidth, mt));
  // An audio record can't fill a video type.
  EXPECT_FALSE(FormatInfoToVideoType(Ac3FiveOne(), mt));
  // A VIDEOINFOHEADER type would get a block of the wrong layout.
  MediaType vih(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo, BuildVideoInfoHeader({}));
  EXPECT_FALSE(FormatInfoToVideoType(PalMpeg2(0), vih));
  // The refused type still has its old block size.
  EXPECT_EQ(vih.cbFormat, VIDEOINFOHEADER_SIZE);
}

TEST(MediaTypes, AudioBlocks) {
  struct Case {
    const char* name;
    MediaType type;
    TFormatInfo info;
    std::string expected;
  };
  TFormatInfo mpeg;
  mpeg.Kind = skMpegAudio;
  mpeg.AudioId = 1;
  mpeg.AudioSub = 2;
  // Mode 1 in the record becomes 2, joint stereo, in the block's mode field: the block uses bit
  // flags where the record has the header's number.
  mpeg.AudioMode = 1;
  mpeg.SampleRate = 44100;
  mpeg.ByteRate = 24000;
  // 144 * 192000 / 44100 is about 626.9, rounded to 627 and written as 7302.
  mpeg.FrameSize = 627;
  mpeg.Channels = 2;
  TFormatInfo mp3 = mpeg;
  // AudioSub and AudioMode stay set, but the 18-byte block used for this record has no place for
  // them.
  mp3.Kind = skMp3Audio;
  TFormatInfo adts;
  adts.Kind = skAacAudio;
  adts.AudioId = 1;
  adts.SampleRate = 48000;
  adts.ByteRate = 16000;
  adts.Channels = 2;
  adts.SequenceData = {0x11, 0x90};
  TFormatInfo pcm;
  pcm.Kind = skPcmAudio;
  // For PCM the id is the bits per sample: 24 bits in two channels make 6 bytes a frame, and 96000
  // * 6 is 576000 bytes per second.
  pcm.AudioId = 24;
  pcm.SetWaveFormatTag(WAVE_FORMAT_IEEE_FLOAT);
  pcm.SampleRate = 96000;
  pcm.ByteRate = 576000;
  pcm.FrameSize = 6;
  pcm.Channels = 2;
  const WaveFormatEx aacWave = {0x00FF, 2, 48000, 8000, 0, 0, 0};
  const WaveFormatEx mp3Wave = {0x0055, 2, 48000, 24000, 576, 0, 0};
  const WaveFormatEx pcmWave = {1, 2, 48000, 192000, 4, 16, 0};
  // Not const, because the conversion rewrites each case's type in place. The expected strings are
  // the bytes in memory order, so 44100, or 0xAC44, reads 44AC0000. They cover the whole block, so
  // a wrong length fails as well as a wrong field.
  Case cases[] = {
      {"MPEG1WAVEFORMAT", MpegAudioPreset(), mpeg,
       "5000 0200 44AC0000 C05D0000 7302 0000 1600"  // tag, channels, rate, bytes/s, align, bits, cbSize
       "0200 00EE0200 0200 0100 0100 1000 00000000 00000000"},  // layer 2, 192 kbit/s, joint; the rest kept
      {"AC-3", Ac3Preset(), Ac3FiveOne(), "0020 0600 80BB0000 C0DA0000 0007 0000 0500 01 08 01 00 00"},
      {"MP3 in 18 bytes", WavePreset(MEDIASUBTYPE_MP3, mp3Wave), mp3,
       "5500 0200 44AC0000 C05D0000 7302 0000 0000"},
      {"AAC ADTS with its frame bytes", WavePreset(FourCCGUID(0x01FF), aacWave), adts,
       "FF00 0200 80BB0000 803E0000 0000 0000 0200 1190"},
      {"PCM as float", WavePreset(MEDIASUBTYPE_PCM, pcmWave), pcm, "0300 0200 00770100 00CA0800 0600 1800 0000"},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(FormatInfoToAudioType(c.info, c.type)) << c.name;
    const auto b = c.type.Format();
    EXPECT_EQ(Bytes(b.begin(), b.end()), Hex(c.expected)) << c.name;
  }
  // The type started as 0x01FF; AudioId 1 changes both the subtype and the tag in the block.
  EXPECT_EQ(cases[3].type.subtype, FourCCGUID(0x00FF));  // ADTS framing
  // The subtype started as plain PCM and follows the float tag of the record.
  EXPECT_EQ(cases[4].type.subtype, MEDIASUBTYPE_IEEE_FLOAT);
}

TEST(MediaTypes, AudioBlockSubtypesAndRefusals) {
  TFormatInfo latm;
  latm.Kind = skAacAudio;
  latm.AudioId = 2;
  latm.SampleRate = 48000;
  latm.Channels = 2;
  MediaType mt = WavePreset(FourCCGUID(0x00FF), {0x00FF, 2, 48000, 8000, 0, 0, 0});
  // The reverse of the ADTS case above: AudioId 2 turns a 0x00FF type into 0x01FF, and subtype and
  // tag must agree afterwards.
  ASSERT_TRUE(FormatInfoToAudioType(latm, mt));
  EXPECT_EQ(mt.subtype, FourCCGUID(0x01FF));
  EXPECT_EQ(ReadWaveFormatEx(mt.Format())->FormatTag, 0x01FF);

  TFormatInfo extensible;
  extensible.Kind = skPcmAudio;
  extensible.SetWaveFormatTag(WAVE_FORMAT_EXTENSIBLE);
  extensible.SampleRate = 48000;
  extensible.Channels = 6;
  MediaType pcm = WavePreset(MEDIASUBTYPE_PCM, {1, 2, 48000, 192000, 4, 16, 0});
  ASSERT_TRUE(FormatInfoToAudioType(extensible, pcm));
  EXPECT_EQ(pcm.subtype, MEDIASUBTYPE_PCM);  // the extensible tag leaves the subtype alone

  // Each refusal starts again from the good record, so exactly one field is wrong at a time.
  TFormatInfo bad = latm;
  bad.Channels = 0;
  EXPECT_FALSE(FormatInfoToAudioType(bad, mt));
  bad = latm;
  bad.SampleRate = 0;
  EXPECT_FALSE(FormatInfoToAudioType(bad, mt));
  EXPECT_FALSE(FormatInfoToAudioType(PalMpeg2(0), mt));
  MediaType noBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  EXPECT_FALSE(FormatInfoToAudioType(latm, noBlock));
}

TEST(MediaTypes, SubtypeKinds) {
  struct Case { GUID subtype; uint8_t video, audio; };
  // Each subtype is looked up as video and as audio. The side it doesn't belong to answers with
  // the general kind, skVideo or skAudio, not with skUnknown; YUY2 gets the general kind on both.
  const Case cases[] = {
      {MEDIASUBTYPE_MPEG2_VIDEO, skMpeg2Video, skAudio},
      {FourCCGUID(com::MakeFourCC('A', 'V', 'C', '1')), skH264Video, skAudio},
      {{0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}}, skH264Video, skAudio},
      {{0x629B40AD, 0xAD74, 0x4EF4, {0xA9, 0x85, 0xF0, 0xC8, 0xD9, 0x2E, 0x5E, 0xCA}}, skVC1Video, skAudio},
      {MEDIASUBTYPE_MPEG2_AUDIO, skVideo, skMpegAudio},
      {MEDIASUBTYPE_MP3, skVideo, skMp3Audio},
      {{0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}}, skVideo, skAc3Audio},
      {FourCCGUID(0x2000), skVideo, skAc3Audio},
      {FourCCGUID(com::MakeFourCC('M', 'P', '4', 'A')), skVideo, skAacAudio},
      {FourCCGUID(0x1600), skVideo, skAacAudio},
      {FourCCGUID(0x2001), skVideo, skDtsAudio},
      {MEDIASUBTYPE_IEEE_FLOAT, skVideo, skPcmAudio},
      {MEDIASUBTYPE_DVD_LPCM_AUDIO, skVideo, skLpcmAudio},
      {{0x949F97FD, 0x56F6, 0x4527, {0xB4, 0xAE, 0xDD, 0xEB, 0x37, 0x5A, 0xB8, 0x0F}}, skVideo, skLpcmAudio2},
      {MEDIASUBTYPE_YUY2, skVideo, skAudio},
  };
  for (const Case& c : cases) {
    // The major type is video for the audio rows too, so these kinds have to come from the
    // subtype.
    MediaType mt(MEDIATYPE_Video, c.subtype);
    EXPECT_EQ(VideoSubtypeKind(mt), c.video) << com::GUIDToString(c.subtype);
    EXPECT_EQ(AudioSubtypeKind(mt), c.audio) << com::GUIDToString(c.subtype);
  }
  // The MPEG-1 audio payload is layer III when its MPEG1WAVEFORMAT says so.
  Mpeg1WaveFormat layer3;
  // 22 is the size of the MPEG1WAVEFORMAT fields behind the 18-byte WAVEFORMATEX. The layer is
  // among them.
  layer3.Wfx.ExtraSize = 22;
  layer3.HeadLayer = ACM_MPEG_LAYER3;
  MediaType payload(MEDIATYPE_Audio, FourCCGUID(0x50), FORMAT_WaveFormatEx, BuildMpeg1WaveFormat(layer3));
  EXPECT_EQ(AudioSubtypeKind(payload), skMp3Audio);
  // The same subtype with a bare WAVEFORMATEX has no layer field to read, so the kind falls back
  // to general MPEG audio.
  payload.SetFormat(BuildWaveFormatEx({}));
  EXPECT_EQ(AudioSubtypeKind(payload), skMpegAudio);
}

TEST(MediaTypes, VideoTypeBackToFormatInfo) {
  TFormatInfo f;
  ASSERT_TRUE(VideoTypeToFormatInfo(Mpeg2VideoPreset(), f));
  EXPECT_EQ(f.Kind, skMpeg2Video);
  EXPECT_EQ(f.Width, 720);
  EXPECT_EQ(f.Height, 576);
  EXPECT_EQ(f.AspectX, 4);
  EXPECT_EQ(f.FrameRate, 25000);

  // Round trip through the pin's block.
  MediaType mt = Mpeg2VideoPreset();
  ASSERT_TRUE(FormatInfoToVideoType(PalMpeg2(22), mt));
  TFormatInfo back;
  // 25 fps also survives the trip through the 100 ns frame time: 25000 to 400000 and back to
  // 25000.
  back.Kind = skH264Video;  // a video kind already set stays
  ASSERT_TRUE(VideoTypeToFormatInfo(mt, back));
  EXPECT_EQ(back.Kind, skH264Video);
  EXPECT_EQ(back.AspectX, 16);
  EXPECT_EQ(back.FrameRate, 25000);

  // VIDEOINFOHEADER: size and frame rate only; a zero AvgTimePerFrame gives no rate.
  VideoInfoHeader v;
  v.Bmi.Width = 352;
  v.Bmi.Height = 288;
  MediaType vih(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo, BuildVideoInfoHeader(v));
  TFormatInfo g;
  // A marker value: this layout has no aspect fields, so the 7 must come through untouched.
  g.AspectX = 7;
  ASSERT_TRUE(VideoTypeToFormatInfo(vih, g));
  // The subtype is not one with a kind of its own, so the record gets the general video kind.
  EXPECT_EQ(g.Kind, skVideo);
  EXPECT_EQ(g.Width, 352);
  EXPECT_EQ(g.FrameRate, 0);
  EXPECT_EQ(g.AspectX, 7);

  // Blocks too short for the layout, other format types and no block leave the record alone.
  MediaType shortVih(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo, Bytes(80));
  // VIDEOINFOHEADER needs 88 bytes and VIDEOINFOHEADER2 112, so 80 and 100 are each too few.
  MediaType shortVih2(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, Bytes(100));
  // 200 bytes would be long enough, which leaves the format type as the reason for refusal.
  MediaType wave(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_WaveFormatEx, Bytes(200));
  MediaType none(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_VideoInfo);
  for (const MediaType* t : {&shortVih, &shortVih2, &wave, &none}) {
    TFormatInfo h;
    EXPECT_FALSE(VideoTypeToFormatInfo(*t, h));
    EXPECT_EQ(h.Kind, skUnknown);
  }
}

TEST(MediaTypes, AudioTypeBackToFormatInfo) {
  TFormatInfo ac3;
  ASSERT_TRUE(AudioTypeToFormatInfo(Ac3Preset(), ac3));
  EXPECT_EQ(ac3.Kind, skAc3Audio);
  EXPECT_EQ(ac3.Channels, 6);
  EXPECT_EQ(ac3.ChannelMask, 0x3F);
  EXPECT_EQ(ac3.ByteRate, 56000);
  EXPECT_EQ(ac3.FrameSize, 1792);
  EXPECT_EQ(ac3.AudioMode, 255);

  TFormatInfo mpeg;
  ASSERT_TRUE(AudioTypeToFormatInfo(MpegAudioPreset(), mpeg));
  EXPECT_EQ(mpeg.Kind, skMpegAudio);
  EXPECT_EQ(mpeg.AudioMode, 0);  // ACM_MPEG_STEREO
  // cbSize 22 in a block that ends after the WAVEFORMATEX: the mode comes from the channels.
  MediaType cut = WavePreset(MEDIASUBTYPE_MPEG2_AUDIO, {WAVE_FORMAT_MPEG, 1, 48000, 24000, 576, 0, 22});
  TFormatInfo mono;
  // cbSize promises 22 bytes that the block doesn't have, so the reader must go by the real block
  // length. One channel then gives mode 3, mono.
  ASSERT_TRUE(AudioTypeToFormatInfo(cut, mono));
  EXPECT_EQ(mono.AudioMode, 3);

  // 0x01FF and 0x1602 read back as AudioId 2, the other two as 1. For 0x01FF and 0x00FF this is
  // the same pairing the writing tests expect.
  for (uint32_t tag : {0x01FFu, 0x1602u, 0x00FFu, 0x1600u}) {
    TFormatInfo aac;
    ASSERT_TRUE(AudioTypeToFormatInfo(WavePreset(FourCCGUID(tag), {uint16_t(tag), 2, 48000, 0, 0, 0, 0}), aac));
    EXPECT_EQ(aac.Kind, skAacAudio);
    EXPECT_EQ(aac.AudioId, tag == 0x01FF || tag == 0x1602 ? 2 : 1) << tag;
    EXPECT_EQ(aac.AudioSub, 255);
  }

  // Two-channel extensible PCM: the default mask wins over dwChannelMask; eight channels keep theirs.
  WaveFormatExtensible x;
  // The last 22 is the size of the extension: 2 bytes of valid bits, 4 of channel mask and 16 of
  // subformat GUID.
  x.Wfx = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 192000, 4, 16, 22};
  x.ValidBitsPerSample = 16;
  x.ChannelMask = 0x33;
  x.SubFormat = MEDIASUBTYPE_PCM;
  TFormatInfo stereo;
  ASSERT_TRUE(AudioTypeToFormatInfo(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                                              BuildWaveFormatExtensible(x)), stereo));
  EXPECT_EQ(stereo.ChannelMask, 3);
  EXPECT_EQ(stereo.WaveFormatTag(), WAVE_FORMAT_EXTENSIBLE);
  // As in the writing direction, AudioId carries the bits per sample for PCM.
  EXPECT_EQ(stereo.AudioId, 16);
  // The extension bytes are kept in the record, 22 of them as announced by cbSize.
  EXPECT_EQ(stereo.SequenceData.size(), 22u);
  x.Wfx.Channels = 8;
  // Eight bits are set, one for each channel.
  x.ChannelMask = 0x63F;
  TFormatInfo eight;
  ASSERT_TRUE(AudioTypeToFormatInfo(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                                              BuildWaveFormatExtensible(x)), eight));
  EXPECT_EQ(eight.ChannelMask, 0x63F);

  // The channels/rate/bits block.
  const GUID channelsRateBits = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};
  TFormatInfo lpcm;
  // A leftover value: the block has no byte rate, so the conversion has to clear this to 0.
  lpcm.ByteRate = 5;
  ASSERT_TRUE(AudioTypeToFormatInfo(
      MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, channelsRateBits, Hex("06000000 80BB0000 18")), lpcm));
  EXPECT_EQ(lpcm.Kind, skLpcmAudio);
  EXPECT_EQ(lpcm.Channels, 6);
  EXPECT_EQ(lpcm.SampleRate, 48000);
  EXPECT_EQ(lpcm.AudioId, 24);
  EXPECT_EQ(lpcm.ByteRate, 0);
  EXPECT_EQ(lpcm.ChannelMask, 0x3F);

  // Eight bytes, one short of the nine this layout needs; the wave block below is likewise one
  // short of 18.
  MediaType shortBlock(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, channelsRateBits, Hex("06000000 80BB0000"));
  MediaType shortWave(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(17));
  MediaType video(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, Bytes(100));
  MediaType none(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  for (const MediaType* t : {&shortBlock, &shortWave, &video, &none}) {
    TFormatInfo h;
    EXPECT_FALSE(AudioTypeToFormatInfo(*t, h));
    EXPECT_EQ(h.Kind, skUnknown);
  }
}
