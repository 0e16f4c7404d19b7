#pragma once
// The format blocks of media types as values, written and read field by field
// in the published little-endian layouts: WAVEFORMATEX (18 bytes),
// MPEG1WAVEFORMAT (40), the AC-3 block (23), WAVEFORMATEXTENSIBLE (40),
// BITMAPINFOHEADER (40), VIDEOINFOHEADER (88), VIDEOINFOHEADER2 (112),
// MPEG1VIDEOINFO (96 + sequence header, at least 104) and MPEG2VIDEOINFO
// (132 + sequence header, at least 136). Readers refuse blocks too short for
// what they announce.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/com/Unknown.h"

namespace dshow {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr uint16_t WAVE_FORMAT_MPEG = 0x0050;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr uint16_t WAVE_FORMAT_DOLBY_AC3 = 0x2000;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WaveFormatEx {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t ExtraSize = 0;  // cbSize: bytes that follow the 18
  bool operator==(const WaveFormatEx&) const = default;
};
constexpr size_t WAVEFORMATEX_SIZE = 18;

// fwHeadLayer, fwHeadMode and fwHeadFlags values.
constexpr uint16_t ACM_MPEG_LAYER1 = 1, ACM_MPEG_LAYER2 = 2, ACM_MPEG_LAYER3 = 4;
constexpr uint16_t ACM_MPEG_STEREO = 1, ACM_MPEG_JOINTSTEREO = 2, ACM_MPEG_DUALCHANNEL = 4, ACM_MPEG_SINGLECHANNEL = 8;
constexpr uint16_t ACM_MPEG_PRIVATEBIT = 1, ACM_MPEG_COPYRIGHT = 2, ACM_MPEG_ORIGINALHOME = 4,
                   ACM_MPEG_PROTECTIONBIT = 8, ACM_MPEG_ID_MPEG1 = 0x10;

struct Mpeg1WaveFormat {
  WaveFormatEx Wfx;  // ExtraSize 22
  uint16_t HeadLayer = 0;
  uint32_t HeadBitrate = 0;
  uint16_t HeadMode = 0;
  uint16_t HeadModeExt = 0;
  uint16_t HeadEmphasis = 0;
  uint16_t HeadFlags = 0;
  uint32_t PTSLow = 0;
  uint32_t PTSHigh = 0;
  bool operator==(const Mpeg1WaveFormat&) const = default;
};
constexpr size_t MPEG1WAVEFORMAT_SIZE = 40;

struct DolbyAc3WaveFormat {
  WaveFormatEx Wfx;  // ExtraSize 5
  uint8_t BigEndian = 0;
  uint8_t Bsid = 0;
  uint8_t Lfeon = 0;
  uint8_t CopyrightBit = 0;
  uint8_t AuxBitsCode = 0;
  bool operator==(const DolbyAc3WaveFormat&) const = default;
};
constexpr size_t DOLBYAC3WAVEFORMAT_SIZE = 23;

struct WaveFormatExtensible {
  WaveFormatEx Wfx;  // FormatTag 0xFFFE, ExtraSize 22
  uint16_t ValidBitsPerSample = 0;
  uint32_t ChannelMask = 0;
  com::GUID SubFormat{};
  bool operator==(const WaveFormatExtensible&) const = default;
};
constexpr size_t WAVEFORMATEXTENSIBLE_SIZE = 40;

struct BitmapInfoHeader {
  uint32_t Size = 40;
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
  bool operator==(const BitmapInfoHeader&) const = default;
};
constexpr size_t BITMAPINFOHEADER_SIZE = 40;

struct Rect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const Rect&) const = default;
};

struct VideoInfoHeader {
  Rect Source, Target;
  uint32_t BitRate = 0;
  uint32_t BitErrorRate = 0;
  int64_t AvgTimePerFrame = 0;
  BitmapInfoHeader Bmi;
  bool operator==(const VideoInfoHeader&) const = default;
};
constexpr size_t VIDEOINFOHEADER_SIZE = 88;

struct VideoInfoHeader2 {
  Rect Source, Target;
  uint32_t BitRate = 0;
  uint32_t BitErrorRate = 0;
  int64_t AvgTimePerFrame = 0;
  uint32_t InterlaceFlags = 0;
  uint32_t CopyProtectFlags = 0;
  uint32_t PictAspectRatioX = 0;
  uint32_t PictAspectRatioY = 0;
  uint32_t ControlFlags = 0;
  uint32_t Reserved2 = 0;
  BitmapInfoHeader Bmi;
  bool operator==(const VideoInfoHeader2&) const = default;
};
constexpr size_t VIDEOINFOHEADER2_SIZE = 112;

struct Mpeg1VideoInfo {
  VideoInfoHeader Hdr;
  uint32_t StartTimeCode = 0;
  Bytes SequenceHeader;  // cbSequenceHeader is its size
  bool operator==(const Mpeg1VideoInfo&) const = default;
};
constexpr size_t MPEG1VIDEOINFO_HEADER_OFFSET = 96;  // where the sequence header starts
constexpr size_t MPEG1VIDEOINFO_SIZE = 104;          // the record with its one-byte array, padded

struct Mpeg2VideoInfo {
  VideoInfoHeader2 Hdr;
  uint32_t StartTimeCode = 0;
  uint32_t Profile = 0;
  uint32_t Level = 0;
  uint32_t Flags = 0;
  Bytes SequenceHeader;
  bool operator==(const Mpeg2VideoInfo&) const = default;
};
constexpr size_t MPEG2VIDEOINFO_HEADER_OFFSET = 132;
constexpr size_t MPEG2VIDEOINFO_SIZE = 136;

// Builders: the exact block; extra bytes follow the 18-byte header as given.
Bytes BuildWaveFormatEx(const WaveFormatEx& w, std::span<const uint8_t> extra = {});
Bytes BuildMpeg1WaveFormat(const Mpeg1WaveFormat& w);
Bytes BuildDolbyAc3WaveFormat(const DolbyAc3WaveFormat& w);
Bytes BuildWaveFormatExtensible(const WaveFormatExtensible& w);
Bytes BuildBitmapInfoHeader(const BitmapInfoHeader& b);
Bytes BuildVideoInfoHeader(const VideoInfoHeader& v);
Bytes BuildVideoInfoHeader2(const VideoInfoHeader2& v);
Bytes BuildMpeg1VideoInfo(const Mpeg1VideoInfo& v);
Bytes BuildMpeg2VideoInfo(const Mpeg2VideoInfo& v);

// Readers: nullopt when the block is shorter than the record (or than the
// sequence header it announces).
std::optional<WaveFormatEx> ReadWaveFormatEx(std::span<const uint8_t> block);
// The bytes after the 18, as many as cbSize says and the block holds.
std::span<const uint8_t> WaveFormatExtra(std::span<const uint8_t> block);
std::optional<Mpeg1WaveFormat> ReadMpeg1WaveFormat(std::span<const uint8_t> block);
std::optional<DolbyAc3WaveFormat> ReadDolbyAc3WaveFormat(std::span<const uint8_t> block);
std::optional<WaveFormatExtensible> ReadWaveFormatExtensible(std::span<const uint8_t> block);
std::optional<BitmapInfoHeader> ReadBitmapInfoHeader(std::span<const uint8_t> block);
std::optional<VideoInfoHeader> ReadVideoInfoHeader(std::span<const uint8_t> block);
std::optional<VideoInfoHeader2> ReadVideoInfoHeader2(std::span<const uint8_t> block);
std::optional<Mpeg1VideoInfo> ReadMpeg1VideoInfo(std::span<const uint8_t> block);
std::optional<Mpeg2VideoInfo> ReadMpeg2VideoInfo(std::span<const uint8_t> block);

}  // namespace dshow
