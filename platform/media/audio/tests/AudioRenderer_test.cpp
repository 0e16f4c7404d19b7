// The audio renderer over the capture device on the virtual clock: formats,
// states, clock, volume and balance, and the renderer category.
#include <cmath>

#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/media/audio/tests/AudioTestSupport.h"
#include "platform/rtl/Clock.h"

namespace media::audiotest {
namespace {

// The order of the members matters: the scoped clock refers to time_, so it is built after it and
// destroyed before it, and the device is made with the virtual clock already in place.
class AudioRenderer : public ::testing::Test {
protected:
  rtl::VirtualClock time_{46000.0, true};
  rtl::ScopedClock scoped_{time_};
  std::shared_ptr<TCaptureAudioDevice> device_ = std::make_shared<TCaptureAudioDevice>();
};

struct TFormatCase {
  const char* Name;
  MediaType Type;
  bool Accepted;
};

// Changes the block alignment alone, so a refusal can be put down to that field. The type must
// hold a readable wave format, or value() throws.
MediaType WithBlockAlign(MediaType mt, uint16_t align) {
  auto w = dshow::ReadWaveFormatEx(mt.Format()).value();
  w.BlockAlign = align;
  return MediaType(mt.majortype, mt.subtype, mt.formattype, dshow::BuildWaveFormatEx(w));
}

TEST_F(AudioRenderer, TakesPcmAndFloatUpToEightChannelsAndRefusesTheRest) {
  // The format block still describes PCM, so the subtype is the one thing left to refuse.
  MediaType mp2 = PcmType(48000, 2);
  mp2.subtype = com::FourCCGUID(dshow::WAVE_FORMAT_MPEG);
  const TFormatCase cases[] = {
      {"pcm16 stereo", PcmType(48000, 2), true},
      {"pcm8 mono", PcmType(8000, 1, 8), true},
      {"pcm24 5.1 extensible", PcmType(48000, 6, 24, false, true), true},
      {"float 7.1", PcmType(48000, 8, 32, true), true},
      {"float 5.1 extensible", PcmType(44100, 6, 32, true, true), true},
      {"no channels", PcmType(48000, 0), false},
      {"nine channels", PcmType(48000, 9), false},
      {"rate zero", PcmType(0, 2), false},
      {"block align off", WithBlockAlign(PcmType(48000, 2), 3), false},
      {"12-bit", PcmType(48000, 2, 12), false},
      {"16-bit float", PcmType(48000, 2, 16, true), false},
      {"compressed subtype", mp2, false},
  };
  // The type is tried twice: by asking the renderer, and by connecting a source that offers it.
  // The graph is not run, so it does not matter that the block holds 16-bit stereo in all the
  // cases.
  for (const TFormatCase& c : cases) {
    TRenderGraph graph(RampBlocks(1, 48000, 2, 480), c.Type, device_);
    EXPECT_EQ(c.Accepted ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED, graph.Renderer()->CheckMediaType(c.Type))
        << c.Name;
    const HRESULT hr = graph.Connect();
    EXPECT_EQ(c.Accepted, com::SUCCEEDED(hr)) << c.Name;
  }
}

TEST_F(AudioRenderer, PlaysEveryBlockInOrderAtTheGraphClocksPace) {
  // A block of 960 frames lasts 20 ms at 48000 Hz.
  const auto blocks = RampBlocks(10, 48000, 2, 960);  // 200 ms
  TRenderGraph graph(blocks, PcmType(48000, 2), device_);
  ASSERT_EQ(com::S_OK, graph.Connect());

  // The graph takes the renderer's clock by itself.
  auto mf = com::QueryAs<dshow::IMediaFilter>(graph.Graph(), dshow::IID_IMediaFilter);
  // Pausing makes the graph choose its clock and opens the device without letting it play, so both
  // can be checked before any sound is heard.
  ASSERT_EQ(com::S_OK, graph.Control()->Pause());
  ComPtr<dshow::IReferenceClock> chosen, own;
  ASSERT_EQ(com::S_OK, mf->GetSyncSource(chosen.Put()));
  // The renderer inherits IUnknown through more than one base; the cast picks one of them for the
  // query.
  own = com::QueryAs<dshow::IReferenceClock>(static_cast<dshow::IBaseFilter*>(graph.Renderer()),
                                             dshow::IID_IReferenceClock);
  ASSERT_TRUE(own);
  EXPECT_EQ(own.Get(), chosen.Get());
  EXPECT_TRUE(device_->IsOpen());
  EXPECT_TRUE(device_->IsPaused());

  REFERENCE_TIME before = 0;
  own->GetTime(&before);
  EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
  // Complete only once all of it has been heard.
  EXPECT_EQ(0u, device_->Queued());
  EXPECT_GE(device_->Played(), 10u * 960);

  const auto played = device_->Blocks();
  ASSERT_EQ(blocks.size(), played.size());
  // Never more than 100 ms queued ahead of the device.
  for (const auto& b : played) EXPECT_LE(b.Ahead, 4800u);
  for (size_t i = 1; i < played.size(); ++i) {
    // Back to back, and heard as far apart as their sample times say.
    EXPECT_EQ(played[i - 1].Frame + 960, played[i].Frame) << i;
    // Both differences are in 100 ns units, so neighbouring blocks are 200,000 apart on either
    // side.
    EXPECT_EQ(played[i].StreamTime - played[0].StreamTime, played[i].HeardAt - played[0].HeardAt) << i;
  }
  const auto heard = device_->Heard();
  const auto expected = Joined(blocks);
  const size_t at = size_t(played[0].Frame) * 4;
  // std::equal reads as many bytes from heard as expected holds, so the length has to be asserted
  // first.
  ASSERT_GE(heard.size(), at + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin() + long(at)));

  // The renderer's clock moved with what the device played.
  REFERENCE_TIME after = 0;
  own->GetTime(&after);
  // Multiplying before dividing keeps the fraction: 9600 frames give 9600 * 10,000,000 / 48000 =
  // 2,000,000 units, or 200 ms. The clock may differ from that by a millisecond either way.
  EXPECT_GE(after - before, REFERENCE_TIME(device_->Played()) * 10'000'000 / 48000 - dshow::MILLISECONDS);
  EXPECT_LE(after - before, REFERENCE_TIME(device_->Played()) * 10'000'000 / 48000 + dshow::MILLISECONDS);

  ASSERT_EQ(com::S_OK, graph.Control()->Stop());
  EXPECT_FALSE(device_->IsOpen());
}

TEST_F(AudioRenderer, PauseHoldsTheDeviceAndRunResumesIt) {
  // Fifty blocks are one second of sound, so the stream is far from its end when the pause comes
  // after three.
  TRenderGraph graph(RampBlocks(50, 48000, 2, 960), PcmType(48000, 2), device_);
  ASSERT_EQ(com::S_OK, graph.Connect());
  ASSERT_TRUE(com::SUCCEEDED(graph.Control()->Run()));
  while (device_->Blocks().size() < 3) time_.Sleep(5);
  ASSERT_EQ(com::S_OK, graph.Control()->Pause());
  EXPECT_TRUE(device_->IsPaused());
  const uint64_t played = device_->Played();
  // Half a second on the virtual clock would play 24,000 frames if the device were still running.
  time_.Sleep(500);
  EXPECT_EQ(played, device_->Played());

  // A flush drops what the device has not played yet.
  auto pin = graph.RendererPin();
  // The flush comes while the graph is paused, so an empty queue means the sound was dropped, not
  // played.
  ASSERT_EQ(com::S_OK, pin->BeginFlush());
  EXPECT_EQ(0u, device_->Queued());
  ASSERT_EQ(com::S_OK, pin->EndFlush());

  ASSERT_TRUE(com::SUCCEEDED(graph.Control()->Run()));
  EXPECT_FALSE(device_->IsPaused());
  // The stream has sound left to deliver after the flush, and the device must now advance past the
  // count taken at the pause.
  time_.Sleep(50);
  EXPECT_GT(device_->Played(), played);
  ASSERT_EQ(com::S_OK, graph.Control()->Stop());
  EXPECT_FALSE(device_->IsOpen());
}

TEST_F(AudioRenderer, ATypeChangeMidStreamReopensTheDevice) {
  auto blocks = RampBlocks(4, 48000, 2, 960);
  auto tail = RampBlocks(4, 44100, 1, 441, 5000);
  tail[0].NewType = PcmType(44100, 1);
  for (TBlock& b : tail) {
    // The first four blocks last 4 * 20 ms = 80 ms, which is 800,000 units of 100 ns; the shift
    // makes the second part follow without a gap. Its own blocks are 441 frames at 44100 Hz, 10 ms
    // each.
    b.Start += 800'000;
    blocks.push_back(b);
  }
  TRenderGraph graph(blocks, PcmType(48000, 2), device_);
  ASSERT_EQ(com::S_OK, graph.Connect());
  EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
  // One opening for the connected type and one for the type carried by tail[0].
  EXPECT_EQ(2, device_->Opens());
  EXPECT_EQ(44100u, device_->Format().SampleRate);
  EXPECT_EQ(1, device_->Format().Channels);
  const auto played = device_->Blocks();
  // Eight blocks went in, but the list is expected to hold the four that followed the reopening,
  // so its last entry is tail[3].
  ASSERT_EQ(4u, played.size());
  EXPECT_EQ(tail[3].Data, played[3].Data);
}

TEST_F(AudioRenderer, AShortSamplePlaysItsWholeFrames) {
  auto blocks = RampBlocks(2, 48000, 2, 100);
  blocks[1].Data.resize(blocks[1].Data.size() - 3);  // 98 frames and three bytes
  TRenderGraph graph(blocks, PcmType(48000, 2), device_);
  ASSERT_EQ(com::S_OK, graph.Connect());
  EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
  const auto played = device_->Blocks();
  ASSERT_EQ(2u, played.size());
  // 100 frames of 4 bytes less 3 bytes leave 397, which is 99 whole frames and one byte over. That
  // byte is dropped: passed on, it would shift the samples of whatever follows.
  EXPECT_EQ(99u * 4, played[1].Data.size());
}

TEST_F(AudioRenderer, ADeviceThatDoesNotOpenEndsTheStreamWithAnError) {
  device_->FailOpen(true);
  TRenderGraph graph(RampBlocks(10, 48000, 2, 960), PcmType(48000, 2), device_);
  // Connecting does not open the device, so it succeeds even here; the failure shows when the
  // graph runs.
  ASSERT_EQ(com::S_OK, graph.Connect());
  EXPECT_EQ(dshow::EC_ERRORABORT, graph.RunToEnd());
  EXPECT_TRUE(device_->Blocks().empty());
}

TEST_F(AudioRenderer, ADeviceThatStopsPullingDoesNotHoldTheEndOfStreamForever) {
  device_->Stall(true);
  // Both blocks fall within what is queued ahead, so only the end waits.
  TRenderGraph graph(RampBlocks(2, 48000, 2, 480), PcmType(48000, 2), device_);
  ASSERT_EQ(com::S_OK, graph.Connect());
  // The device never reports the sound as played, so completion has to come from the renderer
  // giving up its wait.
  EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
  EXPECT_EQ(2u, device_->Blocks().size());
  // Both blocks of 480 frames are still queued, which shows that the end was not reached by
  // playing them.
  EXPECT_EQ(960u, device_->Queued());
}

// Both values are in hundredths of a decibel. Volume runs from -10000 to 0; a positive balance
// lowers the left channel, a negative one the right.
struct TGainCase {
  int32_t Volume;
  int32_t Balance;
};

TEST_F(AudioRenderer, VolumeAndBalanceScaleTheSamples) {
  const TGainCase cases[] = {{0, 0}, {-1505, 0}, {-10000, 0}, {0, 2000}, {-600, -3000}, {0, 10000}};
  const auto blocks = RampBlocks(2, 48000, 2, 4800, -9600);
  const auto source = Joined(blocks);
  for (const TGainCase& c : cases) {
    // A new device for each case keeps its recorded blocks apart from those of the case before.
    auto device = std::make_shared<TCaptureAudioDevice>();
    TRenderGraph graph(blocks, PcmType(48000, 2), device);
    ASSERT_EQ(com::S_OK, graph.Connect());
    // The interface is asked of the graph, not of the renderer, so the settings have to be passed
    // on by the graph.
    auto audio = com::QueryAs<dshow::IBasicAudio>(graph.Graph(), dshow::IID_IBasicAudio);
    ASSERT_EQ(com::S_OK, audio->put_Volume(c.Volume));
    ASSERT_EQ(com::S_OK, audio->put_Balance(c.Balance));
    // None of the cases uses 1, so a getter that writes nothing is caught.
    int32_t v = 1, b = 1;
    audio->get_Volume(&v);
    audio->get_Balance(&b);
    EXPECT_EQ(c.Volume, v);
    EXPECT_EQ(c.Balance, b);
    EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());

    // The divisor is 2000 because 20 dB, or 2000 hundredths, is a factor of ten in amplitude:
    // -1505 gives about 0.177. The lowest value means silence, not a gain of -100 dB.
    const double volume = c.Volume <= -10000 ? 0.0 : std::pow(10.0, c.Volume / 2000.0);
    // A balance of 2000 leaves the right channel alone and scales the left by 0.1; at 10000 the
    // left is silent.
    const double left = c.Balance > 0 ? (c.Balance >= 10000 ? 0.0 : std::pow(10.0, -c.Balance / 2000.0)) : 1.0;
    const double right = c.Balance < 0 ? std::pow(10.0, c.Balance / 2000.0) : 1.0;
    std::vector<uint8_t> heard;
    for (const auto& block : device->Blocks()) heard.insert(heard.end(), block.Data.begin(), block.Data.end());
    ASSERT_EQ(source.size(), heard.size());
    int worst = 0;
    for (size_t i = 0; i < source.size(); i += 2) {
      int16_t in, out;
      std::memcpy(&in, &source[i], 2);
      std::memcpy(&out, &heard[i], 2);
      // i counts bytes, so i / 2 is the sample's index; in interleaved stereo the even ones are
      // left.
      const double gain = volume * ((i / 2) % 2 == 0 ? left : right);
      worst = std::max(worst, int(std::abs(std::lround(in * gain) - out)));
    }
    // One step of difference is allowed, as the renderer may round differently from lround.
    EXPECT_LE(worst, 1) << c.Volume << " " << c.Balance;
  }
}

TEST_F(AudioRenderer, FloatVolumeFollowsTheSameCurve) {
  TPcmFormat f{48000, 6, 32, TSampleKind::Float, DefaultChannelMask(6)};
  // 600 samples are 100 frames of six channels; the check at the end looks at the first frame.
  std::vector<float> samples(600, 0.5f);
  std::vector<uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  // Balance right: front and back left are attenuated, centre and LFE not.
  ApplyGains(bytes, f, ChannelGains(-1505, 1000, 6, f.ChannelMask));
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  // The left channels get both reductions: 15.05 dB of volume and 10 dB of balance, a factor of
  // about 0.177 * 0.316 = 0.056.
  const float v = float(std::pow(10.0, -1505 / 2000.0)), side = v * float(std::pow(10.0, -1000 / 2000.0));
  // Channels follow the speaker mask's order: front left, front right, centre, LFE, back left,
  // back right. Indexes 0 and 4 are therefore the reduced ones.
  const float expected[6] = {side, v, v, v, side, v};
  for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(0.5f * expected[c], samples[size_t(c)]) << c;
}

TEST_F(AudioRenderer, RefusesVolumeAndBalanceOutOfRange) {
  // No graph is needed, as the setters check their ranges without a connection. The values tried
  // lie one step outside the limits.
  auto renderer = com::Make<TAudioRenderer>(CLSID_DSoundRender, device_);
  EXPECT_EQ(com::E_INVALIDARG, renderer->put_Volume(1));
  EXPECT_EQ(com::E_INVALIDARG, renderer->put_Volume(-10001));
  EXPECT_EQ(com::E_INVALIDARG, renderer->put_Balance(10001));
  EXPECT_EQ(com::E_POINTER, renderer->get_Volume(nullptr));
}

// Returns the name and class id of each entry in the audio renderer category, in the enumerator's
// order. The test above it compares with S_OK because an empty category yields S_FALSE, a success
// code that comes without an enumerator.
std::vector<std::pair<std::string, std::string>> Category() {
  std::vector<std::pair<std::string, std::string>> out;
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  ComPtr<com::IEnumMoniker> e;
  if (!devEnum || devEnum->CreateClassEnumerator(dshow::CLSID_AudioRendererCategory, e.Put(), 0) != com::S_OK)
    return out;
  com::IMoniker* m = nullptr;
  while (e->Next(1, &m, nullptr) == com::S_OK) {
    // Releases the reference that Next returned at the end of the pass.
    ComPtr<com::IMoniker> held(m, false);
    ComPtr<com::IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()));
    std::string name, clsid;
    com::ReadBagString(bag.Get(), "FriendlyName", name);
    com::ReadBagString(bag.Get(), "CLSID", clsid);
    out.emplace_back(name, clsid);
  }
  return out;
}

TEST_F(AudioRenderer, TheCategoryListsBothDefaultRenderersAndMakesThem) {
  RegisterMediaFilters();
  const auto entries = Category();
  // Name and class id are compared as a pair, so an entry with the right name but the other class
  // does not count.
  const std::pair<std::string, std::string> dsound{"Default DirectSound Device", com::GUIDToString(CLSID_DSoundRender)};
  const std::pair<std::string, std::string> waveout{"Default WaveOut Device", com::GUIDToString(CLSID_AudioRender)};
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), dsound));
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), waveout));
  // Every entry of the category is one of the two classes.
  for (const auto& [name, clsid] : entries)
    EXPECT_TRUE(clsid == dsound.second || clsid == waveout.second) << name;

  for (const dshow::CLSID& clsid : {CLSID_DSoundRender, CLSID_AudioRender}) {
    auto filter = com::CreateInstance<dshow::IBaseFilter>(clsid, dshow::IID_IBaseFilter);
    ASSERT_TRUE(filter);
    dshow::CLSID got{};
    filter->GetClassID(&got);
    // Both ids create the same kind of filter, so the filter has to remember which of them it was
    // made for.
    EXPECT_EQ(clsid, got);
    EXPECT_TRUE(com::QueryAs<dshow::IBasicAudio>(filter.Get(), dshow::IID_IBasicAudio));
    // The graph can take its clock from a filter only if that filter answers to this interface.
    EXPECT_TRUE(com::QueryAs<dshow::IReferenceClock>(filter.Get(), dshow::IID_IReferenceClock));
  }
}

}  // namespace
}  // namespace media::audiotest
