#pragma once
// Sample routines of the audio filter: the pre-amplifier gain over integer and
// float samples, and the ten-band equalizer done as fast convolution (a 513-tap
// FIR from per-bin gains, applied with 2048-point FFTs and overlap-add over
// blocks of 1536 frames per channel).
//
// The equalizer's work buffers, kernel spectrum and overlap tails live in a
// TEqualizerState that each filter owns, so two graphs never share tails. The
// FFT plans are made once for the process; buffers once per state: nothing is
// allocated per buffer.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace playback::audio {

inline constexpr int kEqFFTSize = 2048;                // N
inline constexpr int kEqBlock = kEqFFTSize * 3 / 4;    // L, input frames per block
inline constexpr int kEqOverlap = kEqFFTSize / 4;      // M, tail length
inline constexpr int kEqBins = kEqFFTSize / 2;         // bins with a gain
inline constexpr int kEqTaps = 513;
inline constexpr int kEqMaxChannels = 8;               // the overlap store's width
inline constexpr int kEqBandCount = 10;
inline constexpr int kEqChunkFrames = 8192;
inline constexpr std::array<int, kEqBandCount + 1> kEqBandEdges = {0, 3, 9, 16, 29, 48, 100, 141, 280, 559, 1024};

// 8192 per-bin gains; 2.0 is unity (the kernel is made from half a spectrum).
using TBandGains = std::array<float, 8192>;
TBandGains FlatBandGains();

// 2 × 10^(t/100) with t = (12 × v) div 20: steps of 0.2 dB, ±100 → ±12 dB.
float GainFromBandValue(int v);
// Every bin of each band gets its band value's gain.
void SetBandGains(TBandGains& gains, const int8_t* bands);
// The band value whose gain is nearest the band's first bin (inverse of SetBandGains).
int8_t BandValueFromGain(float gain);

// Pre-amp: sample × volume div 10000 with clipping; float × volume/10000.
// Only whole samples of the buffer are touched.
void ApplyGain(uint8_t* data, size_t length, int bits, uint16_t volume, bool isFloat, int channels);

class TEqualizerState {
public:
  TEqualizerState();
  ~TEqualizerState();
  TEqualizerState(const TEqualizerState&) = delete;
  TEqualizerState& operator=(const TEqualizerState&) = delete;

  // Silence in every channel's tail (a fresh start).
  void ClearTails();
  // The kernel taps h[0..2047] of the last design (for tests).
  const float* KernelTaps() const { return taps_; }

private:
  friend void ApplyEqualizer(TEqualizerState&, uint8_t*, size_t, int, bool&, const TBandGains&, bool, int);
  void DesignKernel(const TBandGains& gains);
  void FilterBlock(int channel, int frames);
  void Free();

  float* signal_ = nullptr;                   // N real samples in, N out
  std::complex<float>* spectrum_ = nullptr;   // N/2+1 bins of the signal
  std::complex<float>* kernel_ = nullptr;     // N/2+1 bins of H
  std::complex<float>* design_ = nullptr;     // N complex, kernel design
  float* taps_ = nullptr;                     // N kernel taps
  float* tails_ = nullptr;                    // kEqMaxChannels × M
};

// Equalizes whole frames of the buffer in place; rebuilds the kernel first
// when kernelDirty (and clears it). Channel counts of 0 or above
// kEqMaxChannels leave the buffer untouched (the caller decides what to say).
void ApplyEqualizer(TEqualizerState& state, uint8_t* data, size_t length, int bits, bool& kernelDirty,
                    const TBandGains& gains, bool isFloat, int channels);

}  // namespace playback::audio
