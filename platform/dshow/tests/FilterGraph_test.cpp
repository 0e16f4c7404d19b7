/*
 * Runs whole filter graphs built from small test filters: a source that pushes samples, filters in
 * the middle and a renderer that records what it presented and when. The fixture creates the graph
 * under a virtual clock and keeps its own references to the filters, so tests can look at them
 * after the graph has stopped or gone. Some tests replace the graph's clock with one moved by hand
 * to pin down presentation times. A derived fixture registers converters of different merit to
 * test how the graph finds missing filters.
 */
#include "platform/dshow/FilterGraph.h"

#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/RefClock.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Messages.h"
#include "platform/dshow/tests/TestFilters.h"

namespace {

using namespace dshow;
using namespace dshow::testing;
using com::ComPtr;

// The step between sample start times: sample i starts at i * 40 ms of stream time.
constexpr REFERENCE_TIME kPeriod = 40 * MILLISECONDS;

// control_ and events_ are further interfaces of the same graph object, so each of them also keeps
// the graph alive.
class FilterGraph : public ::testing::Test {
protected:
  FilterGraph() {
    RegisterClasses();
    graph_ = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    control_ = com::QueryAs<IMediaControl>(graph_.Get(), IID_IMediaControl);
    events_ = com::QueryAs<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
  }

  // Takes the first pin of that direction; at() throws if the filter has none.
  ComPtr<IPin> Pin(IBaseFilter* f, PIN_DIRECTION dir) { return PinsOf(f, dir).at(0); }

  // Source -> counter -> recorder, each link through Connect.
  void BuildChain(int samples) {
    source_ = com::Make<TPushSource>(&log_, samples, kPeriod);
    counter_ = com::Make<TCounter>(&log_, "Counter");
    recorder_ = com::Make<TRecorder>(&log_, "Renderer");
    ASSERT_EQ(com::S_OK, graph_->AddFilter(source_.Get(), u"Source"));
    ASSERT_EQ(com::S_OK, graph_->AddFilter(counter_.Get(), u"Counter"));
    ASSERT_EQ(com::S_OK, graph_->AddFilter(recorder_.Get(), u"Renderer"));
    // Links are made from the source down, so the counter already has its input type when its
    // output is connected.
    ASSERT_EQ(com::S_OK, graph_->Connect(Pin(source_.Get(), PINDIR_OUTPUT).Get(), Pin(counter_.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(com::S_OK, graph_->Connect(Pin(counter_.Get(), PINDIR_OUTPUT).Get(), Pin(recorder_.Get(), PINDIR_INPUT).Get()));
  }

  // Member order matters, as destruction runs backwards: the filters and the graph go first, while
  // the log they write to and the clock they run on still exist.
  rtl::VirtualClock time_{46000.0, true};
  rtl::ScopedClock scoped_{time_};
  TStateLog log_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<TPushSource> source_;
  ComPtr<TCounter> counter_;
  ComPtr<TRecorder> recorder_;
};

// Checks timing exactly by moving the clock by hand: a sample must not appear before it is due,
// and must appear once it is.
TEST_F(FilterGraph, SamplesFlowInOrderAndArePresentedAtTheirTimes) {
  BuildChain(5);
  auto manual = com::Make<TManualClock>(1000 * MILLISECONDS);
  auto mf = com::QueryAs<IMediaFilter>(graph_.Get(), IID_IMediaFilter);
  // Set before the graph runs, so it is used in place of the default clock.
  ASSERT_EQ(com::S_OK, mf->SetSyncSource(manual.Get()));

  ASSERT_EQ(com::S_OK, control_->Pause());
  OAFilterState state;
  // Pausing completes when the renderer has received its first sample, so this waits for data to
  // travel the whole chain.
  ASSERT_EQ(com::S_OK, control_->GetState(rtl::INFINITE_WAIT, &state));  // the renderer holds sample 0
  EXPECT_EQ(State_Paused, state);
  EXPECT_TRUE(recorder_->Presented().empty());

  ASSERT_EQ(com::S_OK, control_->Run());
  // Stream time zero is not the moment of Run but kRunLead later, which gives the filters time to
  // start.
  const REFERENCE_TIME start = 1000 * MILLISECONDS + kRunLead;
  // Move the clock sample by sample: each is presented only once its time has come.
  for (int i = 0; i < 5; ++i) {
    // Just over a millisecond before sample i is due, exactly the i earlier ones may be out. For i
    // = 2 the due time is start + 80 ms.
    manual->SetTime(start + i * kPeriod - MILLISECONDS - 1);
    EXPECT_EQ(size_t(i), recorder_->Presented().size()) << "early at " << i;
    // The presenting need not have happened when SetTime returns, so the loop below waits for the
    // count to rise.
    manual->SetTime(start + i * kPeriod);
    while (recorder_->Presented().size() < size_t(i + 1)) time_.Sleep(1);
  }
  int32_t code = 0;
  // A timeout of -1 waits without limit.
  ASSERT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
  EXPECT_EQ(EC_COMPLETE, code);

  const auto shown = recorder_->Presented();
  ASSERT_EQ(5u, shown.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(i, shown[i].index);
    EXPECT_EQ(i * kPeriod, shown[i].start);
    // The manual clock stands still at the due time, so the recorded time can be compared exactly.
    EXPECT_EQ(start + i * kPeriod, shown[i].clockAt);
    EXPECT_TRUE(shown[i].marked);
  }
  EXPECT_EQ(5, counter_->Count());
  EXPECT_EQ(com::S_OK, control_->Stop());
}

TEST_F(FilterGraph, StateChangesReachTheRendererFirst) {
  BuildChain(1);
  // Empties the log, so that only the three state changes below are compared.
  log_.Take();
  control_->Pause();
  control_->Run();
  control_->Stop();
  // The renderer goes first and the source last in all three changes. On the way up, whoever
  // receives is ready before data is sent; on a stop, the renderer lets go of a held sample before
  // the filters feeding it are stopped.
  const std::vector<std::string> expected = {"Pause Renderer", "Pause Counter", "Pause Source",
                                             "Run Renderer",   "Run Counter",   "Run Source",
                                             "Stop Renderer",  "Stop Counter",  "Stop Source"};
  EXPECT_EQ(expected, log_.Take());
}

// No clock is set here, so the graph has to choose one itself. Completion must be visible in three
// ways: the wait, the window message and the event queue.
TEST_F(FilterGraph, RunsOnTheSystemClockByDefaultAndSignalsCompletionToItsWindow) {
  BuildChain(3);
  std::vector<win::TMessage> got;
  const win::HWND hwnd = win::AllocateHWnd([&](win::TMessage& m) { got.push_back(m); });
  // The last argument is the caller's own value, which comes back as LParam.
  ASSERT_EQ(com::S_OK, events_->SetNotifyWindow(hwnd.value, win::WM_APP + 7, 42));

  ASSERT_EQ(com::S_OK, control_->Run());
  int32_t code = 0;
  ASSERT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
  // The notification waits in the window's queue until messages are processed, so got would
  // otherwise still be empty.
  win::ProcessMessages();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(win::WM_APP + 7, got[0].Msg);
  EXPECT_EQ(42, got[0].LParam);
  intptr_t p1, p2;
  // WaitForCompletion leaves the event in the queue, so it can be read here once. The second
  // GetEvent finds the queue empty and gives E_ABORT.
  ASSERT_EQ(com::S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_COMPLETE, code);
  EXPECT_EQ(com::E_ABORT, events_->GetEvent(&code, &p1, &p2, 0));

  // Presented on the system clock, 40 ms apart on the virtual clock.
  const auto shown = recorder_->Presented();
  ASSERT_EQ(3u, shown.size());
  // Compares differences, as the absolute times depend on when Run was called.
  EXPECT_EQ(kPeriod, shown[1].clockAt - shown[0].clockAt);
  EXPECT_EQ(kPeriod, shown[2].clockAt - shown[1].clockAt);
  control_->Stop();
  // Detached before the window goes, so that no later event is sent to a dead handle.
  events_->SetNotifyWindow(0, 0, 0);
  win::DeallocateHWnd(hwnd);
}

TEST_F(FilterGraph, StopAndRestartDeliversAgainFromTheStart) {
  BuildChain(3);
  ASSERT_EQ(com::S_OK, control_->Run());
  int32_t code;
  ASSERT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
  control_->Stop();
  // The source keeps its place over a stop, so it is put back to the start by hand. Both runs add
  // up: 3 + 3 = 6.
  source_->Stream()->Rewind();
  ASSERT_EQ(com::S_OK, control_->Run());
  ASSERT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
  control_->Stop();
  EXPECT_EQ(6u, recorder_->Presented().size());
  EXPECT_EQ(6, counter_->Count());
}

TEST_F(FilterGraph, FlushTravelsDownAndDropsTheHeldSample) {
  // With a single sample in the stream, nothing can refill the renderer after the flush.
  BuildChain(1);
  ASSERT_EQ(com::S_OK, control_->Pause());
  OAFilterState state;
  // Waits until the renderer holds the sample, as otherwise the flush might find nothing to drop.
  ASSERT_EQ(com::S_OK, control_->GetState(-1, &state));
  // Flushed at the transform: it passes the flush down to the renderer.
  auto input = Pin(counter_.Get(), PINDIR_INPUT);
  input->BeginFlush();
  input->EndFlush();
  // The held sample was released; paused again without data.
  EXPECT_EQ(com::VFW_S_STATE_INTERMEDIATE, control_->GetState(0, &state));
  control_->Stop();
  EXPECT_TRUE(recorder_->Presented().empty());
}

// A source that gives no data while paused says so with VFW_S_CANT_CUE, a success code. The graph
// has to pass it on at once, not wait for a renderer that can never be filled, and still report
// the paused state.
TEST_F(FilterGraph, PausedGraphWithALiveSourceCannotCue) {
  class TLive final : public TSourceFilter {
  public:
    HRESULT GetState(uint32_t, FILTER_STATE* s) override {
      *s = State();
      return *s == State_Paused ? com::VFW_S_CANT_CUE : com::S_OK;
    }
  };
  auto live = com::Make<TLive>();
  ASSERT_EQ(com::S_OK, graph_->AddFilter(live.Get(), u"Live"));
  auto rec = com::Make<TRecorder>(nullptr, "r");
  ASSERT_EQ(com::S_OK, graph_->AddFilter(rec.Get(), u"Renderer"));
  control_->Pause();
  OAFilterState state;
  EXPECT_EQ(com::VFW_S_CANT_CUE, control_->GetState(100, &state));
  EXPECT_EQ(State_Paused, state);
  control_->Stop();
}

TEST_F(FilterGraph, FilterNamesAreMadeUniqueAndFound) {
  auto a = com::Make<TRecorder>(nullptr, "a");
  auto b = com::Make<TRecorder>(nullptr, "b");
  EXPECT_EQ(com::S_OK, graph_->AddFilter(a.Get(), u"Renderer"));
  // Only the name clashes, so the filter is added under a changed name and a success code tells
  // the caller. Below, b itself is already in the graph, which is an error even under a new name.
  EXPECT_EQ(com::VFW_S_DUPLICATE_NAME, graph_->AddFilter(b.Get(), u"Renderer"));
  EXPECT_EQ(com::VFW_E_DUPLICATE_NAME, graph_->AddFilter(b.Get(), u"Other"));
  FILTER_INFO info{};
  b->QueryFilterInfo(&info);
  EXPECT_EQ(std::u16string(u"Renderer 0001"), info.achName);
  // Compares object identity, since two interface pointers to one object may differ.
  EXPECT_TRUE(SameObject(info.pGraph, graph_.Get()));
  // QueryFilterInfo returns the graph with a reference added, which the caller must release.
  info.pGraph->Release();

  ComPtr<IBaseFilter> found;
  ASSERT_EQ(com::S_OK, graph_->FindFilterByName(u"Renderer 0001", found.Put()));
  EXPECT_TRUE(SameObject(found.Get(), static_cast<IBaseFilter*>(b.Get())));
  ComPtr<IEnumFilters> e;
  ASSERT_EQ(com::S_OK, graph_->EnumFilters(e.Put()));
  IBaseFilter* list[3] = {};
  uint32_t n = 0;
  // Asks for one more than expected, so that an extra filter would show in the count. The returned
  // pointers carry references, released below.
  e->Next(3, list, &n);
  ASSERT_EQ(2u, n);
  EXPECT_TRUE(SameObject(list[0], static_cast<IBaseFilter*>(b.Get())));  // newest first
  list[0]->Release();
  list[1]->Release();

  EXPECT_EQ(com::S_OK, graph_->RemoveFilter(b.Get()));
  EXPECT_EQ(com::VFW_E_NOT_FOUND, graph_->RemoveFilter(b.Get()));
  b->QueryFilterInfo(&info);
  // Once removed, the filter no longer knows a graph, so there is nothing to release this time.
  EXPECT_EQ(nullptr, info.pGraph);
}

TEST_F(FilterGraph, ConnectDirectChecksGraphAndDirection) {
  BuildChain(1);
  auto outside = com::Make<TRecorder>(nullptr, "x");
  auto out = Pin(source_.Get(), PINDIR_OUTPUT);
  // The source's pin is already connected too, so this also shows that membership of the graph is
  // checked first. The next call shows the same for direction.
  EXPECT_EQ(com::VFW_E_NOT_IN_GRAPH, graph_->ConnectDirect(out.Get(), Pin(outside.Get(), PINDIR_INPUT).Get(), nullptr));
  auto in = Pin(counter_.Get(), PINDIR_INPUT);
  EXPECT_EQ(com::VFW_E_INVALID_DIRECTION, graph_->ConnectDirect(in.Get(), out.Get(), nullptr));
  EXPECT_EQ(com::VFW_E_ALREADY_CONNECTED, graph_->ConnectDirect(out.Get(), in.Get(), nullptr));

  MediaType mt;
  ASSERT_EQ(com::S_OK, out->ConnectionMediaType(&mt));
  EXPECT_EQ(kTypeA, mt.subtype);
  control_->Pause();
  // Connections can't be changed while the filter is paused.
  EXPECT_EQ(com::VFW_E_NOT_STOPPED, out->Disconnect());
  control_->Stop();
  // Disconnect on the graph deals with one end, so both pins are passed.
  EXPECT_EQ(com::S_OK, graph_->Disconnect(out.Get()));
  EXPECT_EQ(com::S_OK, graph_->Disconnect(in.Get()));
  EXPECT_FALSE(ConnectedPin(out.Get()));
}

// Adds a registry of candidate converters to the fixture. The two vectors hold the registrations
// for as long as the test runs.
class IntelligentConnect : public FilterGraph {
protected:
  IntelligentConnect() {
    classes_.push_back(com::RegisterClassObject(kConverterClass, [](IUnknown*, const IID& iid, void** out) {
      // QueryInterface adds the caller's reference before the temporary pointer drops its own, so
      // the new object survives the return.
      return com::Make<TConverter>(kConverterClass)->QueryInterface(iid, out);
    }));
    classes_.push_back(com::RegisterClassObject(kRefuserClass, [](IUnknown*, const IID& iid, void** out) {
      return com::Make<TConverter>(kRefuserClass, true)->QueryInterface(iid, out);
    }));
    classes_.push_back(com::RegisterClassObject(kLowClass, [](IUnknown*, const IID& iid, void** out) {
      return com::Make<TConverter>(kLowClass)->QueryInterface(iid, out);
    }));
    // Registered with the lowest usable merit first, so a graph that tried them in order of
    // registration would pick the wrong one.
    filters_.push_back(RegisterFilter(ConverterRegistration(kLowClass, "Low converter", MERIT_UNLIKELY)));
    filters_.push_back(RegisterFilter(ConverterRegistration(kConverterClass, "Converter", MERIT_NORMAL)));
    filters_.push_back(RegisterFilter(ConverterRegistration(kRefuserClass, "Refuser", MERIT_PREFERRED)));
    // No class object exists for this one; its merit keeps it from being chosen.
    filters_.push_back(RegisterFilter(ConverterRegistration({0x5C000007, 0, 0, {}}, "Never", MERIT_DO_NOT_USE)));
  }

  std::vector<com::TClassRegistration> classes_;
  std::vector<TFilterRegistration> filters_;
};

// The source's type doesn't suit the recorder, so a direct link fails and the graph must look for
// a filter to put between. By merit, the refuser comes first, then the converter; the low one is
// not needed.
TEST_F(IntelligentConnect, InsertsTheBestFilterThatAcceptsTheType) {
  auto source = com::Make<TPushSource>(nullptr, 2, kPeriod);
  auto recorder = com::Make<TRecorder>(nullptr, "r", kTypeB);
  graph_->AddFilter(source.Get(), u"Source");
  graph_->AddFilter(recorder.Get(), u"Renderer");
  auto out = Pin(source.Get(), PINDIR_OUTPUT);
  ASSERT_EQ(com::S_OK, graph_->Connect(out.Get(), Pin(recorder.Get(), PINDIR_INPUT).Get()));

  // The refusing filter (higher merit) was tried and taken out again.
  ComPtr<IBaseFilter> f;
  EXPECT_EQ(com::VFW_E_NOT_FOUND, graph_->FindFilterByName(u"Refuser", f.Put()));
  ASSERT_EQ(com::S_OK, graph_->FindFilterByName(u"Converter", f.Put()));
  // The filter at the far end of the source's link, which must be the inserted converter.
  auto between = FilterOf(ConnectedPin(out.Get()).Get());
  EXPECT_TRUE(SameObject(between.Get(), f.Get()));

  ASSERT_EQ(com::S_OK, control_->Run());
  int32_t code;
  ASSERT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
  control_->Stop();
  EXPECT_EQ(2u, recorder->Presented().size());
}

// The types are the other way round from the test before: the source gives kTypeB and the recorder
// wants kTypeA, which no registered filter can bridge.
TEST_F(IntelligentConnect, FailsWhenNothingRegisteredFits) {
  auto source = com::Make<TPushSource>(nullptr, 1, kPeriod, kTypeB);
  auto recorder = com::Make<TRecorder>(nullptr, "r", kTypeA);
  graph_->AddFilter(source.Get(), u"Source");
  graph_->AddFilter(recorder.Get(), u"Renderer");
  EXPECT_EQ(com::VFW_E_CANNOT_CONNECT,
            graph_->Connect(Pin(source.Get(), PINDIR_OUTPUT).Get(), Pin(recorder.Get(), PINDIR_INPUT).Get()));
  ComPtr<IEnumFilters> e;
  graph_->EnumFilters(e.Put());
  IBaseFilter* list[4] = {};
  uint32_t n = 0;
  // Has room for more than the two filters added, so a candidate left over from the search would
  // be counted.
  e->Next(4, list, &n);
  for (uint32_t i = 0; i < n; ++i) list[i]->Release();
  EXPECT_EQ(2u, n);  // nothing left behind
}

// Only the source's pin is given. The graph has to find both the converter and a renderer for what
// it puts out.
TEST_F(IntelligentConnect, RenderBuildsDownToARegisteredRenderer) {
  auto rendererClass = com::RegisterClassObject(kRendererClass, [](IUnknown*, const IID& iid, void** out) {
    return com::Make<TRecorder>(nullptr, "r", kTypeB)->QueryInterface(iid, out);
  });
  TRegFilter reg;
  reg.Clsid = kRendererClass;
  reg.Name = "Recorder";
  reg.Pins = {{PINDIR_INPUT, true, false, false, {{MEDIATYPE_Stream, kTypeB}}}};
  // Held in a local until the test ends, so the renderer stays registered during Render.
  auto rendererFilter = RegisterFilter(reg);

  auto source = com::Make<TPushSource>(nullptr, 1, kPeriod);
  graph_->AddFilter(source.Get(), u"Source");
  ASSERT_EQ(com::S_OK, graph_->Render(Pin(source.Get(), PINDIR_OUTPUT).Get()));
  ComPtr<IBaseFilter> f;
  EXPECT_EQ(com::S_OK, graph_->FindFilterByName(u"Converter", f.Put()));
  EXPECT_EQ(com::S_OK, graph_->FindFilterByName(u"Recorder", f.Put()));
}

TEST_F(FilterGraph, PositionFollowsStreamTimeAndVolumeGoesToAudioFilters) {
  // 1000 samples cover 40 s of stream time, so the stream does not end under the position checks.
  BuildChain(1000);
  auto manual = com::Make<TManualClock>(0);
  com::QueryAs<IMediaFilter>(graph_.Get(), IID_IMediaFilter)->SetSyncSource(manual.Get());
  auto seeking = com::QueryAs<IMediaSeeking>(graph_.Get(), IID_IMediaSeeking);
  auto position = com::QueryAs<IMediaPosition>(graph_.Get(), IID_IMediaPosition);
  ASSERT_EQ(com::S_OK, control_->Run());
  // Position is the clock time less the start of stream time, so kRunLead has to be added to reach
  // 2 s.
  manual->SetTime(kRunLead + 2 * UNITS);
  int64_t now = 0;
  ASSERT_EQ(com::S_OK, seeking->GetCurrentPosition(&now));
  EXPECT_EQ(2 * UNITS, now);
  control_->Pause();  // position holds while paused
  // The clock moves on by 7 s while paused, yet the position must stay at 2 s.
  manual->SetTime(kRunLead + 9 * UNITS);
  seeking->GetCurrentPosition(&now);
  EXPECT_EQ(2 * UNITS, now);
  // IMediaPosition counts in seconds as a double, unlike IMediaSeeking above.
  ASSERT_EQ(com::S_OK, position->put_CurrentPosition(30.0));
  REFTIME seconds = 0;
  position->get_CurrentPosition(&seconds);
  EXPECT_DOUBLE_EQ(30.0, seconds);
  control_->Stop();

  auto audio = com::QueryAs<IBasicAudio>(graph_.Get(), IID_IBasicAudio);
  int32_t volume = 0;
  EXPECT_EQ(com::E_NOTIMPL, audio->put_Volume(-100));  // no filter takes a volume
  // A renderer that also offers IBasicAudio. The graph has no volume of its own and must find such
  // a filter and forward the calls to it.
  class TAudio final : public TRecorderFilter, public IBasicAudio {
  public:
    COM_DECLARE_UNKNOWN(IBaseFilter)
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
      // Answers for the added interface here and leaves the others to the base class; without this
      // the graph could not find it.
      if (iid == IID_IBasicAudio) return com::GetInterface(static_cast<IBasicAudio*>(this), out);
      return TRecorderFilter::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT put_Volume(int32_t v) override { return volume = v, com::S_OK; }
    HRESULT get_Volume(int32_t* v) override { return *v = volume, com::S_OK; }
    HRESULT put_Balance(int32_t) override { return com::S_OK; }
    HRESULT get_Balance(int32_t* b) override { return *b = 0, com::S_OK; }
    int32_t volume = 0;
  };
  auto sound = com::Make<TAudio>();
  graph_->AddFilter(sound.Get(), u"Audio");
  // Volume is in hundredths of a decibel, from -10000 to 0 for full volume, so 1 is out of range
  // and -2500 is 25 dB down.
  EXPECT_EQ(com::E_INVALIDARG, audio->put_Volume(1));
  ASSERT_EQ(com::S_OK, audio->put_Volume(-2500));
  EXPECT_EQ(-2500, sound->volume);
  ASSERT_EQ(com::S_OK, audio->get_Volume(&volume));
  EXPECT_EQ(-2500, volume);
}

TEST_F(FilterGraph, TransformMakesNewSamplesWithTheInputTimes) {
  auto source = com::Make<TPushSource>(nullptr, 4, kPeriod);
  auto doubler = com::Make<TDoubler>();
  auto recorder = com::Make<TRecorder>(nullptr, "r", kTypeB);
  graph_->AddFilter(source.Get(), u"Source");
  graph_->AddFilter(doubler.Get(), u"Doubler");
  graph_->AddFilter(recorder.Get(), u"Renderer");
  // The output offers nothing before the input is connected.
  EXPECT_EQ(com::VFW_E_NO_ACCEPTABLE_TYPES,
            graph_->ConnectDirect(Pin(doubler.Get(), PINDIR_OUTPUT).Get(), Pin(recorder.Get(), PINDIR_INPUT).Get(), nullptr));
  // The input goes first, since the output has no types to offer until it knows what comes in.
  ASSERT_EQ(com::S_OK, graph_->Connect(Pin(source.Get(), PINDIR_OUTPUT).Get(), Pin(doubler.Get(), PINDIR_INPUT).Get()));
  ASSERT_EQ(com::S_OK, graph_->Connect(Pin(doubler.Get(), PINDIR_OUTPUT).Get(), Pin(recorder.Get(), PINDIR_INPUT).Get()));
  ASSERT_EQ(com::S_OK, control_->Run());
  int32_t code;
  ASSERT_EQ(com::S_OK, events_->WaitForCompletion(-1, &code));
  control_->Stop();
  const auto shown = recorder->Presented();
  ASSERT_EQ(4u, shown.size());
  for (int i = 0; i < 4; ++i) {
    // All samples arrive in order, and each new sample has the start time of the one it was made
    // from.
    EXPECT_EQ(i, shown[i].index);
    EXPECT_EQ(i * kPeriod, shown[i].start);
    EXPECT_TRUE(shown[i].marked);
  }
}

// A long stream is used, so the graph is let go in the middle of work. The fixture's own
// references keep the filters alive to be examined afterwards.
TEST_F(FilterGraph, FinalReleaseStopsTheGraph) {
  BuildChain(1000);
  ASSERT_EQ(com::S_OK, control_->Run());
  // All three pointers refer to one graph, so it is destroyed only when the last of them is reset.
  control_.Reset();
  events_.Reset();
  graph_.Reset();  // stops, disconnects, lets the filters go
  EXPECT_TRUE(recorder_->IsStopped());
  EXPECT_TRUE(source_->IsStopped());
  EXPECT_FALSE(ConnectedPin(Pin(source_.Get(), PINDIR_OUTPUT).Get()));
}

}  // namespace
