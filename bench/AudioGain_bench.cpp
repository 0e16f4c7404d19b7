// Volume and balance on 60 s of sound: the audio renderer's software gain
// against SDL's mixer scaling the same buffer (SDL_MixAudioFormat into a
// silent buffer, which is how SDL applies a volume).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/media/AudioFormat.h"
#include "platform/media/audio/AudioGain.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 60;

// Both members must describe the same sample layout, because one buffer filled from Format is
// handed to SDL as SdlFormat.
struct TCase {
  media::TPcmFormat Format;
  SDL_AudioFormat SdlFormat;
};

TCase CaseOf(int which) {
  if (which == 0)
    return {{kRate, 6, 32, media::TSampleKind::Float, media::DefaultChannelMask(6)}, AUDIO_F32SYS};
  return {{kRate, 2, 16, media::TSampleKind::Int, media::DefaultChannelMask(2)}, AUDIO_S16SYS};
}

std::vector<uint8_t> Sound(const media::TPcmFormat& f) {
  std::vector<uint8_t> data(size_t(kRate) * kSeconds * f.FrameBytes());
  // Counts single samples, not frames, so the sine runs on across the interleaved channels and
  // neighbouring channels differ slightly in phase.
  const size_t samples = data.size() / (f.Bits / 8);
  for (size_t i = 0; i < samples; ++i) {
    // The 0.8 peak keeps the s16 case in range: 0.8 * 32767 = 26213.6, which the cast cuts to
    // 26213.
    const double v = 0.8 * std::sin(double(i) * 0.01);
    if (f.Kind == media::TSampleKind::Float) {
      const float s = float(v);
      std::memcpy(&data[i * 4], &s, 4);
    } else {
      const int16_t s = int16_t(v * 32767);
      std::memcpy(&data[i * 2], &s, 2);
    }
  }
  return data;
}

const char* Label(int which) { return which == 0 ? "5.1 float" : "stereo s16"; }

void BM_RendererGain(benchmark::State& state) {
  const TCase c = CaseOf(int(state.range(0)));
  const std::vector<uint8_t> source = Sound(c.Format);
  std::vector<uint8_t> buffer(source.size());
  // -15.05 dB is about SDL's volume 23 of 128; balance a little to the right.
  const auto gains = media::ChannelGains(-1505, 1000, c.Format.Channels, c.Format.ChannelMask);
  // The gain works in place, so the source is copied back before each pass with the timer paused;
  // otherwise every pass would scale the result of the last one and the sound would fade towards
  // zero. In figures, 10^(-15.05 / 20) is about 0.177 and 23 / 128 about 0.180.
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.data(), source.data(), source.size());
    state.ResumeTiming();
    media::ApplyGains(buffer, c.Format, gains);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  state.SetLabel(Label(int(state.range(0))));
}

void BM_SdlMixAudioFormat(benchmark::State& state) {
  const TCase c = CaseOf(int(state.range(0)));
  const std::vector<uint8_t> source = Sound(c.Format);
  std::vector<uint8_t> buffer(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    // SDL adds into the destination, so without this reset the passes would pile up and clip.
    // Clearing it stays outside the measured time, like the copy in the other benchmark.
    std::memset(buffer.data(), 0, buffer.size());
    state.ResumeTiming();
    SDL_MixAudioFormat(buffer.data(), source.data(), c.SdlFormat, Uint32(source.size()), 23);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  state.SetLabel(Label(int(state.range(0))));
}

BENCHMARK(BM_RendererGain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlMixAudioFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
