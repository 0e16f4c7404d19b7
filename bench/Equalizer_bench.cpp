// The ten-band equalizer on 60 s of 48 kHz stereo, in 8192-frame buffers, as
// float and as 16-bit: ApplyEqualizer against an overlap-add of the same
// kernel written directly on FFTW's real-input transforms. Reported: the real-
// time factor of both sides (seconds of sound per second of work) and ours
// over the peer's speed. Both outputs must agree (one LSB, or 1e-5 for float).
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "playback/audio/dspAudioFunctions.h"

namespace {

using namespace playback::audio;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Not a multiple of the peer's block: 8192 frames are five blocks of 1536 and one of 512, so each
// full buffer also exercises the short-block path.
constexpr size_t kBufferFrames = 8192;

// The peer: one channel at a time, blocks of 1536, tails of 512.
class TFftwOverlapAdd {
public:
  // Reads kEqFFTSize floats from taps and keeps only their spectrum, so the pointer need not
  // outlive the call.
  explicit TFftwOverlapAdd(const float* taps) {
    in_ = fftwf_alloc_real(kEqFFTSize);
    bins_ = fftwf_alloc_complex(kEqFFTSize / 2 + 1);
    kernel_ = fftwf_alloc_complex(kEqFFTSize / 2 + 1);
    forward_ = fftwf_plan_dft_r2c_1d(kEqFFTSize, in_, bins_, FFTW_ESTIMATE);
    backward_ = fftwf_plan_dft_c2r_1d(kEqFFTSize, bins_, in_, FFTW_ESTIMATE);
    std::copy_n(taps, kEqFFTSize, in_);
    fftwf_execute(forward_);
    // FFTW's transforms are unnormalised: forward then backward multiplies by kEqFFTSize. Dividing
    // the kernel once here spares a scaling pass for every block.
    for (int k = 0; k <= kEqFFTSize / 2; ++k) {
      kernel_[k][0] = bins_[k][0] / kEqFFTSize;
      kernel_[k][1] = bins_[k][1] / kEqFFTSize;
    }
    tails_.assign(kChannels * kEqOverlap, 0.0f);
  }
  ~TFftwOverlapAdd() {
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(backward_);
    fftwf_free(in_);
    fftwf_free(bins_);
    fftwf_free(kernel_);
  }
  // Filters interleaved samples in place. The tails persist between calls, so consecutive buffers
  // join as one continuous signal.
  template <typename T>
  void Run(T* data, size_t frames) {
    for (int c = 0; c < kChannels; ++c)
      for (size_t at = 0; at < frames; at += kEqBlock) {
        const size_t b = std::min<size_t>(kEqBlock, frames - at);
        for (size_t i = 0; i < b; ++i) in_[i] = float(data[(at + i) * kChannels + size_t(c)]);
        // in_ still holds the previous block's output. The zeros clear it and leave room for the
        // filter's ringing, which would otherwise wrap round onto the block's start.
        std::fill(in_ + b, in_ + kEqFFTSize, 0.0f);
        fftwf_execute(forward_);
        // A real signal's spectrum is symmetric, so half the bins plus one suffice. Both parts are
        // computed before either is stored, because the product overwrites its own input.
        for (int k = 0; k <= kEqFFTSize / 2; ++k) {
          const float re = bins_[k][0] * kernel_[k][0] - bins_[k][1] * kernel_[k][1];
          const float im = bins_[k][0] * kernel_[k][1] + bins_[k][1] * kernel_[k][0];
          bins_[k][0] = re;
          bins_[k][1] = im;
        }
        fftwf_execute(backward_);
        float* tail = &tails_[size_t(c) * kEqOverlap];
        // The old tail is added before the new one is saved. With a last block shorter than
        // kEqOverlap, the unused rest of the old tail lies beyond b and is thus carried into the
        // next.
        for (int k = 0; k < kEqOverlap; ++k) in_[k] += tail[k];
        std::copy_n(in_ + b, kEqOverlap, tail);
        // 16-bit samples are clamped before the cast, since a boosted band can push them out of
        // range.
        for (size_t i = 0; i < b; ++i) {
          if constexpr (std::is_same_v<T, float>)
            data[(at + i) * kChannels + size_t(c)] = in_[i];
          else
            data[(at + i) * kChannels + size_t(c)] = T(std::nearbyint(std::clamp(in_[i], -32768.0f, 32767.0f)));
        }
      }
  }

private:
  float* in_;
  fftwf_complex* bins_;
  fftwf_complex* kernel_;
  fftwf_plan forward_, backward_;
  std::vector<float> tails_;
};

template <typename T>
std::vector<T> Sound(size_t frames) {
  std::vector<T> v(frames * kChannels);
  // The index runs over interleaved samples, so left and right differ slightly. The sum peaks
  // below 0.7, about 22,937 in 16-bit.
  for (size_t i = 0; i < v.size(); ++i) {
    const double s = 0.4 * std::sin(double(i) * 0.013) + 0.3 * std::sin(double(i) * 0.71);
    v[i] = std::is_same_v<T, float> ? T(s) : T(std::lround(s * 32767));
  }
  return v;
}

template <typename T>
void EqualizerVsFftw(benchmark::State& state) {
  const double seconds = bench::Scaled(60.0, 1.0);
  const size_t frames = size_t(seconds * kRate);
  const std::vector<T> source = Sound<T>(frames);
  const int8_t bands[10] = {40, 20, 0, -20, -40, -20, 0, 20, 40, 60};
  TBandGains gains = FlatBandGains();
  SetBandGains(gains, bands);
  constexpr int bits = std::is_same_v<T, float> ? 32 : 16;
  constexpr bool isFloat = std::is_same_v<T, float>;
  bench::TPinnedToOneCore pinned;
  bench::TSpread ours, peer, ratio;
  for (auto _ : state) {
    for (int round = 0; round < bench::Rounds(); ++round) {
      TEqualizerState eq;
      bool dirty = true;
      // Designing the kernel here keeps that cost out of the timed loop and makes the taps
      // available for the peer.
      ApplyEqualizer(eq, nullptr, 0, bits, dirty, gains, isFloat, kChannels);  // design only
      std::vector<T> a = source, b = source;
      auto t0 = bench::Clock::now();
      for (size_t at = 0; at < frames; at += kBufferFrames) {
        const size_t n = std::min(kBufferFrames, frames - at);
        ApplyEqualizer(eq, reinterpret_cast<uint8_t*>(&a[at * kChannels]), n * kChannels * sizeof(T), bits, dirty,
                       gains, isFloat, kChannels);
      }
      const double oursS = bench::Seconds(t0);
      // Built before the clock restarts, so planning and the kernel's transform are not counted
      // against the peer.
      TFftwOverlapAdd plain(eq.KernelTaps());
      t0 = bench::Clock::now();
      for (size_t at = 0; at < frames; at += kBufferFrames)
        plain.Run(&b[at * kChannels], std::min(kBufferFrames, frames - at));
      const double peerS = bench::Seconds(t0);
      for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(double(a[i]) - double(b[i])) > (isFloat ? 1e-5 : 1.0)) {
          state.SkipWithError("the equalizer and the peer disagree");
          return;
        }
      // Above 1 means faster than real time: 60 s of sound in 0.05 s gives 1200. If the peer took
      // 0.1 s, the ratio is 2.
      ours.Add(seconds / oursS);
      peer.Add(seconds / peerS);
      ratio.Add(peerS / oursS);
    }
  }
  ours.Report(state, "ours_rt");
  peer.Report(state, "peer_rt");
  ratio.Report(state, "x");
  state.counters["seconds"] = seconds;
  state.SetLabel(isFloat ? "float" : "s16");
}

void BM_EqualizerVsFftwFloat(benchmark::State& state) { EqualizerVsFftw<float>(state); }
void BM_EqualizerVsFftwS16(benchmark::State& state) { EqualizerVsFftw<int16_t>(state); }

// One iteration is enough, because the rounds are looped inside it.
BENCHMARK(BM_EqualizerVsFftwFloat)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualizerVsFftwS16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
