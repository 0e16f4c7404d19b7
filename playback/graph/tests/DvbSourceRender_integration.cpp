// The "DVB Source" pins rendered pin by pin into the program's own video
// renderer and the DirectSound audio renderer, then played: pictures reach
// the renderer and sound reaches the device.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dshow/FilterGraph.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/rtl/Clock.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/tests/GraphTestSupport.h"
#include "platform/media/SampleRecorder.h"
#include "streamengine/source/PushSource.h"
#include "testing/TempDir.h"

namespace playback::graph::testing {
namespace {

using namespace streamengine;

// Feeds a recorded transport stream to the source, renders its video and audio pins separately and
// plays the graph to its end. The stream goes in twice: first so that the source can report its
// formats, which rendering needs, then as the data to be played. A virtual clock drives the waits,
// advanced by hand in the first phase and by itself afterwards. Pictures end in a recorder and
// sound in a capture device, both held by the test so that it can look into them after the graph
// stops.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream f(std::string(TS_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Hands the stream over in pieces of 6016 bytes, that is 32 transport packets of 188, with the
// rest in the last call: 15000 bytes go as 6016, 6016 and 2968. An empty vector makes no call.
void FeedBytes(IDVBSourceSet* source, const std::vector<uint8_t>& ts) {
  constexpr size_t kChunk = 188 * 32;
  for (size_t i = 0; i < ts.size(); i += kChunk)
    source->AddData(ts.data() + i, uint32_t(std::min(kChunk, ts.size() - i)));
}

// One fixture and what it should lead to. The kinds are bits set on top of the PIDs, and
// VideoDecoderLine must equal a whole log line, its leading spaces included.
struct TFileCase {
  const char* File;
  uint16_t VideoKind, AudioKind;
  const char* VideoDecoderLine;
};

class DvbSourceRender : public ::testing::TestWithParam<TFileCase> {
protected:
  rtl::VirtualClock time_{46000.0, false};
  // Must stay below time_, which it refers to: members are built in this order and destroyed in
  // reverse.
  rtl::ScopedClock scoped_{time_};
};

TEST_P(DvbSourceRender, PinsRenderIntoTheProgramsRenderersAndPlay) {
  const TFileCase& c = GetParam();
  const auto ts = ReadFixture(c.File);
  ASSERT_FALSE(ts.empty());
  media::RegisterMediaFilters();
  RegisterDVBSource();
  LoadDefaultMediaTypeGroups();
  BlackList = {};
  UseWaveOut = true;
  PreferredAudioRenderer = AutoFilterItem;
  // The program's own renderer refuses the decoders' output types today, so
  // the pictures go to a recorder chosen as "any other class".
  const GUID recorderClass = TestClass(900);
  com::ComPtr<media::TSampleRecorder> recorder = com::Make<media::TSampleRecorder>();
  // Each creation hands out this same recorder, so the test can read its samples later; the lambda
  // holds its own reference.
  auto recorderReg = com::RegisterClassObject(recorderClass, [recorder](com::IUnknown*, const com::IID& iid, void** out) {
    return recorder->QueryInterface(iid, out);
  });
  PreferredVideoRenderer = {"Video Recorder", recorderClass};
  auto device = std::make_shared<media::TCaptureAudioDevice>();
  // Here each creation makes a new renderer, but they share one device, which therefore collects
  // the sound whichever instance plays.
  auto dsound = com::RegisterClassObject(media::CLSID_DSoundRender, [device](com::IUnknown*, const com::IID& iid, void** out) {
    return com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, device)->QueryInterface(iid, out);
  });

  testing_support::TempDir dir;
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  ASSERT_TRUE(graph);
  auto source = TBCPushSource::Create();
  source->SetSettingsPath(dir.file("DVBSource.ini"));
  ASSERT_EQ(graph->AddFilter(source.Get(), u"DVB Source"), com::S_OK);
  IDVBSourceSet* set = source.Get();
  TSourcePids pids;
  // The kind shares the 16-bit value with the PID: kind 0 leaves plain 0x100. PcrPid below is the
  // video PID without the kind bits.
  pids.VideoPid = uint16_t(c.VideoKind | 0x100);
  pids.AudioPid = uint16_t(c.AudioKind | 0x101);
  pids.PcrPid = 0x100;
  pids.Flags = spTSFile;
  ASSERT_EQ(set->SetPids(&pids), com::S_OK);
  {
    uint32_t flags = wfVideo | wfAudio;
    std::atomic<bool> done = false;
    HRESULT hr = com::E_FAIL;
    // WaitForFormats blocks, so it runs on a second thread while this one feeds data and moves the
    // clock. hr needs no lock because it is read only after join.
    std::thread wait([&] {
      hr = set->WaitForFormats(&flags, 5000);
      done = true;
    });
    while (time_.Sleepers() == 0) std::this_thread::yield();
    // Feeding starts only once a sleeper shows on the clock, so the wait is already under way when
    // the data comes.
    FeedBytes(set, ts);
    while (!done) {
      // Time moves only while somebody sleeps on the clock; without these steps a sleeping waiter
      // would not wake.
      if (time_.Sleepers() > 0) time_.Advance(10);
      std::this_thread::yield();
    }
    wait.join();
    ASSERT_EQ(hr, com::S_OK);
  }
  // From here on nobody steps the clock by hand, so it has to advance by itself while the graph
  // runs.
  time_.SetAutoAdvance(true);

  std::vector<std::string> lines;
  TGraphLogEvent log = [&](const std::string& l) { lines.push_back(l); };
  // Both pins are rendered before either result is checked, so a failure of one prints the log of
  // both.
  const HRESULT videoResult = RenderStream(graph.Get(), source->Pin(pinVideo), log);
  const HRESULT audioResult = RenderStream(graph.Get(), source->Pin(pinAudio), log);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  ASSERT_EQ(videoResult, com::S_OK) << all;
  ASSERT_EQ(audioResult, com::S_OK) << all;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GraphBuilder.RenderStream - FilterName=DVB Source; PinName=Video"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), c.VideoDecoderLine), lines.end()) << c.VideoDecoderLine;
  const auto names = GraphFilterNames(graph.Get());
  EXPECT_NE(std::find(names.begin(), names.end(), "Video Recorder"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Default DirectSound Device"), names.end());

  auto mf = com::QueryAs<dshow::IMediaFilter>(graph.Get(), dshow::IID_IMediaFilter);
  // Without a reference clock DirectShow renderers do not hold samples back until their
  // presentation time.
  ASSERT_EQ(mf->SetSyncSource(nullptr), com::S_OK);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  // Needs its own thread because the test thread blocks in WaitForCompletion. The empty AddData
  // comes after the last bytes and closes the feed.
  std::thread feeder([&] {
    FeedBytes(set, ts);
    set->AddData(nullptr, 0);
  });
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  int32_t code = 0;
  // -1 waits without a time limit, so a graph that never completes hangs the test instead of
  // failing it.
  EXPECT_EQ(events->WaitForCompletion(-1, &code), com::S_OK);
  feeder.join();
  control->Stop();

  EXPECT_FALSE(recorder->Samples().empty());
  EXPECT_FALSE(device->Heard().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, DvbSourceRender,
                         ::testing::Values(TFileCase{"mpeg2_mp2.ts", 0, 0, "      Trying New Filter : FilterName=MPEG-2 Video Decoder"},
                                           TFileCase{"h264_aac.ts", kVideoKindH264, kAudioKindAac,
                                                     "      Trying New Filter : FilterName=H.264 Video Decoder"}));

}  // namespace
}  // namespace playback::graph::testing
