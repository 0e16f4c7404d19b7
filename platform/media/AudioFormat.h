#pragma once
// Audio formats on both sides of a decoder: what a compressed input type
// says (WAVEFORMATEX and its extra bytes, the MPEG layer), and the 16-bit
// PCM output types (WAVEFORMATEX up to two channels, WAVEFORMATEXTENSIBLE
// with the channel mask beyond).
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dshow/MediaType.h"

namespace media {

using dshow::MediaType;

struct TAudioInput {
  uint32_t SampleRate = 0;
  uint16_t Channels = 0;
  uint16_t HeadLayer = 0;          // MPEG1WAVEFORMAT fwHeadLayer, 0 when absent
  std::vector<uint8_t> ExtraData;  // the cbSize bytes
};
// nullopt when the block is shorter than it says; no block reads as empty.
std::optional<TAudioInput> ReadAudioInput(const MediaType& mt);

struct TAudioFormat {
  uint32_t SampleRate = 0;
  uint16_t Channels = 0;
  uint32_t ChannelMask = 0;
  bool operator==(const TAudioFormat&) const = default;
};
// The speaker mask WAVE files assume for a channel count.
uint32_t DefaultChannelMask(uint16_t channels);
// The input's rate and channels, else 48 kHz stereo.
TAudioFormat AudioFormatOf(const TAudioInput& in);

// Output type n (extensible first when more than two channels); false past the end.
bool PcmOutputType(const TAudioFormat& f, int position, MediaType& mt);
MediaType PcmOutputType(const TAudioFormat& f, bool extensible);
// The 16-bit PCM format a type asks for; nullopt for anything else.
std::optional<TAudioFormat> ReadPcmType(const MediaType& mt);

constexpr uint32_t kPcmBytesPerSample = 2;

}  // namespace media
