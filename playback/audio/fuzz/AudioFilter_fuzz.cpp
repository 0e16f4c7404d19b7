// The audio filter over a format block and a buffer from upstream: the first
// byte picks the subtype and the settings, the next one the block's length,
// then the block, then the samples. Nothing may be read or written outside.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaSample.h"
#include "playback/audio/UAudioFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace playback::audio;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t formatLength = std::min<size_t>(data[1], size - 2);
  const std::vector<uint8_t> format(data + 2, data + 2 + formatLength);
  std::vector<uint8_t> samples(data + 2 + formatLength, data + size);
  static const com::GUID subtypes[4] = {dshow::MEDIASUBTYPE_PCM, dshow::MEDIASUBTYPE_IEEE_FLOAT, com::GUID_NULL,
                                        dshow::MEDIASUBTYPE_DOLBY_AC3};
  dshow::MediaType mt(dshow::MEDIATYPE_Audio, subtypes[flags & 3], dshow::FORMAT_WaveFormatEx, format);
  auto filter = com::Make<TAudioFilter>();
  filter->AnalyseFormat(&mt);
  filter->SetEqualizerOn(flags & 4);
  filter->SetChannel(uint8_t((flags >> 3) & 3));
  filter->SetVolume(flags & 32 ? 20000 : 10000);
  const int8_t bands[10] = {int8_t(flags), 100, -100, 0, 50, -50, 1, -2, 127, -128};
  filter->SetBands(bands);
  // The sample may say it holds more than its buffer.
  dshow::TBCMediaSample sample(nullptr, samples.empty() ? nullptr : samples.data(), int32_t(samples.size()));
  sample.SetActualDataLength(int32_t(samples.size()));
  filter->Transform(&sample);
  filter->Transform(&sample);
  return 0;
}
