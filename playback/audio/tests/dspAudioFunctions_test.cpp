/*
 * Checks the ten-band equalizer and the volume gain on raw sample buffers. The equalizer is
 * compared with a slow reference: EqRefKernel designs the filter from the band values and
 * EqRefConvolve applies it directly. Band values become gains through SetBandGains, and
 * ApplyEqualizer then works in place, carrying its history between buffers in a TEqualizerState. A
 * dirty flag accompanies new gains and is cleared by the call. Further tests cover the delay,
 * clipping, unsupported channel counts and frequency response, and a table of byte patterns covers
 * ApplyGain in each sample format.
 */
#include "playback/audio/dspAudioFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

using namespace playback::audio;

namespace {

// The kernel designed again in double precision with a plain DFT, and applied
// by direct convolution: nothing here shares code with the FFT path.
std::vector<double> EqRefKernel(const std::array<int8_t, 10>& bands) {
  constexpr int N = 2048;
  // Linear gain per bin 0..1024 (1.0 unity), the top bin as the last band.
  std::vector<double> g(1025);
  for (int b = 0; b < 10; ++b) {
    // Integer division truncates toward zero, giving steps of 0.2 dB. Band value 100 gives t = 60
    // and a gain of 10^0.6 = 3.98, or 12 dB; -7 gives -84 / 20 = -4, or -0.8 dB.
    const int t = (12 * bands[size_t(b)]) / 20;
    for (int k = kEqBandEdges[size_t(b)]; k < kEqBandEdges[size_t(b) + 1]; ++k) g[size_t(k)] = std::pow(10.0, t / 100.0);
  }
  g[1024] = g[1023];
  // Zero-phase response of the symmetric real spectrum, centred on tap 256, Hann over 514.
  std::vector<double> h(513);
  for (int n = 0; n < 513; ++n) {
    const int m = n - 256;
    // Bin 0 and bin 1024 occur once in the 2048-point spectrum, so they are added singly. At the
    // top bin the cosine is just +1 or -1, alternating with m.
    double s = g[0] + g[1024] * (m % 2 ? -1.0 : 1.0);
    // Bins 1 to 1023 each have a mirror image in the upper half, hence the factor 2. With flat
    // gains the sum is 2048 at m = 0 and cancels to 0 elsewhere, leaving a single tap at 256: a
    // pure delay.
    for (int k = 1; k < 1024; ++k) s += 2 * g[size_t(k)] * std::cos(2 * std::numbers::pi * double(k) * m / N);
    h[size_t(n)] = s / N * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / 514.0));
  }
  return h;
}

// Treats everything before x[0] as silence and returns as many samples as it got, so the filter's
// tail after the end is dropped. This matches a stream that starts from a fresh state.
std::vector<double> EqRefConvolve(const std::vector<double>& x, const std::vector<double>& h) {
  std::vector<double> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double acc = 0;
    for (size_t j = 0; j < h.size() && j <= n; ++j) acc += h[j] * x[n - j];
    y[n] = acc;
  }
  return y;
}

// Mixes boosts, cuts, a zero, both extremes and values that don't divide evenly, so that a sign,
// rounding or band order error changes the kernel.
std::array<int8_t, 10> EqTestBands() { return {40, -30, 100, 0, -100, 25, -7, 60, -55, 13}; }

struct EqCase {
  int channels;
  bool isFloat;
};

class EqualizerReference : public ::testing::TestWithParam<EqCase> {};

// Buffers of odd sizes run through one state; the output stays within one
// LSB (16-bit) or 1e-5 (float) of the continuous reference.
TEST_P(EqualizerReference, MatchesDirectConvolutionAcrossBuffers) {
  const auto [channels, isFloat] = GetParam();
  const std::vector<int> buffers = {1000, 1536, 8193};
  size_t total = 0;
  for (int b : buffers) total += size_t(b);
  // A fixed seed per channel count keeps a failure repeatable.
  std::mt19937 rng(7 + channels);
  std::uniform_real_distribution<double> noise(-0.45, 0.45);
  std::vector<std::vector<double>> in(size_t(channels), std::vector<double>(total, 0.0));
  ASSERT_EQ(in.size(), size_t(channels));
  for (size_t i = 0; i < total; ++i)
    for (int c = 0; c < channels; ++c) {
      // Each channel gets its own sine frequency, so swapped or mixed channels can't match the
      // reference. The peak stays below 0.75 of full scale before the boosts.
      const double s = 0.3 * std::sin(0.01 * double(i) * (c + 1)) + noise(rng);
      // Rounding happens here, before the reference is computed, so both paths start from
      // identical 16-bit values.
      in[size_t(c)][i] = isFloat ? s : std::round(s * 32767.0);
    }
  const auto bands = EqTestBands();
  TBandGains gains = FlatBandGains();
  SetBandGains(gains, bands.data());
  TEqualizerState state;
  // Set only once, ahead of the first buffer. Later buffers pass the cleared flag, so they have to
  // run on what the state already holds.
  bool dirty = true;
  std::vector<std::vector<double>> out(static_cast<size_t>(channels));
  size_t at = 0;
  for (int frames : buffers) {
    const int bytes = isFloat ? 4 : 2;
    std::vector<uint8_t> buf(size_t(frames) * size_t(channels) * size_t(bytes));
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        // Samples are interleaved: frame 10, channel 1 of a 16-bit stereo buffer lies at (10 * 2 +
        // 1) * 2 = byte 42.
        uint8_t* p = buf.data() + (size_t(f) * size_t(channels) + size_t(c)) * size_t(bytes);
        const double v = in[size_t(c)][at + size_t(f)];
        if (isFloat) {
          const float fv = float(v);
          std::memcpy(p, &fv, 4);
        } else {
          const int16_t iv = int16_t(v);
          std::memcpy(p, &iv, 2);
        }
      }
    // Takes the size in bytes, not frames, and overwrites buf with the filtered samples.
    ApplyEqualizer(state, buf.data(), buf.size(), isFloat ? 32 : 16, dirty, gains, isFloat, channels);
    EXPECT_FALSE(dirty);
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        const uint8_t* p = buf.data() + (size_t(f) * size_t(channels) + size_t(c)) * size_t(bytes);
        if (isFloat) {
          float fv;
          std::memcpy(&fv, p, 4);
          out[size_t(c)].push_back(fv);
        } else {
          int16_t iv;
          std::memcpy(&iv, p, 2);
          out[size_t(c)].push_back(iv);
        }
      }
    at += size_t(frames);
  }
  const auto h = EqRefKernel(bands);
  for (int c = 0; c < channels; ++c) {
    // Float input goes in as float: the reference starts from the same values.
    std::vector<double> x = in[size_t(c)];
    if (isFloat)
      for (auto& v : x) v = float(v);
    const auto ref = EqRefConvolve(x, h);
    double worst = 0;
    for (size_t i = 0; i < total; ++i) {
      // The reference doesn't clip, so 16-bit expectations are limited to the rails here. Float
      // output is compared without a limit.
      const double want = isFloat ? ref[i] : std::clamp(ref[i], -32768.0, 32767.0);
      worst = std::max(worst, std::abs(out[size_t(c)][i] - want));
    }
    EXPECT_LE(worst, isFloat ? 1e-5 : 1.0) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EqualizerReference,
                         ::testing::Values(EqCase{1, false}, EqCase{2, false}, EqCase{6, false}, EqCase{1, true},
                                           EqCase{2, true}, EqCase{6, true}));

TEST(EqualizerGains, BandValuesGiveTheirSteps) {
  struct Row {
    int v;
    double dB;
  };
  for (const Row& r : {Row{0, 0}, Row{100, 12}, Row{-100, -12}, Row{1, 0}, Row{-1, 0}, Row{-2, -0.2}, Row{50, 6}}) {
    // GainFromBandValue returns 2.0 for unity, so it is halved before conversion to dB. Values 1
    // and -1 truncate to step 0; -2 gives -24 / 20 = -1, or -0.2 dB.
    const double dB = 20 * std::log10(GainFromBandValue(r.v) / 2.0);
    EXPECT_NEAR(dB, r.dB, 1e-4) << "v=" << r.v;
  }
  // The way back gives a value that maps to the same step.
  for (int v = -100; v <= 100; ++v) {
    // Compares gains and not band values, because several values share a step: -1, 0 and 1 all
    // give unity. Only 100 and -100 reach the outermost steps, so they must come back exactly.
    const int8_t back = BandValueFromGain(GainFromBandValue(v));
    EXPECT_FLOAT_EQ(GainFromBandValue(back), GainFromBandValue(v)) << v;
  }
  EXPECT_EQ(BandValueFromGain(GainFromBandValue(100)), 100);
  EXPECT_EQ(BandValueFromGain(GainFromBandValue(-100)), -100);
}

// Filters a copy of the samples and returns it. The flag is raised on every call, so new gains are
// taken each time, while the history in state continues from one call to the next.
std::vector<int16_t> EqRun16(TEqualizerState& state, std::vector<int16_t> samples, const std::array<int8_t, 10>& bands,
                             int channels = 1) {
  TBandGains gains = FlatBandGains();
  SetBandGains(gains, bands.data());
  bool dirty = true;
  ApplyEqualizer(state, reinterpret_cast<uint8_t*>(samples.data()), samples.size() * 2, 16, dirty, gains, false, channels);
  return samples;
}

TEST(EqualizerEdges, FlatSettingDelaysBy256FromSilence) {
  std::vector<int16_t> in(3000);
  // The conversion to int has to come before the subtraction, since size_t would wrap below zero.
  // The values span -10000 to 10000.
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(int(i * 37 % 20001) - 10000);
  TEqualizerState state;
  const auto out = EqRun16(state, in, {});
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(out[i], 0) << i;
  // The kernel's centre tap is slightly below 1, about 0.99996, because the window peaks at tap
  // 257. At 10000 that is off by about 0.4, which with rounding stays within the tolerance of 1.
  for (size_t i = 256; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - 256], 1) << i;
}

TEST(EqualizerEdges, ClipsIntegersAndKeepsFloatAboveOne) {
  // +12 dB everywhere on a loud 16-bit signal: clipped at the rails.
  std::array<int8_t, 10> boost;
  boost.fill(100);
  std::vector<int16_t> in(4000, 20000);
  TEqualizerState state;
  // 20000 * 3.98 is about 79600, far above the 16-bit limit, so the constant part of the output
  // has to sit at 32767.
  const auto out = EqRun16(state, in, boost);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);

  std::vector<float> f(2048, 1.5f);
  TBandGains flat = FlatBandGains();
  bool dirty = true;
  TEqualizerState fstate;
  ApplyEqualizer(fstate, reinterpret_cast<uint8_t*>(f.data()), f.size() * 4, 32, dirty, flat, true, 1);
  // Sample 1000 lies beyond all 513 taps, so the start-up from silence no longer affects it. Float
  // samples above 1.0 must pass unclipped.
  EXPECT_NEAR(f[1000], 1.5f, 1e-4);
}

TEST(EqualizerEdges, ShortBufferLeavesTailFromBlockEnd) {
  // 1000 frames, then silence: the next buffer's head is the tail of the first.
  std::vector<int16_t> a(1000, 8000);
  TEqualizerState state;
  EqRun16(state, a, {});
  // This call raises the dirty flag again, so the test also shows that taking gains anew doesn't
  // clear the history of the previous buffer.
  const auto b = EqRun16(state, std::vector<int16_t>(600, 0), {});
  // With the delay of 256, b[i] is a[744 + i] up to i = 255 and silence afterwards. The ranges
  // stop at 240 and restart at 280 to keep clear of the switch.
  for (int i = 0; i < 240; ++i) EXPECT_NEAR(b[size_t(i)], 8000, 1) << i;  // delayed input still arriving
  for (int i = 280; i < 600; ++i) EXPECT_NEAR(b[size_t(i)], 0, 1) << i;
}

TEST(EqualizerEdges, StreamsBeyondTheStoreAreLeftAlone) {
  std::vector<int16_t> in(9 * 100, 1234);
  TEqualizerState state;
  // Nine channels are more than the state can hold, and the call must then return all 900 samples
  // unchanged, without even the usual delay.
  EXPECT_EQ(EqRun16(state, in, {}, 9), in);
}

// A sine at each band's centre comes out within 0.5 dB of the band's gain.
TEST(EqualizerResponse, BandCentresFollowTheirSetting) {
  constexpr double rate = 48000;
  for (int band = 0; band < 10; ++band) {
    for (int v : {100, -100, 50}) {
      std::array<int8_t, 10> bands{};
      bands[size_t(band)] = int8_t(v);
      // Neighbours at the same value, so the centre of a narrow band is not pulled by the window.
      if (band > 0) bands[size_t(band) - 1] = int8_t(v);
      if (band < 9) bands[size_t(band) + 1] = int8_t(v);
      const double lo = kEqBandEdges[size_t(band)], hi = kEqBandEdges[size_t(band) + 1];
      const double bin = band == 0 ? 1.5 : (lo + hi) / 2;
      // One bin is 48000 / 2048 = 23.4375 Hz wide, so the 1.5 used for band 0 is about 35 Hz.
      const double freq = bin * rate / 2048;
      std::vector<float> x(16384);
      for (size_t i = 0; i < x.size(); ++i) x[i] = float(0.25 * std::sin(2 * std::numbers::pi * freq * double(i) / rate));
      TBandGains gains = FlatBandGains();
      SetBandGains(gains, bands.data());
      TEqualizerState state;
      bool dirty = true;
      ApplyEqualizer(state, reinterpret_cast<uint8_t*>(x.data()), x.size() * 4, 32, dirty, gains, true, 1);
      double sum = 0;
      // Leaves out the first 4096 samples, which include the delay and the filling of the filter,
      // so only the settled sine is measured.
      for (size_t i = 4096; i < x.size(); ++i) sum += double(x[i]) * x[i];
      const double rms = std::sqrt(sum / double(x.size() - 4096));
      // The RMS of a sine is its amplitude divided by the square root of 2, so the result is the
      // gain relative to the input of 0.25.
      const double dB = 20 * std::log10(rms / (0.25 / std::sqrt(2.0)));
      EXPECT_NEAR(dB, 20 * std::log10(GainFromBandValue(v) / 2.0), 0.5) << "band " << band << " v=" << v;
    }
  }
}

// One case of sample bytes before and after the gain, in little-endian order. volume is scaled so
// that 10000 is unity: 20000 doubles and 5000 halves.
struct GainRow {
  const char* name;
  int bits;
  bool isFloat;
  std::vector<uint8_t> in;
  uint16_t volume;
  std::vector<uint8_t> want;
};

TEST(ApplyGain, PerFormat) {
  auto f32 = [](std::initializer_list<float> v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
  };
  // In the s16 row 0xB1E0 is -20000, which doubled clips to -32768, or 0x8000. The s32 row doubles
  // 0xC0000000 to exactly -2147483648, which must still become 0x80000001.
  const std::vector<GainRow> rows = {
      // 8-bit: offset 128; 228 → 100 × 2 = 200 → clipped 127 → 255; 28 → −100 × 2 → −128 → 0; 138 → 10×2 → 148.
      {"u8 double", 8, false, {228, 28, 138, 128}, 20000, {255, 0, 148, 128}},
      {"u8 half truncates", 8, false, {131, 125}, 5000, {129, 127}},  // 3/2 → 1, −3/2 → −1
      // 16-bit: 20000 × 2 clips; −7 × 0.5 → −3 (toward zero).
      {"s16", 16, false, {0x20, 0x4E, 0xF9, 0xFF, 0xE0, 0xB1}, 20000, {0xFF, 0x7F, 0xF2, 0xFF, 0x00, 0x80}},
      {"s16 half", 16, false, {0xF9, 0xFF}, 5000, {0xFD, 0xFF}},
      // 24-bit: −2 sign-extended, × 3 = −6; 0x500000 × 2 clips to 0x7FFFFF.
      {"s24", 24, false, {0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x50}, 30000, {0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"s24 negative clip", 24, false, {0x00, 0x00, 0xB0}, 20000, {0x00, 0x00, 0x80}},
      // 32-bit: clipped to ±2147483647 (not −2147483648).
      {"s32", 32, false, {0x00, 0x00, 0x00, 0xC0, 0x10, 0x00, 0x00, 0x00}, 20000, {0x01, 0x00, 0x00, 0x80, 0x20, 0x00, 0x00, 0x00}},
      {"f32", 32, true, f32({0.5f, -2.0f}), 20000, f32({1.0f, -4.0f})},
  };
  for (const auto& r : rows) {
    auto data = r.in;
    ApplyGain(data.data(), data.size(), r.bits, r.volume, r.isFloat, 1);
    EXPECT_EQ(data, r.want) << r.name;
  }
  // An empty buffer and a trailing partial sample are left alone.
  std::vector<uint8_t> odd = {0x10, 0x00, 0x7F};
  // Three bytes hold one 16-bit sample and half of another: 0x0010 doubles to 0x0020 and the lone
  // 0x7F stays. The call after it passes a null pointer, which is acceptable only because the size
  // is 0.
  ApplyGain(odd.data(), odd.size(), 16, 20000, false, 1);
  EXPECT_EQ(odd, (std::vector<uint8_t>{0x20, 0x00, 0x7F}));
  ApplyGain(nullptr, 0, 16, 20000, false, 1);
}

}  // namespace
