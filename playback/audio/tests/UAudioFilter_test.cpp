/*
 * Drives the audio filter as a graph would, setting an input type and passing samples through
 * Transform, and compares the buffer with expected values. The tests cover format acceptance,
 * channel copying, the equalizer with its pre-amp, a type change carried by a sample, and
 * insertion into a graph. Each fixture test gets a fresh filter, and settings are made before the
 * buffer that should show them. Equalized output is compared with input 256 frames earlier, the
 * delay of the equalizer's centre tap.
 */
#include "playback/audio/UAudioFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaSample.h"
#include "playback/graph/UVxGraphBuilder.h"

using namespace playback::audio;

namespace {

// A negative blockAlign asks for the computed one, such as 2 × 16 / 8 = 4 for 16-bit stereo;
// passing a value lets a row state an alignment that does not match its other fields.
dshow::MediaType AfPcmType(uint16_t tag, int channels, int bits, uint32_t rate = 48000, int blockAlign = -1,
                           const com::GUID& sub = dshow::MEDIASUBTYPE_PCM) {
  dshow::WaveFormatEx w;
  w.FormatTag = tag;
  w.Channels = uint16_t(channels);
  w.SamplesPerSec = rate;
  w.BlockAlign = uint16_t(blockAlign < 0 ? channels * bits / 8 : blockAlign);
  w.AvgBytesPerSec = rate * w.BlockAlign;
  w.BitsPerSample = uint16_t(bits);
  return dshow::MediaType(dshow::MEDIATYPE_Audio, sub, dshow::FORMAT_WaveFormatEx, dshow::BuildWaveFormatEx(w));
}

// The subtype is left null, so the sample format can be told only from the tag and SubFormat.
dshow::MediaType AfExtensibleType(const com::GUID& subFormat, uint16_t cbSize) {
  dshow::WaveFormatExtensible e;
  e.Wfx = {dshow::WAVE_FORMAT_EXTENSIBLE, 2, 44100, 44100 * 8, 8, 32, 22};
  e.ValidBitsPerSample = 32;
  e.ChannelMask = 3;
  e.SubFormat = subFormat;
  auto block = dshow::BuildWaveFormatExtensible(e);
  // Overwrites the little-endian cbSize field at bytes 16 and 17 while the block keeps its full
  // length, so a row can declare 21 extension bytes where 22 are present.
  block[16] = uint8_t(cbSize);
  block[17] = 0;
  return dshow::MediaType(dshow::MEDIATYPE_Audio, com::GUID_NULL, dshow::FORMAT_WaveFormatEx, block);
}

// Runs one buffer through Transform the way the input pin hands it over.
template <typename T>
void AfRun(TAudioFilter& f, std::vector<T>& data) {
  // The sample wraps the vector's own memory, so the filter's result is found in data afterwards.
  dshow::TBCMediaSample sample(nullptr, reinterpret_cast<uint8_t*>(data.data()), int32_t(data.size() * sizeof(T)));
  sample.SetActualDataLength(int32_t(data.size() * sizeof(T)));
  // A fatal assertion in a helper ends only the helper; the calling test goes on to its own
  // checks.
  ASSERT_EQ(f.Transform(&sample), com::S_OK);
  EXPECT_EQ(sample.GetActualDataLength(), int32_t(data.size() * sizeof(T)));
}

std::vector<int16_t> AfRamp(size_t frames, int channels) {
  std::vector<int16_t> v(frames * size_t(channels));
  // Values stay between -8000 and 8000 plus 7 per channel index, far from clipping. Neighbouring
  // samples differ, so a copied, swapped or shifted channel shows up.
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(int(i * 131 % 16001) - 8000 + int(i % size_t(channels)) * 7);
  return v;
}

class AudioFilterTest : public ::testing::Test {
protected:
  com::ComPtr<TAudioFilter> filter = com::Make<TAudioFilter>();
};

TEST_F(AudioFilterTest, ModeOneCopiesLeftOntoRightAndLeavesTheRest) {
  ASSERT_EQ(filter->SetMediaType(dshow::PINDIR_INPUT, AfPcmType(1, 2, 16)), com::S_OK);
  EXPECT_TRUE(filter->GetFormatUsable());
  EXPECT_TRUE(filter->GetChannelSelectActive());
  EXPECT_EQ(filter->SetChannel(1), 0);
  EXPECT_EQ(filter->GetChannel(), 1);
  const auto in = AfRamp(1000, 2);
  auto data = in;
  AfRun(*filter.Get(), data);
  for (size_t f = 0; f < 1000; ++f) {
    EXPECT_EQ(data[2 * f], in[2 * f]);
    EXPECT_EQ(data[2 * f + 1], in[2 * f]);
  }
  // Mode 2 the other way; with selection switched off nothing moves.
  filter->SetChannel(2);
  data = in;
  AfRun(*filter.Get(), data);
  // Indices 10 and 11 are the left and right samples of frame 5, so right has gone onto left.
  EXPECT_EQ(data[10], in[11]);
  EXPECT_EQ(filter->SetChannelSelect(0), 1);
  EXPECT_FALSE(filter->GetChannelSelectActive());
  data = in;
  AfRun(*filter.Get(), data);
  EXPECT_EQ(data, in);
}

// The data takes two blocks per channel, 1536 and 1464 frames, so the overlap between blocks is
// checked too. Channel mode 1 is set as well and must have no effect on six channels.
TEST_F(AudioFilterTest, SurroundIsEqualizedButNotChannelSelected) {
  filter->SetMediaType(dshow::PINDIR_INPUT, AfPcmType(1, 6, 16));
  EXPECT_FALSE(filter->GetChannelSelectActive());
  filter->SetChannel(1);
  filter->SetEqualizerOn(true);
  const auto in = AfRamp(3000, 6);
  auto data = in;
  AfRun(*filter.Get(), data);
  // A flat setting: every channel is its own input 256 frames later.
  for (size_t f = 256; f < 3000; ++f)
    for (size_t c = 0; c < 6; ++c) ASSERT_NEAR(data[f * 6 + c], in[(f - 256) * 6 + c], 1) << f << "/" << c;
  // The delay's first 256 frames come out as exact zeros because the tails start silent.
  for (size_t i = 0; i < 256 * 6; ++i) ASSERT_EQ(data[i], 0);
}

// One filter takes all the rows in turn, so each analysis must replace the result of the row
// before.
TEST_F(AudioFilterTest, FormatAnalysis) {
  struct Row {
    const char* name;
    dshow::MediaType mt;
    bool usable;
    bool dualMono;
  };
  dshow::DolbyAc3WaveFormat ac3;
  ac3.Wfx = {dshow::WAVE_FORMAT_DOLBY_AC3, 2, 48000, 48000, 1, 0, 5};
  // No format block is given, which is expected to fail, unlike a block that describes an unusable
  // format.
  dshow::MediaType noFormat(dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_PCM, dshow::FORMAT_WaveFormatEx);
  const std::vector<Row> rows = {
      {"pcm stereo 16", AfPcmType(1, 2, 16), true, true},
      {"pcm stereo 24", AfPcmType(1, 2, 24), true, true},
      {"float tag", AfPcmType(3, 2, 32, 48000, -1, dshow::MEDIASUBTYPE_IEEE_FLOAT), true, true},
      {"pcm 12 bits", AfPcmType(1, 2, 12, 48000, 4), false, false},
      {"ac3", dshow::MediaType(dshow::MEDIATYPE_Audio, dshow::MEDIASUBTYPE_DOLBY_AC3, dshow::FORMAT_WaveFormatEx,
                               dshow::BuildDolbyAc3WaveFormat(ac3)), false, false},
      {"ac3 tag on pcm subtype", AfPcmType(dshow::WAVE_FORMAT_DOLBY_AC3, 2, 16), false, false},
      {"extensible float 22", AfExtensibleType(dshow::MEDIASUBTYPE_IEEE_FLOAT, 22), true, true},
      {"extensible float 21", AfExtensibleType(dshow::MEDIASUBTYPE_IEEE_FLOAT, 21), false, false},
      {"extensible other", AfExtensibleType(dshow::MEDIASUBTYPE_DOLBY_AC3, 22), false, false},
      {"no channels", AfPcmType(1, 0, 16, 48000, 0), false, false},
      {"block align off", AfPcmType(1, 2, 16, 48000, 6), false, false},
      {"rate 0", AfPcmType(1, 1, 16, 0), true, false},
  };
  for (const auto& r : rows) {
    // An unusable format is still accepted with S_OK; what the filter can do with it shows only in
    // the two flags.
    EXPECT_EQ(filter->SetMediaType(dshow::PINDIR_INPUT, r.mt), com::S_OK) << r.name;
    EXPECT_EQ(filter->GetFormatUsable(), r.usable) << r.name;
    EXPECT_EQ(filter->GetChannelSelectActive(), r.dualMono) << r.name;
  }
  EXPECT_EQ(filter->SetMediaType(dshow::PINDIR_INPUT, noFormat), com::E_POINTER);
  // The last row left the filter usable, so this proves that the failed call cleared the flag.
  EXPECT_FALSE(filter->GetFormatUsable());
  EXPECT_EQ(filter->AnalyseFormat(nullptr), com::E_POINTER);
}

// Every setting that could alter samples is switched on, so an exact match shows that the format
// alone holds them back.
TEST_F(AudioFilterTest, UnusableDataPassesUntouched) {
  filter->SetMediaType(dshow::PINDIR_INPUT, AfPcmType(dshow::WAVE_FORMAT_DOLBY_AC3, 2, 16));
  filter->SetEqualizerOn(true);
  filter->SetVolume(20000);
  filter->SetChannel(1);
  const auto in = AfRamp(500, 2);
  auto data = in;
  AfRun(*filter.Get(), data);
  EXPECT_EQ(data, in);
}

TEST_F(AudioFilterTest, ExtensibleFloatIsEqualizedAsFloat) {
  filter->SetMediaType(dshow::PINDIR_INPUT, AfExtensibleType(dshow::MEDIASUBTYPE_IEEE_FLOAT, 22));
  filter->SetEqualizerOn(true);
  filter->SetVolume(20000);
  std::vector<float> data(2 * 2000, 0.75f);
  AfRun(*filter.Get(), data);
  // Frame 1000 lies well past the 512 frames the filter needs to fill, so the constant input has
  // settled: 0.75 × 20000 / 10000 = 1.5.
  EXPECT_NEAR(data[2 * 1000], 1.5f, 1e-4);  // doubled, and above 1.0 as float
  EXPECT_NEAR(data[2 * 1000 + 1], 1.5f, 1e-4);
}

TEST_F(AudioFilterTest, PreAmpActsOnlyWithTheEqualizer) {
  filter->SetMediaType(dshow::PINDIR_INPUT, AfPcmType(1, 1, 16));
  ASSERT_EQ(filter->SetVolume(20000), com::S_OK);
  uint16_t volume = 0;
  filter->GetVolume(&volume);
  EXPECT_EQ(volume, 20000);
  std::vector<int16_t> in(2000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i % 2 ? 20000 : 1000);
  auto data = in;
  AfRun(*filter.Get(), data);
  // Volume 20000 alone changes nothing while the equalizer is off.
  EXPECT_EQ(data, in);
  int32_t on = 0;
  filter->SetEqualizerOn(true);
  filter->GetEqualizerOn(&on);
  // The getter reports on as -1, not 1.
  EXPECT_EQ(on, -1);
  AfRun(*filter.Get(), data);
  // 20000 doubled is 40000 and clips to 32767, while 1000 becomes 2000. data still equalled in
  // before this second run, so in serves as the reference.
  for (size_t i = 256; i < in.size(); ++i) ASSERT_NEAR(data[i], in[i - 256] == 20000 ? 32767 : 2000, 1) << i;
}

// Nine channels exceed kEqMaxChannels, yet the format counts as usable. Volume 5000 would halve
// the samples, so the exact match shows that the pre-amp is skipped too.
TEST_F(AudioFilterTest, NineChannelsPassThroughUnequalized) {
  filter->SetMediaType(dshow::PINDIR_INPUT, AfPcmType(1, 9, 16));
  EXPECT_TRUE(filter->GetFormatUsable());
  filter->SetEqualizerOn(true);
  filter->SetVolume(5000);
  const auto in = AfRamp(700, 9);
  auto data = in;
  AfRun(*filter.Get(), data);
  EXPECT_EQ(data, in);
}

TEST_F(AudioFilterTest, SampleTypeChangeAndCallback) {
  // Static, so that the lambda can reach them without a capture. calls is reset below because it
  // would keep its value if the test were repeated in one process.
  static int calls;
  static TAudioFilter* self;
  calls = 0;
  self = filter.Get();
  // The callback runs under the receive lock and may ask the filter back.
  filter->SetSampleCallback([](dshow::IMediaSample*) {
    uint16_t volume = 0;
    // Counts only when the query succeeds and gives 10000, the volume of a filter on which none
    // was set.
    if (self->GetVolume(&volume) == com::S_OK && volume == 10000) ++calls;
  });
  // Starts from an unusable format, so the later checks can pass only if the type attached to the
  // sample was taken over.
  filter->SetMediaType(dshow::PINDIR_INPUT, AfPcmType(dshow::WAVE_FORMAT_DOLBY_AC3, 2, 16));
  filter->SetChannel(1);
  auto data = AfRamp(100, 2);
  dshow::TBCMediaSample sample(nullptr, reinterpret_cast<uint8_t*>(data.data()), int32_t(data.size() * 2));
  sample.SetActualDataLength(int32_t(data.size() * 2));
  auto pcm = AfPcmType(1, 2, 16);
  sample.SetMediaType(&pcm);
  filter->Transform(&sample);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(filter->GetFormatUsable());
  // Left copied onto right in this same buffer: the new type applies to the sample that carries
  // it, not just to later ones.
  EXPECT_EQ(data[1], data[0]);
  filter->SetSampleCallback(nullptr);
}

TEST_F(AudioFilterTest, BandsReadBackAsTheyWereSet) {
  const int8_t bands[10] = {100, -100, 50, -50, 0, 1, -2, 33, -77, 10};
  ASSERT_EQ(filter->SetBands(bands), com::S_OK);
  int8_t back[10];
  ASSERT_EQ(filter->GetBands(back), com::S_OK);
  // Gains are compared instead of band values, since values can share a step: 1 and 0 both give
  // 2.0, and BandValueFromGain turns the gain of 33 into 32.
  for (int b = 0; b < 10; ++b) EXPECT_EQ(GainFromBandValue(back[b]), GainFromBandValue(bands[b])) << b;
  EXPECT_EQ(back[0], 100);
  EXPECT_EQ(back[1], -100);
  EXPECT_EQ(back[4], 0);
}

// Adding the same class twice must return the filter already in the graph. The first call is also
// checked for its log line, and the filter for its interface and class ID.
TEST(AudioFilterGraph, GraphBuilderMakesItOnceAndAnswersTheInterface) {
  auto fg = com::Make<dshow::TFilterGraph>();
  auto graph = com::QueryAs<dshow::IGraphBuilder>(static_cast<dshow::IFilterGraph2*>(fg.Get()), dshow::IID_IGraphBuilder);
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };
  auto first = playback::graph::AddAudioFilter(graph.Get(), CLSID_AudioFilter, "Audio Filter", log);
  ASSERT_TRUE(first);
  EXPECT_EQ(lines.back(), "         Adding Audio Filter : \"Audio Filter\" Succeeded");
  auto again = playback::graph::AddAudioFilter(graph.Get(), CLSID_AudioFilter, "Audio Filter", log);
  EXPECT_EQ(again.Get(), first.Get());
  EXPECT_TRUE(com::QueryAs<IAudioFilter>(first.Get(), IID_IAudioFilter));
  com::CLSID clsid{};
  first->GetClassID(&clsid);
  EXPECT_EQ(clsid, playback::graph::CLSID_VxAudioFilter);
  graph->RemoveFilter(first.Get());
}

}  // namespace
