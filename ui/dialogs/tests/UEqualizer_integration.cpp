// The equalizer dialog driving the audio filter of a running graph: PCM
// source -> audio filter -> the audio renderer over the capture device, on the
// virtual clock. What the device heard shows what the dialog sent.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "platform/dshow/PinUtil.h"
#include "platform/media/PacketDecoders.h"
#include "platform/media/audio/tests/AudioTestSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Input.h"
#include "playback/audio/UAudioFilter.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "ui/dialogs/UEqualizer.h"

namespace {

using com::ComPtr;
using media::audiotest::TBlock;

// 16-bit stereo at 48000 Hz, both channels alike. Start is in units of 100 ns: with 960 frames,
// block 1 starts at 960 * 10,000,000 / 48000 = 200,000, which is 20 ms. n runs on across the
// blocks, so the sine has no jump at their borders.
std::vector<TBlock> EqiSineBlocks(int count, uint32_t frames) {
  std::vector<TBlock> blocks;
  size_t n = 0;
  for (int b = 0; b < count; ++b) {
    TBlock block;
    block.Start = dshow::REFERENCE_TIME(b) * frames * 10'000'000 / 48000;
    block.Data.resize(size_t(frames) * 4);
    for (size_t i = 0; i < block.Data.size(); i += 2, ++n) {
      // n / 2 is a whole-number division that gives left and right of a frame the same value. The
      // peak of 6000 leaves room for doubling within 16 bits.
      const int16_t v = int16_t(std::lround(6000 * std::sin(double(n / 2) * 0.05)));
      std::memcpy(&block.Data[i], &v, 2);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<int16_t> EqiSamples(const std::vector<uint8_t>& bytes, size_t from) {
  // from counts bytes. The min keeps the subtraction from wrapping around when from lies past the
  // end, and an odd last byte is dropped.
  std::vector<int16_t> s((bytes.size() - std::min(from, bytes.size())) / 2);
  std::memcpy(s.data(), bytes.data() + from, s.size() * 2);
  return s;
}

class EqualizerDialogGraph : public ConfigFixture {
protected:
  EqualizerDialogGraph() {
    Start();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    media::RegisterMediaFilters();
    graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
    source = com::Make<media::audiotest::TPcmSource>(blocks, media::audiotest::PcmType(48000, 2));
    renderer = com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, device);
    filter = playback::audio::CreateAudioFilter();
    // The filters are added but not yet joined, so a test can still swap the source before it
    // connects the pins.
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(filter.Get(), u"Audio Filter");
    graph->AddFilter(renderer.Get(), u"Renderer");
    form = std::make_unique<ui::TfrmEqualizer>(nullptr);
    form->CurrentGraph = [this] { return graph; };
  }
  ~EqualizerDialogGraph() override {
    // The graph stops before the form, the back end and the settings are taken away.
    if (auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl)) control->Stop();
    form.reset();
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    core::FreeSettings();
  }
  // Returns void because the ASSERT macros need it. The pins are joined from the source down, so
  // the filter has its input format before its output is connected.
  void Connect() {
    auto filterIn = dshow::PinsOf(filter.Get(), dshow::PINDIR_INPUT).at(0);
    auto filterOut = dshow::PinsOf(filter.Get(), dshow::PINDIR_OUTPUT).at(0);
    auto rendererIn = dshow::PinsOf(renderer.Get(), dshow::PINDIR_INPUT).at(0);
    ASSERT_EQ(com::S_OK, graph->ConnectDirect(source->Pin(), filterIn.Get(), nullptr));
    ASSERT_EQ(com::S_OK, graph->ConnectDirect(filterOut.Get(), rendererIn.Get(), nullptr));
  }
  // Runs to the end; the samples heard from the first block on.
  std::vector<int16_t> Play() {
    auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
    auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
    EXPECT_TRUE(com::SUCCEEDED(control->Run()));
    int32_t code = 0;
    EXPECT_EQ(com::S_OK, events->WaitForCompletion(-1, &code));
    const auto played = device->Blocks();
    if (played.empty()) return {};
    // Skips what the device played before the first block, at 4 bytes a frame: a block placed at
    // frame 100 skips 400 bytes. With no block at all the result is empty, and the callers' size
    // check fails.
    return EqiSamples(device->Heard(), size_t(played[0].Frame) * 4);
  }
  void DragToTop(vcl::TTrackBar& tb) {
    const vcl::TPoint c = vcl::input::CenterOf(tb);
    const gdi::TRect thumb = tb.ThumbRect();
    const int x = c.X - tb.Width / 2 + (thumb.Left + thumb.Right) / 2;
    const int y = c.Y - tb.Height / 2 + (thumb.Top + thumb.Bottom) / 2;
    vcl::input::MouseDown(*form, x, y);
    // A full bar height above the thumb lies beyond the top end, so the position stops at its
    // limit whatever the thumb's size.
    vcl::input::MouseMove(*form, x, y - tb.Height, vcl::ssLeft);
    vcl::input::MouseUp(*form, x, y - tb.Height);
  }

  // Declared first, so the virtual clock is in place before the members below are built and
  // outlives them.
  rtl::VirtualClock time{46000.0, true};
  rtl::ScopedClock scoped{time};
  std::vector<TBlock> blocks = EqiSineBlocks(12, 960);
  std::shared_ptr<media::TCaptureAudioDevice> device = std::make_shared<media::TCaptureAudioDevice>();
  ComPtr<dshow::IGraphBuilder> graph;
  ComPtr<media::audiotest::TPcmSource> source;
  ComPtr<media::TAudioRenderer> renderer;
  ComPtr<dshow::IBaseFilter> filter;
  std::unique_ptr<ui::TfrmEqualizer> form;
};

TEST_F(EqualizerDialogGraph, PreAmpAtTheTopDoublesWhatIsHeard) {
  Connect();
  form->Show();
  DragToTop(*form->tbPreAmp);
  vcl::input::Click(*form->cbOn);
  const auto in = EqiSamples(media::audiotest::Joined(blocks), 0);
  const auto heard = Play();
  // The equalizer delays by 256 frames, which is 512 interleaved samples, so heard[512] belongs to
  // in[0]. The tolerance of 2 covers rounding.
  ASSERT_GE(heard.size(), in.size());
  // Twice as loud, 256 frames late (the equalizer's delay), both channels.
  for (size_t i = 256 * 2; i < in.size(); ++i) ASSERT_NEAR(heard[i], 2 * in[i - 512], 2) << i;
}

TEST_F(EqualizerDialogGraph, SavedSettingsOffLeaveTheSoundAlone) {
  Connect();
  // A full boost that would be heard if the equalizer were on. Switched off, it must pass each
  // sample unchanged and without the delay.
  core::GetSettings().WriteInteger("Equalizer", "Band4", -100);
  core::GetSettings().WriteBool("Equalizer", "Active", false);
  form->Show();
  const auto in = EqiSamples(media::audiotest::Joined(blocks), 0);
  const auto heard = Play();
  ASSERT_GE(heard.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(heard[i], in[i]) << i;
}

// 24-bit PCM through the landed PCM converter (a decoder) into the filter,
// which then works on the converter's 16-bit output.
TEST_F(EqualizerDialogGraph, BehindADecoderTheBandsShapeTheSound) {
  std::vector<TBlock> wide;
  for (const TBlock& b : blocks) {
    TBlock w;
    w.Start = b.Start;
    // A zero low byte in front makes each 16-bit sample a 24-bit one, little end first: 0x1234
    // becomes 00 34 12. Converting back to 16 bits therefore loses nothing.
    for (size_t i = 0; i < b.Data.size(); i += 2) w.Data.insert(w.Data.end(), {0, b.Data[i], b.Data[i + 1]});
    wide.push_back(std::move(w));
  }
  source = com::Make<media::audiotest::TPcmSource>(wide, media::audiotest::PcmType(48000, 2, 24));
  ComPtr<dshow::IBaseFilter> decoder;
  ASSERT_EQ(com::S_OK, com::CoCreateInstance(media::PcmAudioDecoderInfo().Clsid, nullptr, 1, dshow::IID_IBaseFilter,
                                             reinterpret_cast<void**>(decoder.Put())));
  // source already points to the 24-bit source, so the first one is looked up in the graph by its
  // class before it is removed.
  ComPtr<dshow::IBaseFilter> old;
  playback::graph::FindFilterByCLSID(graph.Get(), media::audiotest::kPcmSourceClass, old);
  graph->RemoveFilter(old.Get());
  graph->AddFilter(source.Get(), u"Source");
  graph->AddFilter(decoder.Get(), u"Decoder");
  auto decoderIn = dshow::PinsOf(decoder.Get(), dshow::PINDIR_INPUT).at(0);
  auto decoderOut = dshow::PinsOf(decoder.Get(), dshow::PINDIR_OUTPUT).at(0);
  auto filterIn = dshow::PinsOf(filter.Get(), dshow::PINDIR_INPUT).at(0);
  auto filterOut = dshow::PinsOf(filter.Get(), dshow::PINDIR_OUTPUT).at(0);
  auto rendererIn = dshow::PinsOf(renderer.Get(), dshow::PINDIR_INPUT).at(0);
  ASSERT_EQ(com::S_OK, graph->ConnectDirect(source->Pin(), decoderIn.Get(), nullptr));
  ASSERT_EQ(com::S_OK, graph->ConnectDirect(decoderOut.Get(), filterIn.Get(), nullptr));
  ASSERT_EQ(com::S_OK, graph->ConnectDirect(filterOut.Get(), rendererIn.Get(), nullptr));
  // Every band at the bottom: -12 dB across the spectrum, so a quarter of the amplitude.
  auto& s = core::GetSettings();
  for (int k = 0; k < 10; ++k) s.WriteInteger("Equalizer", "Band" + std::to_string(k), 100);
  // The volume is 20000 - 10 * 995 = 10050, where 10000 is unity. This adds about 0.04 dB, which
  // the expected value below includes.
  s.WriteInteger("Equalizer", "PreAmp", 995);  // 10050: about unity
  s.WriteBool("Equalizer", "Active", true);
  form->Show();
  auto audio = com::QueryAs<playback::audio::IAudioFilter>(filter.Get(), playback::audio::IID_IAudioFilter);
  ASSERT_TRUE(audio);
  const auto in = EqiSamples(media::audiotest::Joined(blocks), 0);
  const auto heard = Play();
  EXPECT_TRUE(audio->GetFormatUsable());
  ASSERT_GE(heard.size(), in.size());
  double sumIn = 0, sumOut = 0;
  // Compares energy instead of samples, since the bands change the phase too. The first 1024
  // frames are left out while the filters settle. A quarter of the amplitude is a sixteenth of the
  // energy: 10 * log10(1/16) is about -12 dB.
  for (size_t i = 2048; i < in.size(); ++i) {
    sumIn += double(in[i - 512]) * in[i - 512];
    sumOut += double(heard[i]) * heard[i];
  }
  const double dB = 10 * std::log10(sumOut / sumIn);
  EXPECT_NEAR(dB, -12 + 20 * std::log10(1.005), 0.3);
}

}  // namespace
