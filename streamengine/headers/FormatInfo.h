#pragma once
// The format record the demultiplexer keeps for each detected stream. Video and
// audio kinds use different members; the ones of the other family stay 0.
#include <cstdint>
#include <vector>

#include "streamengine/headers/StreamKinds.h"

namespace streamengine {

using TSequenceData = std::vector<uint8_t>;

// TFormatInfo::Flags, set by the caller before a search.
enum TFormatFlag : uint8_t {
  ffKeepHeader = 0x01,        // keep the raw header bytes in SequenceData (MPEG-2 video, AAC LATM)
  ffAcceptLastFrame = 0x02,   // an audio frame without a following frame to confirm it counts
  ffAnyMpegAudio = 0x04,      // MPEG audio of any layer and version
  ffAcceptLayer3 = 0x08,      // MPEG audio layer III, whose byte rate may change between frames
  ffIndependentAc3 = 0x10,    // only independent substream 0 of E-AC-3 counts (inside the AC-3 search)
};

struct TFormatInfo {
  uint8_t Kind = skUnknown;
  uint8_t Flags = 0;
  TSequenceData SequenceData;  // raw header (video) or frame/format bytes (audio) for the decoder

  // Video kinds.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitRate = 0;  // bit/s
  int32_t AspectX = 0;
  int32_t AspectY = 0;
  int32_t FrameRate = 0;  // frames per second x 1000
  int32_t Profile = 0;
  int32_t Level = 0;
  bool Interlaced = false;

  // Audio kinds.
  int32_t ByteRate = 0;  // bytes per second
  int32_t SampleRate = 0;
  int32_t FrameSize = 0;  // bytes
  int32_t Channels = 0;
  int32_t ChannelMask = 0;  // speaker bits: 1 FL, 2 FR, 4 FC, 8 LFE, 16 BL, 32 BR, 256 BC, 512 SL, 1024 SR
  bool DualChannel = false;
  uint8_t AudioId = 0;  // per format; bits per sample for PCM
  uint8_t AudioSub = 0;
  uint8_t AudioMode = 0;
  uint8_t Surround = 0;

  // PCM keeps its 16-bit wave format tag in AudioMode (low byte) and Surround (high byte).
  uint16_t WaveFormatTag() const { return uint16_t(AudioMode | Surround << 8); }
  void SetWaveFormatTag(uint16_t tag) {
    AudioMode = uint8_t(tag);
    Surround = uint8_t(tag >> 8);
  }
};

// Frees the sequence data and sets every member to 0.
void ClearFormatInfo(TFormatInfo& info);

}  // namespace streamengine
