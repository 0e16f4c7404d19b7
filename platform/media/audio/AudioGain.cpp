/*
 * Turns volume and balance settings into one linear factor per channel and multiplies interleaved
 * samples by them in place. ChannelGains builds the factors with GainOfAttenuation; ApplyGains
 * picks a scaling loop by sample kind and width, and skips the work when IsUnity finds nothing to
 * change. Integer samples are rounded back to their width, while floats are multiplied without a
 * clamp.
 */
#include "platform/media/audio/AudioGain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/media/AudioFormat.h"

namespace media {

namespace {

// Bits are those of the channel mask; a speaker in neither set is untouched by balance.
constexpr uint32_t kLeftSpeakers = 0x1 | 0x10 | 0x40 | 0x200 | 0x1000 | 0x8000;
constexpr uint32_t kRightSpeakers = 0x2 | 0x20 | 0x80 | 0x400 | 0x4000 | 0x20000;

template <class T, class Wide>
void ScaleIntSamples(uint8_t* p, size_t frames, uint16_t channels, const TChannelGains& g, Wide lo, Wide hi) {
  T* s = reinterpret_cast<T*>(p);
  for (size_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c, ++s) {
      const Wide v = Wide(std::lrint(double(*s) * double(g[c])));
      *s = T(std::clamp(v, lo, hi));
    }
}

// Every channel count up to eight repeats within this many samples, so a
// row of gains this long lines up with the interleaved samples and the
// inner loops run without a channel index (and vectorise).
constexpr size_t kGainRow = 840;

void ScaleS16Samples(uint8_t* p, size_t frames, uint16_t channels, const TChannelGains& g) {
  // Gains in Q15: at most half a step off, so the result is within one step.
  int32_t row[kGainRow];
  for (size_t i = 0; i < kGainRow; ++i) row[i] = int32_t(std::lround(double(g[i % channels]) * 32768.0));
  int16_t* s = reinterpret_cast<int16_t*>(p);
  size_t n = frames * channels;
  while (n > 0) {
    const size_t m = std::min(n, kGainRow);
    // Adding half a step before the shift rounds to nearest: 1001 at gain 0.5 gives (1001 * 16384
    // + 16384) >> 15 = 501. There is no clamp, so gains must not exceed 1, the ceiling of
    // GainOfAttenuation.
    for (size_t i = 0; i < m; ++i) s[i] = int16_t((int32_t(s[i]) * row[i] + (1 << 14)) >> 15);
    s += m;
    n -= m;
  }
}

void ScaleFloatSamples(uint8_t* p, size_t frames, uint16_t channels, const TChannelGains& g) {
  float row[kGainRow];
  for (size_t i = 0; i < kGainRow; ++i) row[i] = g[i % channels];
  float* s = reinterpret_cast<float*>(p);
  size_t n = frames * channels;
  while (n > 0) {
    const size_t m = std::min(n, kGainRow);
    for (size_t i = 0; i < m; ++i) s[i] *= row[i];
    s += m;
    n -= m;
  }
}

}  // namespace

float GainOfAttenuation(int32_t hundredthsOfDb) {
  if (hundredthsOfDb <= -10000) return 0.0f;
  if (hundredthsOfDb >= 0) return 1.0f;
  // 20 dB is a factor of ten in amplitude, hence the 2000 hundredths: -600 gives about 0.501.
  return float(std::pow(10.0, double(hundredthsOfDb) / 2000.0));
}

TChannelGains ChannelGains(int32_t volume, int32_t balance, uint16_t channels, uint32_t channelMask) {
  TChannelGains gains;
  const float v = GainOfAttenuation(volume);
  gains.fill(v);
  if (channels < 2 || balance == 0) return gains;
  const float side = GainOfAttenuation(-std::abs(balance)) * v;
  const uint32_t attenuated = balance > 0 ? kLeftSpeakers : kRightSpeakers;
  uint32_t mask = channelMask;
  // A mask naming fewer speakers than there are channels would leave the last channels unmatched
  // in the loop below.
  if (std::popcount(mask) < channels) mask = DefaultChannelMask(channels);
  int c = 0;
  // Channels are interleaved in ascending order of mask bits. With mask 0x3 and a positive
  // balance, channel 0 gets side and channel 1 keeps v. The shift yields 0 after the top bit,
  // which ends the loop.
  for (uint32_t bit = 1; bit != 0 && c < channels && c < kMaxAudioChannels; bit <<= 1) {
    if (!(mask & bit)) continue;
    if (attenuated & bit) gains[size_t(c)] = side;
    ++c;
  }
  return gains;
}

bool IsUnity(const TChannelGains& gains, uint16_t channels) {
  for (uint16_t c = 0; c < channels && c < kMaxAudioChannels; ++c)
    if (gains[c] != 1.0f) return false;
  return true;
}

void ApplyGains(std::span<uint8_t> data, const TPcmFormat& format, const TChannelGains& gains) {
  const uint32_t frameBytes = format.FrameBytes();
  // The gains array has eight entries, so more channels would index past its end.
  if (frameBytes == 0 || format.Channels > kMaxAudioChannels || IsUnity(gains, format.Channels)) return;
  const size_t frames = data.size() / frameBytes;
  uint8_t* p = data.data();
  if (format.Kind == TSampleKind::Float) return ScaleFloatSamples(p, frames, format.Channels, gains);
  switch (format.Bits) {
    case 8: {
      for (size_t i = 0; i < frames * format.Channels; ++i) {
        // 8-bit PCM is unsigned around 128: 228 at gain 0.5 becomes 100 * 0.5 + 128 = 178.
        const long v = std::lrint(double(int(p[i]) - 128) * double(gains[i % format.Channels]));
        p[i] = uint8_t(std::clamp(v, -128L, 127L) + 128);
      }
      return;
    }
    case 16: return ScaleS16Samples(p, frames, format.Channels, gains);
    case 32: return ScaleIntSamples<int32_t, int64_t>(p, frames, format.Channels, gains, INT32_MIN, INT32_MAX);
    default: return;
  }
}

}  // namespace media
