// Pre-amp gain and the FFT equalizer.
#include "playback/audio/dspAudioFunctions.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

namespace playback::audio {

namespace {

// FFTW's planner is not thread-safe and its plans are: make them once, before
// any state runs them on its own arrays (all from fftwf_malloc, so equally aligned).
struct TDspPlans {
  fftwf_plan forward = nullptr;   // N reals → N/2+1 bins
  fftwf_plan backward = nullptr;  // N/2+1 bins → N reals, unscaled
  fftwf_plan design = nullptr;    // N complex, in place, backward
};

// The lambda runs once, and C++ makes callers that arrive meanwhile wait for it. If a plan is
// missing it throws, the static stays uninitialised and the next call tries again. FFTW_ESTIMATE
// plans without measuring, so the arrays here only lend their alignment and layout and can be
// freed at once.
const TDspPlans& DspEqPlans() {
  static const TDspPlans plans = [] {
    TDspPlans p;
    float* re = fftwf_alloc_real(kEqFFTSize);
    fftwf_complex* bins = fftwf_alloc_complex(kEqFFTSize / 2 + 1);
    fftwf_complex* full = fftwf_alloc_complex(kEqFFTSize);
    p.forward = fftwf_plan_dft_r2c_1d(kEqFFTSize, re, bins, FFTW_ESTIMATE);
    p.backward = fftwf_plan_dft_c2r_1d(kEqFFTSize, bins, re, FFTW_ESTIMATE);
    // Planned in place, so it must run with one array as both input and output, as DesignKernel
    // does; the two real plans need separate arrays.
    p.design = fftwf_plan_dft_1d(kEqFFTSize, full, full, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftwf_free(re);
    fftwf_free(bins);
    fftwf_free(full);
    if (!p.forward || !p.backward || !p.design) throw std::bad_alloc();
    return p;
  }();
  return plans;
}

// std::complex<float> and fftwf_complex are both two adjacent floats, real part first, so the
// pointer can be reinterpreted.
fftwf_complex* DspAsFftw(std::complex<float>* p) { return reinterpret_cast<fftwf_complex*>(p); }

int32_t DspClip(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::clamp(v, lo, hi)); }

int32_t DspReadInt24(const uint8_t* p) {
  const int32_t v = int32_t(p[0]) | (int32_t(p[1]) << 8) | (int32_t(p[2]) << 16);
  // Sign extension: 0xFFFFFF becomes 0x7FFFFF - 0x800000 = -1, while 0x000001 becomes 0x800001 -
  // 0x800000 = 1.
  return (v ^ 0x800000) - 0x800000;
}
void DspWriteInt24(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}
int16_t DspReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
void DspWriteInt16(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
int32_t DspReadInt32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)); }
void DspWriteInt32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
float DspReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
void DspWriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

enum class TDspSampleKind { U8, S16, S24, S32, F32 };

// isFloat counts only at 32 bits. When the result is false, kind is left unset, so callers must
// leave before using it.
bool DspKindOf(int bits, bool isFloat, TDspSampleKind& kind) {
  switch (bits) {
    case 8: kind = TDspSampleKind::U8; return true;
    case 16: kind = TDspSampleKind::S16; return true;
    case 24: kind = TDspSampleKind::S24; return true;
    case 32: kind = isFloat ? TDspSampleKind::F32 : TDspSampleKind::S32; return true;
    default: return false;
  }
}

// The equalizer's sample value of one sample.
template <TDspSampleKind K>
float DspEqRead(const uint8_t* p) {
  // 8, 16 and 24-bit samples keep their own integer scale, while 32-bit integers are brought down
  // to the 16-bit one; DspEqWrite undoes the same mapping.
  if constexpr (K == TDspSampleKind::U8) return float(int(*p) - 128);
  else if constexpr (K == TDspSampleKind::S16) return float(DspReadInt16(p));
  else if constexpr (K == TDspSampleKind::S24) return float(DspReadInt24(p));
  else if constexpr (K == TDspSampleKind::S32) return float(double(DspReadInt32(p)) / 32768.0);
  else return DspReadFloat(p);
}

// Rounded to nearest (ties to even) and clipped, or as it is for float.
template <TDspSampleKind K>
void DspEqWrite(uint8_t* p, float y) {
  if constexpr (K == TDspSampleKind::F32) {
    DspWriteFloat(p, y);
  } else if constexpr (K == TDspSampleKind::S32) {
    // Rounding happens at 16-bit scale, so a sample of 100000 is read as about 3.05, rounds to 3
    // and is written as 98304.
    const double v = double(std::nearbyint(y)) * 32768.0;
    DspWriteInt32(p, int32_t(std::clamp(v, -2147483647.0, 2147483647.0)));
  } else {
    constexpr float lo = K == TDspSampleKind::U8 ? -128.f : K == TDspSampleKind::S16 ? -32768.f : -8388608.f;
    constexpr float hi = K == TDspSampleKind::U8 ? 127.f : K == TDspSampleKind::S16 ? 32767.f : 8388607.f;
    // Clamped before the conversion, because a float outside the range of int32_t has no defined
    // integer value.
    const int32_t v = int32_t(std::nearbyint(std::clamp(y, lo, hi)));
    if constexpr (K == TDspSampleKind::U8) *p = uint8_t(v + 128);
    else if constexpr (K == TDspSampleKind::S16) DspWriteInt16(p, v);
    else DspWriteInt24(p, v);
  }
}

template <TDspSampleKind K>
void DspReadChannel(const uint8_t* first, size_t stride, int frames, float* out) {
  for (int i = 0; i < frames; ++i) out[i] = DspEqRead<K>(first + size_t(i) * stride);
}

template <TDspSampleKind K>
void DspWriteChannel(uint8_t* first, size_t stride, int frames, const float* in) {
  for (int i = 0; i < frames; ++i) DspEqWrite<K>(first + size_t(i) * stride, in[i]);
}

template <TDspSampleKind K>
void DspGainSamples(uint8_t* data, size_t samples, uint16_t volume) {
  if constexpr (K == TDspSampleKind::F32) {
    const float g = float(volume) / 10000.0f;
    for (size_t i = 0; i < samples; ++i) DspWriteFloat(data + 4 * i, DspReadFloat(data + 4 * i) * g);
  } else if constexpr (K == TDspSampleKind::U8) {
    for (size_t i = 0; i < samples; ++i)
      data[i] = uint8_t(DspClip((int32_t(data[i]) - 128) * int32_t(volume) / 10000, -128, 127) + 128);
  } else if constexpr (K == TDspSampleKind::S16) {
    // A 32-bit product is enough here: the largest magnitude, 32768 × 65535 = 2147450880, still
    // fits int32_t. The 24 and 32-bit branches can exceed that and multiply in int64_t.
    for (size_t i = 0; i < samples; ++i)
      DspWriteInt16(data + 2 * i, DspClip(int32_t(DspReadInt16(data + 2 * i)) * int32_t(volume) / 10000, -32768, 32767));
  } else if constexpr (K == TDspSampleKind::S24) {
    for (size_t i = 0; i < samples; ++i)
      DspWriteInt24(data + 3 * i, DspClip(int64_t(DspReadInt24(data + 3 * i)) * volume / 10000, -8388608, 8388607));
  } else {
    // The lower limit is -2147483647, so a sample of -2147483648 comes out one higher even at
    // volume 10000.
    for (size_t i = 0; i < samples; ++i)
      DspWriteInt32(data + 4 * i, DspClip(int64_t(DspReadInt32(data + 4 * i)) * volume / 10000, -2147483647, 2147483647));
  }
}

}  // namespace

TBandGains FlatBandGains() {
  TBandGains g;
  g.fill(2.0f);
  return g;
}

float GainFromBandValue(int v) {
  // For v = 100, t = 60 and the gain is 2 × 10^0.6, about 7.96 or +12 dB over 2.0. For v = 1, 12 /
  // 20 gives 0, the same gain as v = 0.
  const int t = (12 * v) / 20;  // C++ division truncates toward zero
  return float(2.0 * std::pow(10.0, t / 100.0));
}

void SetBandGains(TBandGains& gains, const int8_t* bands) {
  for (int b = 0; b < kEqBandCount; ++b) {
    const float g = GainFromBandValue(bands[b]);
    // The edges are half-open: band 0 fills bins 0 to 2 and band 9 fills bins 559 to 1023. Entries
    // from 1024 up keep their values; DesignKernel does not read them.
    for (int k = kEqBandEdges[b]; k < kEqBandEdges[b + 1]; ++k) gains[k] = g;
  }
}

int8_t BandValueFromGain(float gain) {
  // The negated comparison also catches NaN, ahead of the logarithm.
  if (!(gain > 0.0f)) return -127;
  const int t = int(std::lround(100.0 * std::log10(double(gain) / 2.0)));
  // The value of least magnitude that SetBandGains turns into the same step.
  for (int m = 0; m <= 127; ++m) {
    // Several band values can share a step: 33 gives 396 / 20 = 19, and so does 32 with 384 / 20,
    // so the gain of 33 reads back as 32.
    const int v = t < 0 ? -m : m;
    if ((12 * v) / 20 == t) return int8_t(v);
  }
  // Reached only when t lies beyond ±76, the step of band value ±127, so the result saturates.
  return t < 0 ? -127 : 127;
}

void ApplyGain(uint8_t* data, size_t length, int bits, uint16_t volume, bool isFloat, int channels) {
  TDspSampleKind kind;
  if (!data || length == 0 || channels <= 0 || !DspKindOf(bits, isFloat, kind)) return;
  // Trailing bytes that make no whole sample stay as they are: 10 bytes at 24 bits are 3 samples
  // and one untouched byte.
  const size_t samples = length / size_t(bits / 8);
  switch (kind) {
    case TDspSampleKind::U8: DspGainSamples<TDspSampleKind::U8>(data, samples, volume); break;
    case TDspSampleKind::S16: DspGainSamples<TDspSampleKind::S16>(data, samples, volume); break;
    case TDspSampleKind::S24: DspGainSamples<TDspSampleKind::S24>(data, samples, volume); break;
    case TDspSampleKind::S32: DspGainSamples<TDspSampleKind::S32>(data, samples, volume); break;
    case TDspSampleKind::F32: DspGainSamples<TDspSampleKind::F32>(data, samples, volume); break;
  }
}

TEqualizerState::TEqualizerState() {
  // Forces the planning to happen here instead of inside the first filtered buffer. It comes
  // before the allocations, so a throw leaves nothing to free.
  DspEqPlans();
  signal_ = fftwf_alloc_real(kEqFFTSize);
  spectrum_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(kEqFFTSize / 2 + 1));
  kernel_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(kEqFFTSize / 2 + 1));
  design_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(kEqFFTSize));
  taps_ = fftwf_alloc_real(kEqFFTSize);
  tails_ = fftwf_alloc_real(kEqMaxChannels * kEqOverlap);
  // A constructor that throws gets no destructor call, so the arrays that were obtained must be
  // released here.
  if (!signal_ || !spectrum_ || !kernel_ || !design_ || !taps_ || !tails_) {
    Free();
    throw std::bad_alloc();
  }
  std::fill_n(taps_, kEqFFTSize, 0.0f);
  // A zero kernel filters everything to silence, so the first ApplyEqualizer on a new state needs
  // kernelDirty set. The signal, spectrum and design arrays stay unset because each is written
  // before it is read.
  std::fill_n(kernel_, kEqFFTSize / 2 + 1, std::complex<float>());
  ClearTails();
}

TEqualizerState::~TEqualizerState() { Free(); }

void TEqualizerState::Free() {
  fftwf_free(signal_);
  fftwf_free(spectrum_);
  fftwf_free(kernel_);
  fftwf_free(design_);
  fftwf_free(taps_);
  fftwf_free(tails_);
  signal_ = taps_ = tails_ = nullptr;
  spectrum_ = kernel_ = design_ = nullptr;
}

void TEqualizerState::ClearTails() { std::fill_n(tails_, kEqMaxChannels * kEqOverlap, 0.0f); }

// Turns the gains into a linear-phase FIR: inverse transform, rotate, cut to 513 taps, window,
// transform back. Only bins 0 to 1024 are filled, and taking the real part halves them, which is
// why 2.0 means unity. For a flat setting, sample 0 is (1 + 1023 × 2 + 1) / 2048 = 1 and the
// others are 0.
void TEqualizerState::DesignKernel(const TBandGains& gains) {
  constexpr int N = kEqFFTSize;
  std::fill_n(design_, N, std::complex<float>());
  for (int k = 0; k < kEqBins; ++k) design_[k] = gains[size_t(k)];
  // DC and Nyquist have no mirror image: at full weight they would add a comb
  // on the odd taps (about +1 dB at the lowest bins of a flat setting).
  design_[0] = gains[0] / 2;
  design_[kEqBins] = gains[kEqBins - 1] / 2;
  fftwf_execute_dft(DspEqPlans().design, DspAsFftw(design_), DspAsFftw(design_));
  constexpr int centre = (kEqTaps - 1) / 2;
  for (int n = 0; n < N; ++n) {
    if (n >= kEqTaps) {
      taps_[n] = 0.0f;
      continue;
    }
    // The impulse response is centred on index 0 with its negative half wrapped to the end. The
    // rotation moves the centre to tap 256: tap 0 reads index 1792, tap 256 reads index 0. This
    // centring delays the output by 256 frames.
    const float r = design_[(n - centre + N) % N].real() / float(N);
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / double(kEqTaps + 1));
    taps_[n] = float(r * w);
  }
  fftwf_execute_dft_r2c(DspEqPlans().forward, taps_, DspAsFftw(kernel_));
  // The inverse transform's 1/N, folded into H once.
  for (int k = 0; k <= N / 2; ++k) kernel_[k] /= float(N);
}

// Expects the block in signal_[0..frames) with frames at most kEqBlock. 1536 frames through 513
// taps give 2048 values, exactly the transform size, so the circular convolution does not wrap.
void TEqualizerState::FilterBlock(int channel, int frames) {
  std::fill(signal_ + frames, signal_ + kEqFFTSize, 0.0f);
  fftwf_execute_dft_r2c(DspEqPlans().forward, signal_, DspAsFftw(spectrum_));
  for (int k = 0; k <= kEqFFTSize / 2; ++k) spectrum_[k] *= kernel_[k];
  fftwf_execute_dft_c2r(DspEqPlans().backward, DspAsFftw(spectrum_), signal_);
  float* tail = tails_ + channel * kEqOverlap;
  // All 512 tail values are added, even when the block is shorter. With 100 frames, old tail
  // entries 100 to 511 then land in the new tail through the copy below and reach later blocks.
  for (int k = 0; k < kEqOverlap; ++k) signal_[k] += tail[k];
  std::copy_n(signal_ + frames, kEqOverlap, tail);
}

namespace {

// The signal array and FilterBlock are passed in because they are private and only ApplyEqualizer
// is a friend. Each channel finishes a chunk before the next one starts; a full chunk of 8192
// frames is five blocks of 1536 and one of 512.
template <TDspSampleKind K>
void DspEqualizeFrames(TEqualizerState& state, uint8_t* data, size_t frames, int bytesPerSample, int channels,
                    float* signal, void (TEqualizerState::*filter)(int, int)) {
  const size_t stride = size_t(bytesPerSample) * size_t(channels);
  for (size_t chunk = 0; chunk < frames; chunk += kEqChunkFrames) {
    const size_t f = std::min<size_t>(kEqChunkFrames, frames - chunk);
    for (int c = 0; c < channels; ++c) {
      for (size_t done = 0; done < f; done += kEqBlock) {
        const int b = int(std::min<size_t>(kEqBlock, f - done));
        uint8_t* first = data + (chunk + done) * stride + size_t(c) * size_t(bytesPerSample);
        // The block is copied out before its result is written over it, which makes working in
        // place possible.
        DspReadChannel<K>(first, stride, b, signal);
        (state.*filter)(c, b);
        DspWriteChannel<K>(first, stride, b, signal);
      }
    }
  }
}

}  // namespace

void ApplyEqualizer(TEqualizerState& state, uint8_t* data, size_t length, int bits, bool& kernelDirty,
                    const TBandGains& gains, bool isFloat, int channels) {
  TDspSampleKind kind;
  if (!DspKindOf(bits, isFloat, kind) || channels <= 0 || channels > kEqMaxChannels) return;
  // Comes after the format check, so an unusable format leaves the flag set, but before the null
  // check, so a call without data still rebuilds the kernel. The tails are kept: the first block
  // after a change still adds the overlap made with the old kernel.
  if (kernelDirty) {
    state.DesignKernel(gains);
    kernelDirty = false;
  }
  if (!data) return;
  const int bytes = bits / 8;
  const size_t frames = length / (size_t(bytes) * size_t(channels));
  auto filter = &TEqualizerState::FilterBlock;
  switch (kind) {
    case TDspSampleKind::U8: DspEqualizeFrames<TDspSampleKind::U8>(state, data, frames, bytes, channels, state.signal_, filter); break;
    case TDspSampleKind::S16: DspEqualizeFrames<TDspSampleKind::S16>(state, data, frames, bytes, channels, state.signal_, filter); break;
    case TDspSampleKind::S24: DspEqualizeFrames<TDspSampleKind::S24>(state, data, frames, bytes, channels, state.signal_, filter); break;
    case TDspSampleKind::S32: DspEqualizeFrames<TDspSampleKind::S32>(state, data, frames, bytes, channels, state.signal_, filter); break;
    case TDspSampleKind::F32: DspEqualizeFrames<TDspSampleKind::F32>(state, data, frames, bytes, channels, state.signal_, filter); break;
  }
}

}  // namespace playback::audio
