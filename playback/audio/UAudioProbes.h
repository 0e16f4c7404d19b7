#pragma once
// Recognising an audio elementary stream that arrives as raw bytes (MPEG
// audio, AC-3, AAC in ADTS and in LATM/LOAS, RIFF wave) and describing it as a
// media type. Every routine reads only inside the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/dshow/MediaType.h"

namespace playback {

enum : uint8_t { afMpegAudio = 0, afPcmWave = 1, afAc3 = 2, afAacLatm = 3, afAacAdts = 4 };

struct TAudioInfo {
  uint8_t Format = 0;
  uint8_t CaptureConfig = 0;  // set by the caller: the LATM finder keeps the found frame
  int32_t BitRate = 0;        // kbit/s for MPEG audio, bit/s for AC-3 and AAC, bytes/s for PCM wave
  int32_t SampleRate = 0;
  int32_t FrameLength = 0;  // block alignment for PCM wave
  int32_t Channels = 0;
  std::vector<uint8_t> SequenceData;
  uint8_t Extra = 0;    // MPEG emphasis; bits per sample for PCM wave
  uint8_t Mode = 0;     // MPEG channel mode; AC-3 byte 5; 1 after ADTS, 2 after LATM
  uint8_t Version = 0;  // MPEG 1, 2, 3 (2.5); AC-3 channel layout, bit 6 LFE, bit 7 Dolby Surround
  uint8_t Layer = 0;
};

// On failure the record is left as it was.
bool ParseMpegAudioHeader(std::span<const uint8_t> header, TAudioInfo& info);
bool ParseAc3Header(std::span<const uint8_t> header, TAudioInfo& info);
bool ParseAdtsHeader(std::span<const uint8_t> header, TAudioInfo& info);
// frame: the bytes available from the frame start.
bool ParseLatmHeader(std::span<const uint8_t> frame, TAudioInfo& info);

// Offset of the first frame confirmed by a matching header one frame later,
// or -1; the record is written only when found.
ptrdiff_t FindMpegAudioFrame(std::span<const uint8_t> buffer, TAudioInfo& info);
ptrdiff_t FindAc3Frame(std::span<const uint8_t> buffer, TAudioInfo& info);
ptrdiff_t FindAdtsFrame(std::span<const uint8_t> buffer, TAudioInfo& info);
ptrdiff_t FindLatmFrame(std::span<const uint8_t> buffer, TAudioInfo& info);
// Offset of the first "RIFF....WAVEfmt " header, or -1.
ptrdiff_t FindWaveHeader(std::span<const uint8_t> buffer, TAudioInfo& info);

bool AudioInfoValid(const TAudioInfo& info);

// Audio, fixed-size samples, WaveFormatEx format block for formats 0 to 4;
// other formats give a type without format block.
void BuildAudioMediaType(const TAudioInfo& info, dshow::MediaType& out);

}  // namespace playback
