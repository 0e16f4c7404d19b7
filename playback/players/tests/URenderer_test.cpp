/*
 * Checks the base player renderer over a bare filter graph: state changes, volume, audio channel,
 * aspect codes, registration in the running object table and graph events. TTestRenderer fills the
 * graph pointers that a real player subclass would fill, and two filters without pins answer the
 * interfaces the renderer looks for in the graph. The fixture's hidden window collects what the
 * renderer posts, and those messages arrive once the queue is pumped, so the checks call Posted()
 * or ProcessMessages() first. LastVolume is shared by all renderers, so the fixture sets it back
 * before each of its tests.
 */
#include "playback/players/URenderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/UDvbMessages.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/SeekingInterfaces.h"
#include "platform/win/HiddenWindow.h"
#include "playback/audio/IAudioFilter.h"
#include "playback/graph/UVxGraphBuilder.h"

namespace playback::players {
namespace {

using com::ComPtr;

// A pinless filter that answers the graph's volume questions.
class TVolumeFilter final : public dshow::TBCBaseFilter, public dshow::IBasicAudio {
public:
  TVolumeFilter() : TBCBaseFilter("Volume", {0x7E5C1111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}) {}
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // Adds the volume interface to those of the base filter, so the graph can still treat the
    // object as an ordinary filter.
    if (iid == dshow::IID_IBasicAudio) return com::GetInterface(static_cast<dshow::IBasicAudio*>(this), out);
    return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  int GetPinCount() override { return 0; }
  dshow::TBCBasePin* GetPin(int) override { return nullptr; }
  com::HRESULT put_Volume(int32_t v) override {
    volume = v;
    // The history is kept beside the last value so that a test can see each level as it reached
    // the graph, in order.
    puts.push_back(v);
    return com::S_OK;
  }
  com::HRESULT get_Volume(int32_t* v) override {
    *v = volume;
    return com::S_OK;
  }
  com::HRESULT put_Balance(int32_t) override { return com::S_OK; }
  com::HRESULT get_Balance(int32_t* b) override {
    *b = 0;
    return com::S_OK;
  }
  int32_t volume = 0;
  std::vector<int32_t> puts;
};

// Stands in for the audio filter: its class id and its private interface.
class TChannelFilter final : public dshow::TBCBaseFilter, public audio::IAudioFilter {
public:
  // Carries the class id of the real audio filter, because the renderer finds the filter by that
  // id.
  TChannelFilter() : TBCBaseFilter("Audio Filter", graph::CLSID_VxAudioFilter) {}
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == audio::IID_IAudioFilter) return com::GetInterface(static_cast<audio::IAudioFilter*>(this), out);
    return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  int GetPinCount() override { return 0; }
  dshow::TBCBasePin* GetPin(int) override { return nullptr; }
  uint8_t GetChannel() override { return channel; }
  bool GetChannelSelectActive() override { return false; }
  bool GetFormatUsable() override { return true; }
  com::HRESULT SetSampleCallback(audio::TAudioSampleCallback) override { return com::S_OK; }
  com::HRESULT GetVolume(uint16_t*) override { return com::S_OK; }
  com::HRESULT SetVolume(uint16_t) override { return com::S_OK; }
  com::HRESULT GetBands(int8_t*) override { return com::S_OK; }
  com::HRESULT SetBands(const int8_t*) override { return com::S_OK; }
  com::HRESULT GetEqualizerOn(int32_t*) override { return com::S_OK; }
  // Stores the new mode and answers the previous one.
  uint8_t SetChannel(uint8_t mode) override { return std::exchange(channel, mode); }
  uint8_t SetChannelSelect(uint8_t) override { return 0; }
  com::HRESULT SetEqualizerOn(bool) override { return com::S_OK; }
  uint8_t channel = 0;
};

// A player over a bare filter graph, as a subclass constructor fills it.
class TTestRenderer final : public TRenderer {
public:
  explicit TTestRenderer(bool withGraph = true) {
    // Without a graph the inherited pointers are left as the base class made them, which is the
    // state the no-op test needs.
    if (!withGraph) return;
    // The concrete object is kept beside the interface pointers so that a test can raise events on
    // it through FilterGraph().
    graph_ = com::Make<dshow::TFilterGraph>();
    Graph = com::QueryAs<dshow::IGraphBuilder>(static_cast<dshow::IFilterGraph2*>(graph_.Get()), dshow::IID_IGraphBuilder);
    mediaControl_ = com::QueryAs<dshow::IMediaControl>(Graph.Get(), dshow::IID_IMediaControl);
    mediaEvent_ = com::QueryAs<dshow::IMediaEventEx>(Graph.Get(), dshow::IID_IMediaEventEx);
  }
  dshow::TFilterGraph* FilterGraph() { return graph_.Get(); }

private:
  ComPtr<dshow::TFilterGraph> graph_;
};

// A window that records the render-state posts.
class RendererTest : public ::testing::Test {
protected:
  void SetUp() override {
    LastVolume = 1.0;
    window = win::AllocateHWnd([this](win::TMessage& m) {
      // Both the message and its WParam must match, so other notifications to this window are
      // ignored; LParam carries the state number.
      if (m.Msg == core::WM_DVBNOTIFY && m.WParam == core::DVBN_RENDER_STATE) states.push_back(int(m.LParam));
      // For a graph event LParam is the instance value given when the window was registered, not
      // the event itself.
      if (m.Msg == uint32_t(WM_GRAPHNOTIFY)) graphEvents.push_back(m.LParam);
    });
  }
  // Runs after the test body, so a renderer local to the test is already gone when its notify
  // window is destroyed.
  void TearDown() override { win::DeallocateHWnd(window); }
  // Pumps the queue, then hands the states over and leaves the list empty, so each call answers
  // only what was posted since the last one.
  std::vector<int> Posted() {
    win::ProcessMessages();
    return std::exchange(states, {});
  }
  win::HWND window;
  std::vector<int> states;
  std::vector<intptr_t> graphEvents;
};

TEST_F(RendererTest, SetStatePostsEachChangeOnceAndAppliesOnlyWhenAsked) {
  TTestRenderer r;
  r.NotifyWindow = window;
  int changes = 0;
  r.OnStateChange = [&](TRenderer* sender) {
    EXPECT_EQ(sender, &r);
    ++changes;
  };
  // Setting the state the player already has neither posts nor calls OnStateChange, even with the
  // apply flag set.
  r.SetState(kStateStopped, true);  // the current state
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(changes, 0);

  r.SetState(kStatePaused, false);  // posted, graph untouched
  EXPECT_EQ(Posted(), std::vector<int>{1});
  // Starts at a value that is no filter state, so a GetState that writes nothing cannot pass for
  // State_Stopped, which is 0.
  dshow::OAFilterState fs = -1;
  ComPtr<dshow::IMediaControl> control = com::QueryAs<dshow::IMediaControl>(r.Graph.Get(), dshow::IID_IMediaControl);
  control->GetState(0, &fs);
  EXPECT_EQ(fs, dshow::State_Stopped);

  r.Play();
  EXPECT_EQ(Posted(), std::vector<int>{2});
  control->GetState(0, &fs);
  EXPECT_EQ(fs, dshow::State_Running);
  r.Pause();
  r.Stop();
  EXPECT_EQ(Posted(), (std::vector<int>{1, 0}));
  control->GetState(0, &fs);
  EXPECT_EQ(fs, dshow::State_Stopped);
  // One for each real change: paused, running, paused, stopped.
  EXPECT_EQ(changes, 4);
}

TEST_F(RendererTest, WithoutGraphEverythingIsANoOp) {
  TTestRenderer r(false);
  r.NotifyWindow = window;
  r.Play();
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(r.State, kStateStopped);
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_EQ(r.GetDuration(), 0);
  EXPECT_EQ(r.GetVolume(), 0);
  // The level is remembered even though there is no graph to send it to.
  r.SetVolume(0.3);
  EXPECT_EQ(LastVolume, 0.3);
  EXPECT_EQ(r.GetAudioChannel(), 0);
  r.SetAudioChannel(1);
  r.RegisterToROT();
  EXPECT_EQ(r.RotCookie(), 0u);
  r.SetNotifyWindow(window);
  r.Restart();
}

TEST_F(RendererTest, BaseOperationsStoreAndReportDefaults) {
  TTestRenderer r;
  EXPECT_EQ(r.SubtitleCount(), -1);
  EXPECT_EQ(r.GetSubtitleIndex(), -1);
  // The base class stores the index without checking it against the count, which is -1 here.
  r.SelectSubtitle(3);
  EXPECT_EQ(r.GetSubtitleIndex(), 3);
  r.SelectAudio(2);
  EXPECT_EQ(r.AudioIndex(), 2);
  EXPECT_EQ(r.AudioCount(), 0);
  EXPECT_EQ(r.GetSubtitleName(0), "");
  EXPECT_EQ(r.GetAudioName(0), "");
  streamengine::TMpgInfo info;
  // Filled beforehand so that the checks below show the call clearing the record rather than
  // leaving it alone.
  info.Width = 720;
  info.AudioMode = 4;
  r.GetMpgInfo(info);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.AudioMode, 0);
}

TEST(RendererVolume, LevelsMapToTheGraphAndBack) {
  struct Case {
    double level;
    int32_t graph;
  };
  // The expected values follow 5000 x log10(level): 0.5 gives -1505 and 0.01 gives -10000. A level
  // of 0.004 would give about -11990 and is held at -10000, as are zero and negative levels, while
  // levels above 1 are held at 0.
  for (const Case c : {Case{1.0, 0}, {0.5, -1505}, {0.0, -10000}, {0.004, -10000}, {0.01, -10000}, {1.7, 0}, {-3, -10000}})
    EXPECT_EQ(VolumeToGraph(c.level), c.graph) << c.level;
  struct Back {
    int32_t graph;
    double level;
  };
  // The way back is not exact: silence reads as 0.01, not 0. Unrounded, -1505 would give about
  // 0.50003, so the expected 0.5 shows that the result is rounded.
  for (const Back b : {Back{0, 1.0}, {-1505, 0.5}, {-10000, 0.01}, {250, 1.0}})
    EXPECT_DOUBLE_EQ(VolumeFromGraph(b.graph), b.level) << b.graph;
}

TEST_F(RendererTest, VolumeGoesThroughTheGraphAndIsRemembered) {
  TTestRenderer r;
  EXPECT_EQ(r.GetVolume(), 0);  // nothing in the graph answers volume
  auto filter = com::Make<TVolumeFilter>();
  ASSERT_EQ(r.Graph->AddFilter(filter.Get(), u"Volume"), com::S_OK);
  // The graph receives the limited value 0, but LastVolume keeps 1.7 as it was given.
  r.SetVolume(1.7);
  EXPECT_EQ(LastVolume, 1.7);
  r.SetVolume(0.5);
  EXPECT_EQ(filter->puts, (std::vector<int32_t>{0, -1505}));
  EXPECT_DOUBLE_EQ(r.GetVolume(), 0.5);
  // Changed behind the renderer's back, to show that GetVolume reads the graph and not LastVolume.
  filter->volume = -10000;
  EXPECT_DOUBLE_EQ(r.GetVolume(), 0.01);
}

TEST_F(RendererTest, AudioChannelGoesToTheAudioFilterFoundByClassId) {
  TTestRenderer r;
  EXPECT_EQ(r.GetAudioChannel(), 0);
  auto filter = com::Make<TChannelFilter>();
  filter->channel = 2;
  ASSERT_EQ(r.Graph->AddFilter(filter.Get(), u"Audio Filter"), com::S_OK);
  EXPECT_EQ(r.GetAudioChannel(), 2);
  r.SetAudioChannel(1);
  EXPECT_EQ(filter->channel, 1);
}

TEST(RendererAspect, AspectNumbersGiveCodes) {
  struct Case {
    int32_t x, y, height, width;
    uint8_t code;
    double ratio;
  };
  // A ratio needs only to be near a code's value: 1.7799 still counts as 1.77, while 1.76 has no
  // code. With 1:1 the picture size decides, so 640 x 480 gives 1.33, and without a size the ratio
  // stays 1.0. A zero in the aspect also falls back on the size, 720 / 576 = 1.25.
  const Case cases[] = {
      {16, 9, 576, 720, kAspect177, 16.0 / 9},  {0, 0, 576, 720, kAspectNone, 1.25},
      {1, 1, 480, 640, kAspect133, 640.0 / 480}, {4, 3, 0, 0, kAspect133, 4.0 / 3},
      {221, 100, 0, 0, kAspect221, 2.21},        {235, 100, 0, 0, kAspect235, 2.35},
      {14, 9, 0, 0, kAspect155, 14.0 / 9},       {17799, 10000, 0, 0, kAspect177, 1.7799},
      {176, 100, 0, 0, kAspectNone, 1.76},       {1, 1, 0, 0, kAspectNone, 1.0},
      {5, 0, 576, 720, kAspectNone, 1.25},
  };
  TTestRenderer r(false);
  for (const Case& c : cases) {
    // AspectRatio reports what the last AspectClass call worked out, so it is read after that
    // call.
    EXPECT_EQ(r.AspectClass(c.x, c.y, c.height, c.width), c.code) << c.x << ":" << c.y;
    EXPECT_DOUBLE_EQ(r.AspectRatio(), c.ratio);
  }
}

TEST_F(RendererTest, RotRegistrationIsMadeOnceAndRevoked) {
  TTestRenderer r;
  r.UnregisterFromROT();  // only logs
  r.RegisterToROT();
  const uint32_t cookie = r.RotCookie();
  ASSERT_NE(cookie, 0u);
  // A second registration keeps the entry and its cookie; a new one would leave the first without
  // an owner to revoke it.
  r.RegisterToROT();
  EXPECT_EQ(r.RotCookie(), cookie);
  r.UnregisterFromROT();
  EXPECT_EQ(r.RotCookie(), 0u);
  r.RegisterToROT();
  EXPECT_NE(r.RotCookie(), 0u);  // the destructor revokes it
}

TEST_F(RendererTest, GraphEventsReachTheNotifyWindowWithInstance777) {
  TTestRenderer r;
  r.SetNotifyWindow(window);
  // Raised on the graph object itself; the window hears of it by a posted message, hence the
  // pumping before the check.
  r.FilterGraph()->Notify(dshow::EC_USER, 0, 0);
  win::ProcessMessages();
  ASSERT_FALSE(graphEvents.empty());
  EXPECT_EQ(graphEvents.front(), kGraphNotifyInstance);
}

}  // namespace
}  // namespace playback::players
