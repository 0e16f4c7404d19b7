/*
 * Runs the audio filter from several threads: once with settings changing during streaming, once
 * with two filters working side by side. The first test checks that the last volume survives, the
 * second that parallel output equals that of a sequential run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaSample.h"
#include "playback/audio/UAudioFilter.h"

using namespace playback::audio;

namespace {

dshow::MediaType AftStereo16() {
  dshow::WaveFormatEx w{dshow::WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
  return dshow::MediaType(dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_PCM, dshow::FORMAT_WaveFormatEx,
                          dshow::BuildWaveFormatEx(w));
}

void AftTransform(TAudioFilter& f, std::vector<int16_t>& data) {
  dshow::TBCMediaSample sample(nullptr, reinterpret_cast<uint8_t*>(data.data()), int32_t(data.size() * 2));
  sample.SetActualDataLength(int32_t(data.size() * 2));
  f.Transform(&sample);
}

std::vector<int16_t> AftSignal(int seed, size_t frames) {
  std::vector<int16_t> v(frames * 2);
  // Values run from -6000 to 6000; the seed shifts the starting point, so different seeds give
  // different streams.
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(int((i * 97 + size_t(seed) * 13) % 12001) - 6000);
  return v;
}

// The user-interface thread changes every setting while the streaming thread
// transforms; each buffer comes out whole and the last settings hold.
TEST(AudioFilterThreads, SettingsChangeWhileStreaming) {
  auto filter = com::Make<TAudioFilter>();
  filter->SetMediaType(dshow::PINDIR_INPUT, AftStereo16());
  std::atomic<bool> stop{false};
  std::atomic<int> buffers{0};
  std::thread streaming([&] {
    // The same vector goes round, so each output becomes the next input.
    auto data = AftSignal(1, 1237);
    while (!stop) {
      AftTransform(*filter.Get(), data);
      ++buffers;
    }
  });
  uint16_t lastVolume = 0;
  // Runs at least 300 passes and goes on until 20 buffers are through, so the settings really
  // change during streaming even if that thread starts late.
  for (int i = 0; i < 300 || buffers < 20; ++i) {
    const int8_t bands[10] = {int8_t(i % 100), 0, int8_t(-(i % 50)), 10, 0, 0, 0, 0, 0, int8_t(i % 7)};
    filter->SetBands(bands);
    lastVolume = uint16_t(5000 + i % 1000);
    filter->SetVolume(lastVolume);
    filter->SetEqualizerOn(i % 2 == 0);
    filter->SetChannel(uint8_t(i % 3));
    filter->SetChannelSelect(uint8_t(i % 4 != 0));
    int8_t back[10];
    filter->GetBands(back);
    uint16_t volume;
    filter->GetVolume(&volume);
    (void)filter->GetChannelSelectActive();
    (void)filter->GetFormatUsable();
    // Now and then the format is analysed afresh in the middle of the stream.
    if (i % 50 == 0) filter->SetMediaType(dshow::PINDIR_INPUT, AftStereo16());
  }
  stop = true;
  // Joined before the final check, and before the atomics and the filter captured by reference go
  // away.
  streaming.join();
  EXPECT_GT(buffers.load(), 0);
  uint16_t volume = 0;
  filter->GetVolume(&volume);
  EXPECT_EQ(volume, lastVolume);
}

// Two graphs, each with its own filter, equalize at the same time: each
// stream comes out as it would alone (no shared tails).
TEST(AudioFilterThreads, TwoFiltersKeepTheirOwnTails) {
  const int8_t bands[10] = {60, -40, 20, 0, 100, -100, 30, 0, -20, 50};
  auto run = [&](TAudioFilter& f, int seed, std::vector<std::vector<int16_t>>& out) {
    for (int b = 0; b < 40; ++b) {
      // Lengths grow from 1000 to 2443 frames and pass the 1536-frame block at b = 15, so tails
      // are carried both within and between buffers.
      auto data = AftSignal(seed + b, 1000 + size_t(b) * 37);
      AftTransform(f, data);
      out.push_back(std::move(data));
    }
  };
  auto make = [&] {
    auto f = com::Make<TAudioFilter>();
    f->SetMediaType(dshow::PINDIR_INPUT, AftStereo16());
    f->SetChannelSelect(0);
    f->SetBands(bands);
    f->SetEqualizerOn(true);
    return f;
  };
  std::vector<std::vector<int16_t>> aloneA, aloneB, togetherA, togetherB;
  {
    auto a = make(), b = make();
    run(*a.Get(), 1, aloneA);
    run(*b.Get(), 500, aloneB);
  }
  // New filters, because the first pair ended with filled tails and the runs must start alike to
  // compare exactly.
  auto a = make(), b = make();
  // Each thread has its own filter and output vector; the bands are shared but only read.
  std::thread ta([&] { run(*a.Get(), 1, togetherA); });
  std::thread tb([&] { run(*b.Get(), 500, togetherB); });
  ta.join();
  tb.join();
  EXPECT_EQ(togetherA, aloneA);
  EXPECT_EQ(togetherB, aloneB);
}

}  // namespace
