#pragma once
// What the program knows of each MPEG-2 stream_type it acts on: the one table
// the PMT parser and the CA PMT builder consult.
#include <cstdint>

namespace dvb {

// Audio track types, the low nibble of TTuningRec::AC3.
constexpr uint8_t AudioMpeg = 0, AudioAC3 = 1, AudioAAC = 2;
// Video types, the high nibble of TTuningRec::AC3.
constexpr uint8_t VideoMpeg = 0x00, VideoH264 = 0x10;

enum class TStreamKind : uint8_t {
  Video,
  Audio,
  PrivatePes,       // teletext, subtitles, AC-3 and E-AC-3 by descriptor
  PrivateSections,  // application signalling, portal data
  Carousel,         // DSM-CC
};

struct TStreamType {
  uint8_t Type = 0;
  TStreamKind Kind = TStreamKind::Video;
  uint8_t Format = 0;    // VideoMpeg/VideoH264 or AudioMpeg/AudioAAC/AudioAC3
  bool InCaPmt = false;  // listed in the CA PMT a CAM is given
};

// AC-3 as ATSC carries it; elsewhere only a registration descriptor makes it audio.
constexpr uint8_t StreamTypeAtscAc3 = 0x81;

inline constexpr TStreamType StreamTypes[] = {
    {0x01, TStreamKind::Video, VideoMpeg, true},
    {0x02, TStreamKind::Video, VideoMpeg, true},
    {0x03, TStreamKind::Audio, AudioMpeg, true},
    {0x04, TStreamKind::Audio, AudioMpeg, true},
    {0x05, TStreamKind::PrivateSections, 0, false},
    {0x06, TStreamKind::PrivatePes, 0, true},
    {0x0B, TStreamKind::Carousel, 0, false},
    {0x0F, TStreamKind::Audio, AudioAAC, true},
    {0x11, TStreamKind::Audio, AudioAAC, true},
    {0x1B, TStreamKind::Video, VideoH264, true},
    {StreamTypeAtscAc3, TStreamKind::Audio, AudioAC3, true},
};

// The entry of a stream type, or null for one the program leaves alone.
constexpr const TStreamType* FindStreamType(uint8_t type) {
  for (const TStreamType& t : StreamTypes)
    if (t.Type == type) return &t;
  return nullptr;
}

// Streams whose language descriptor names an audio track.
constexpr bool CarriesAudioLanguage(const TStreamType& t) {
  return t.Kind == TStreamKind::Audio || t.Kind == TStreamKind::PrivatePes;
}

}  // namespace dvb
