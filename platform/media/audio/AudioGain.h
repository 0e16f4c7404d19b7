#pragma once
// Volume and balance in software: hundredths of a decibel as gains per
// channel, applied to interleaved PCM in place.
#include <array>
#include <cstdint>
#include <span>

#include "platform/media/audio/AudioDevice.h"

namespace media {

constexpr int kMaxAudioChannels = 8;
using TChannelGains = std::array<float, kMaxAudioChannels>;

// -10000 (and below) is silence, 0 is unchanged.
float GainOfAttenuation(int32_t hundredthsOfDb);
// Balance above 0 attenuates the left speakers by that much, below 0 the
// right ones; centre, LFE and mono stay at the volume.
TChannelGains ChannelGains(int32_t volume, int32_t balance, uint16_t channels, uint32_t channelMask);
bool IsUnity(const TChannelGains& gains, uint16_t channels);
// Scales the whole frames of data; rounds to nearest and saturates.
void ApplyGains(std::span<uint8_t> data, const TPcmFormat& format, const TChannelGains& gains);

}  // namespace media
