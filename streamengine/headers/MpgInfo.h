#pragma once
// The stream information record of the media-file probes and the players,
// filled from MPEG-2 video, H.264, MPEG audio, AC-3 and AAC LATM headers.
#include <cstdint>

#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

// TMpgInfo::AudioMode beyond the MPEG audio channel modes 0..3.
constexpr uint8_t kMpgAudioModeAc3 = 4;
constexpr uint8_t kMpgAudioModeAac = 5;

struct TMpgInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitRate = 0;  // video, bit/s
  int32_t AspectX = 0;
  int32_t AspectY = 0;
  int32_t FrameRate = 0;  // frames per second x 1000
  bool Interlaced = false;
  bool IsH264 = false;
  int32_t Profile = 0;  // AM_MPEG2Profile
  int32_t Level = 0;    // AM_MPEG2Level
  TSequenceData SequenceHeader;
  bool KeepSequenceHeader = false;  // input: copy the raw MPEG-2 sequence header
  int32_t AudioBitRate = 0;         // kbit/s
  int32_t SampleRate = 0;
  uint8_t AudioMode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono; 4 AC-3; 5 AAC
  int32_t FrameSize = 0;  // bytes per audio frame
  int32_t Channels = 0;
  TSequenceData AudioConfig;  // one AAC LATM frame
  uint8_t AudioVersion = 0;   // MPEG audio version 1..3; AC-3: the bsid/bsmod byte
  uint8_t AudioFlags = 0;     // MPEG audio layer; AC-3: acmod, 0x40 LFE, 0x80 Dolby Surround
};

}  // namespace streamengine
