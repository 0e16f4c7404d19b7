// The EVR presenter against the stand-in's mixer: output-type negotiation and
// aspect sizes, pool generations, end of stream, frame stepping and
// scrubbing, rates, video position, shutdown, statistics, device reset, and
// the renderer made with it.
#include <cfloat>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/rtl/Clock.h"
#include "playback/presenters/tests/EVRPresenterTestSupport.h"

namespace playback::evr_test {
namespace {

using evr::MFVideoFormat_NV12;
using evr::MFVideoFormat_RGB32;

// Gives GUID_NULL when the presenter has no current type, so a failed negotiation can be compared
// like a successful one.
evr::GUID CurrentSubtype(TEVRCustomPresenter* p) {
  ComPtr<evr::IMFVideoMediaType> t;
  if (evr::FAILED(p->GetCurrentMediaType(t.Put()))) return com::GUID_NULL;
  evr::GUID g{};
  t->GetGUID(evr::MF_MT_SUBTYPE, &g);
  return g;
}

// One negotiation. Offered is in the mixer's order of preference, Refused holds subtypes the mixer
// turns down when they are set, and an Interval of 0 leaves the interval unchecked.
struct NegotiationCase {
  const char* Name;
  std::vector<ComPtr<evr::IMFMediaType>> Offered;
  std::vector<evr::GUID> Refused;
  HRESULT Result;
  evr::GUID Selected;
  LONGLONG Interval;  // the scheduler's frame interval afterwards
};

// The presenter's own preference has to win over the mixer's order: the first case offers RGB32
// first and still expects NV12. The second shows the fallback when the mixer refuses the preferred
// type.
TEST_F(PresenterFixture, NegotiationPrefersNV12AndRefusesWhatIsNoVideo) {
  ComPtr<evr::IMFMediaType> audio;
  evr::MFCreateMediaType(audio.Put());
  audio->SetGUID(evr::MF_MT_MAJOR_TYPE, evr::MFMediaType_Audio);
  // Intervals are in units of 100 ns: 10000000 / 25 = 400000, and 10000000 / 30 is cut to 333333.
  // A frame rate of 0 must not be divided by and counts as 25.
  const NegotiationCase cases[] = {
      {"NV12 before RGB32", {VideoType(MFVideoFormat_RGB32, 64, 48), VideoType(MFVideoFormat_NV12, 64, 48)}, {},
       com::S_OK, MFVideoFormat_NV12, 400000},
      {"RGB32 when NV12 is refused", {VideoType(MFVideoFormat_NV12, 64, 48), VideoType(MFVideoFormat_RGB32, 64, 48)},
       {MFVideoFormat_NV12}, com::S_OK, MFVideoFormat_RGB32, 400000},
      {"no frame rate gives 25 a second", {VideoType(MFVideoFormat_RGB32, 64, 48, 0)}, {}, com::S_OK,
       MFVideoFormat_RGB32, 400000},
      {"30 a second", {VideoType(MFVideoFormat_RGB32, 64, 48, 30)}, {}, com::S_OK, MFVideoFormat_RGB32, 333333},
      {"no video type", {audio}, {}, com::MF_E_INVALIDMEDIATYPE, com::GUID_NULL, 0},
      {"frame size 0", {VideoType(MFVideoFormat_RGB32, 0, 0)}, {}, com::MF_E_INVALIDMEDIATYPE, com::GUID_NULL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The mixer is scripted before Make and the message, because the offers are read while the
    // message is handled.
    mixer_ = com::Make<evr::TEvrMixer>();
    mixer_->ScriptOutputTypes(c.Offered);
    for (const auto& g : c.Refused) mixer_->RefuseSubtype(g);
    Make();
    EXPECT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), c.Result);
    EXPECT_EQ(CurrentSubtype(presenter_.Get()), c.Selected);
    // A successful negotiation fills the pool with five samples; a failed one must leave none
    // behind.
    EXPECT_EQ(presenter_->PoolCount(), c.Result == com::S_OK ? 5u : 0u);
    if (c.Interval) EXPECT_EQ(presenter_->Scheduler().FrameInterval(), c.Interval);
    presenter_->ReleaseServicePointers();
  }
  EXPECT_TRUE(LogHas("MediaType Not Supported: "));
  EXPECT_TRUE(LogHas("Selected MediaType: 90000000"));
}

TEST_F(PresenterFixture, TheOptimalTypeIsLimitedRangeBT601WithReducedAspectSize) {
  // The aspect size is the frame size divided by common factors: 720 by 576 over 144 is 5 by 4,
  // and 1920 by 1080 over 120 is 16 by 9. A square frame is expected to end at 2 by 2, not 1 by 1.
  struct {
    uint32_t W, H;
    int32_t AW, AH;
  } const cases[] = {{720, 576, 5, 4}, {1920, 1080, 16, 9}, {576, 576, 2, 2}, {64, 48, 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W);
    mixer_ = com::Make<evr::TEvrMixer>();
    mixer_->ScriptOutputTypes({VideoType(MFVideoFormat_RGB32, c.W, c.H)});
    Make();
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
    evr::SIZE native, aspect;
    ASSERT_EQ(presenter_->GetNativeVideoSize(&native, &aspect), com::S_OK);
    EXPECT_EQ(native.cx, int32_t(c.W));
    EXPECT_EQ(native.cy, int32_t(c.H));
    EXPECT_EQ(aspect.cx, c.AW);
    EXPECT_EQ(aspect.cy, c.AH);
    ComPtr<evr::IMFVideoMediaType> t;
    ASSERT_EQ(presenter_->GetCurrentMediaType(t.Put()), com::S_OK);
    // panScan starts at 1 and the other two at 0, so an attribute that is missing from the type
    // fails its check below.
    evr::UINT32 range = 0, matrix = 0, panScan = 1;
    t->GetUINT32(evr::MF_MT_VIDEO_NOMINAL_RANGE, &range);
    t->GetUINT32(evr::MF_MT_YUV_MATRIX, &matrix);
    t->GetUINT32(evr::MF_MT_PAN_SCAN_ENABLED, &panScan);
    // In Media Foundation's enumerations a nominal range of 2 is 16 to 235 and a matrix of 2 is
    // BT.601.
    EXPECT_EQ(range, 2u);
    EXPECT_EQ(matrix, 2u);
    EXPECT_EQ(panScan, 0u);
    presenter_->ReleaseServicePointers();
  }
}

// With Start's default arguments a frame is presented before Frame returns, so the counts need no
// waiting. The last colour is 0xFF102030 + 2, and the mask takes the alpha byte off before
// comparing.
TEST_F(PresenterFixture, FramesArePresentedIntoTheMainTexture) {
  Start();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(i * 400000, 0xFF102030u + uint32_t(i)), com::S_OK);
  EXPECT_EQ(presenter_->FramesDrawn(), 3);
  EXPECT_EQ(MainPixel() & 0xFFFFFFu, 0x102032u);
  EXPECT_EQ(presenter_->PoolCount(), 5u);  // every sample came back
  EXPECT_EQ(scene_.MainTexture().PictureWidth, kW);
}

// Renegotiation with a sample still out. The sample belongs to the older generation, so the new
// pool must not take it in when the scheduler lets go of it.
TEST_F(PresenterFixture, ASampleOfAnOlderPoolIsDroppedWhenItComesBack) {
  Start(true, 0);
  ASSERT_EQ(Frame(600000000), com::S_OK);  // a minute ahead: it waits in the scheduler
  // The scheduler has its own thread, so the sample has to be seen in its queue before the format
  // changes. Otherwise the test could miss the case it is about.
  ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->Scheduler().QueuedSamples() == 1; }));
  EXPECT_EQ(presenter_->PoolCount(), 4u);
  const int32_t token = presenter_->TokenCounter();
  // A new format: a new pool; the queued sample comes back during the flush.
  media::TVideoTarget t;
  t.Layout = media::TPixelLayout::RGB32;
  t.Width = t.Stride = 32;
  t.Height = 32;
  mixer_->SetStream(t, 25, 1);
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
  EXPECT_GT(presenter_->TokenCounter(), token);
  // Five and not six: the new pool is complete, and the old sample was not added to it.
  EXPECT_EQ(presenter_->PoolCount(), 5u);
  EXPECT_EQ(presenter_->FramesDrawn(), 0);
}

// Unlike a new format, a flush keeps the pool's samples valid. The count is back at five only if
// the queued sample was accepted again.
TEST_F(PresenterFixture, AFlushKeepsTheGenerationAndTakesTheSampleBack) {
  Start(true, 0);
  ASSERT_EQ(Frame(600000000), com::S_OK);
  ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->Scheduler().QueuedSamples() == 1; }));
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_FLUSH, 0), com::S_OK);
  EXPECT_EQ(presenter_->PoolCount(), 5u);
  EXPECT_FALSE(presenter_->Busy());
}

TEST_F(PresenterFixture, EndOfStreamCompletesOnlyOnceEverySampleIsBack) {
  // None out, some out and the whole pool out. With none out, completion is reported at once;
  // otherwise the end of stream stays pending.
  for (int out : {0, 2, 5}) {
    SCOPED_TRACE(out);
    // A new sink for each round starts the event counts at zero, and it has to be in place before
    // Start.
    sink_ = com::Make<TRecordingSink>();
    mixer_ = com::Make<evr::TEvrMixer>();
    Start(true, 0);
    for (int i = 0; i < out; ++i) ASSERT_EQ(Frame(600000000 + i * 400000), com::S_OK);
    ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->Scheduler().QueuedSamples() == size_t(out); }));
    EXPECT_EQ(presenter_->PoolCount(), size_t(5 - out));
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_ENDOFSTREAM, 0), com::S_OK);
    EXPECT_EQ(sink_->Count(dshow::EC_COMPLETE), out == 0 ? 1 : 0);
    // The queued samples come back (here through a flush): now it is complete.
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_FLUSH, 0), com::S_OK);
    // This message makes the presenter look again at whether the pending end of stream is
    // complete. For the round with nothing out it also shows that EC_COMPLETE is not sent twice.
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0), com::S_OK);
    EXPECT_EQ(sink_->Count(dshow::EC_COMPLETE), 1);
    presenter_->ProcessMessage(evr::MFVP_MESSAGE_ENDSTREAMING, 0);
    presenter_->ReleaseServicePointers();
  }
}

TEST_F(PresenterFixture, EndOfStreamWaitsForTheLastFrameToBePresented) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  // Declared after the clock and its scope, so it is destroyed before them.
  auto stop = StopAtEnd();
  Start(true, 0);
  // Five frames take the whole pool. They are due at 40, 80, 120, 160 and 200 ms, so none is due
  // before the clock is first advanced.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(Frame(i * 400000), com::S_OK);
  ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->Scheduler().QueuedSamples() == 5; }));
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_ENDOFSTREAM, 0), com::S_OK);
  EXPECT_EQ(sink_->Count(dshow::EC_COMPLETE), 0);  // all five still queued
  // One frame time at a time, each shown before the next step.
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(sink_->Count(dshow::EC_COMPLETE), 0);
    // The scheduler thread must already be waiting on the virtual clock. Advancing earlier could
    // move the time on before it has worked out how long to wait, and a frame could then count as
    // late.
    ASSERT_TRUE(playback::test::Eventually([&] { return clock.Waiters() > 0; }));
    clock.Advance(40);
    ASSERT_TRUE(playback::test::Eventually([&] { return presenter_->FramesDrawn() >= k; }));
  }
  // The last sample is counted as drawn before it is back in the pool, and completion needs it
  // back. The event can therefore come a little after the fifth frame.
  ASSERT_TRUE(playback::test::Eventually([&] { return sink_->Count(dshow::EC_COMPLETE) == 1; }));
  int32_t dropped = -1;
  presenter_->get_FramesDroppedInRenderer(&dropped);
  EXPECT_EQ(presenter_->FramesDrawn(), 5) << "dropped " << dropped;
  EXPECT_EQ(presenter_->PoolCount(), 5u);
}

// A step requested while the clock is paused is only remembered (fsWaitingStart) and becomes
// pending on restart. With 3 steps the first two frames are taken and skipped, and the third is
// drawn and completes the step.
TEST_F(PresenterFixture, FrameStepsCompleteAfterTheSteppedFrameIsPresented) {
  for (int steps : {1, 3}) {
    SCOPED_TRACE(steps);
    sink_ = com::Make<TRecordingSink>();
    mixer_ = com::Make<evr::TEvrMixer>();
    Start();
    ASSERT_EQ(presenter_->OnClockPause(0), com::S_OK);
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_STEP, uintptr_t(steps)), com::S_OK);
    EXPECT_EQ(presenter_->FrameStepState(), TEVRCustomPresenter::fsWaitingStart);
    ASSERT_EQ(presenter_->OnClockRestart(0), com::S_OK);
    EXPECT_EQ(presenter_->FrameStepState(), TEVRCustomPresenter::fsPending);
    for (int i = 0; i < steps; ++i) {
      EXPECT_EQ(sink_->Count(evr::EC_STEP_COMPLETE), 0);
      ASSERT_EQ(Frame(i * 400000), com::S_OK);
    }
    EXPECT_EQ(presenter_->FramesDrawn(), 1);  // the skipped ones are not shown
    EXPECT_EQ(presenter_->FrameStepState(), TEVRCustomPresenter::fsComplete);
    const auto events = sink_->Events();
    ASSERT_EQ(sink_->Count(evr::EC_STEP_COMPLETE), 1);
    // The first event parameter tells how the step ended: 0 for completed, 1 for cancelled, as the
    // next test expects.
    for (auto& e : events)
      if (e.Code == evr::EC_STEP_COMPLETE) EXPECT_EQ(e.P1, 0);
    // Skipped frames must go back to the pool as well as the one shown, or each step would use up
    // samples.
    EXPECT_EQ(presenter_->PoolCount(), 5u);
    presenter_->ReleaseServicePointers();
  }
}

// After one of two frames the step is still open. Cancelling it must send the event with 1 and
// clear the state, so that the next frame is drawn normally.
TEST_F(PresenterFixture, CancellingAStepReportsItCancelled) {
  Start();
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_STEP, 2), com::S_OK);
  ASSERT_EQ(Frame(0), com::S_OK);  // skipped: one more to go
  EXPECT_EQ(presenter_->FrameStepState(), TEVRCustomPresenter::fsPending);
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_CANCELSTEP, 0), com::S_OK);
  EXPECT_EQ(presenter_->FrameStepState(), TEVRCustomPresenter::fsNone);
  const auto events = sink_->Events();
  ASSERT_EQ(sink_->Count(evr::EC_STEP_COMPLETE), 1);
  for (auto& e : events)
    if (e.Code == evr::EC_STEP_COMPLETE) EXPECT_EQ(e.P1, 1);
  ASSERT_EQ(Frame(400000), com::S_OK);  // plain playback again
  // Only the frame after the cancel counts; the one taken during the step was skipped.
  EXPECT_EQ(presenter_->FramesDrawn(), 1);
}

// A rate of 0 is scrubbing. Although Start(true, 0) queues frames by their time, a step must then
// show its frame immediately, so nothing here waits or moves a clock.
TEST_F(PresenterFixture, ScrubbingPresentsAtOnceAndReportsTheTime) {
  Start(true, 0);
  ASSERT_EQ(presenter_->OnClockSetRate(0, 0), com::S_OK);
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_STEP, 1), com::S_OK);
  ASSERT_EQ(Frame(123450000), com::S_OK);  // far ahead, still shown at once
  EXPECT_EQ(presenter_->FramesDrawn(), 1);
  ASSERT_EQ(sink_->Count(evr::EC_STEP_COMPLETE), 1);
  ASSERT_EQ(sink_->Count(evr::EC_SCRUB_TIME), 1);
  // The 64-bit time is split over the two event parameters, low half first. The cast to uint32_t
  // keeps a low half with its top bit set from being sign-extended over the high half.
  for (auto& e : sink_->Events())
    if (e.Code == evr::EC_SCRUB_TIME) EXPECT_EQ(LONGLONG(uint32_t(e.P1)) | LONGLONG(e.P2) << 32, 123450000);
  presenter_->ProcessMessage(evr::MFVP_MESSAGE_ENDSTREAMING, 0);
}

TEST_F(PresenterFixture, RatesAreLimitedByTheRefreshRate) {
  mixer_->ScriptOutputTypes({VideoType(MFVideoFormat_RGB32, 64, 48, 30)});  // 60 Hz / 30 a second: 2
  Make();
  float r = 0;
  EXPECT_EQ(presenter_->GetFastestRate(evr::MFRATE_FORWARD, 0, &r), com::S_OK);
  // Without a media type there is no frame rate to divide by, so the rate is unlimited.
  EXPECT_EQ(r, FLT_MAX);  // no type yet
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
  EXPECT_EQ(presenter_->GetFastestRate(evr::MFRATE_FORWARD, 0, &r), com::S_OK);
  EXPECT_EQ(r, 2.0f);
  EXPECT_EQ(presenter_->GetFastestRate(evr::MFRATE_REVERSE, 0, &r), com::S_OK);
  EXPECT_EQ(r, -2.0f);
  // The second argument asks for thinned playback, where not every frame is shown, so the refresh
  // rate sets no limit.
  EXPECT_EQ(presenter_->GetFastestRate(evr::MFRATE_FORWARD, 1, &r), com::S_OK);
  EXPECT_EQ(r, FLT_MAX);
  // A refused rate still gives the nearest supported one, with its direction kept: -8 becomes -2.
  // An accepted rate comes back unchanged.
  EXPECT_EQ(presenter_->IsRateSupported(0, -8, &r), com::MF_E_UNSUPPORTED_RATE);
  EXPECT_EQ(r, -2.0f);
  EXPECT_EQ(presenter_->IsRateSupported(0, 1.5f, &r), com::S_OK);
  EXPECT_EQ(r, 1.5f);
  EXPECT_EQ(presenter_->GetSlowestRate(evr::MFRATE_FORWARD, 0, &r), com::S_OK);
  EXPECT_EQ(r, 0.0f);
}

// Both rectangles are checked before either is stored. After each refused call the position must
// still be the good one set first, even where only one of the two rectangles was wrong.
TEST_F(PresenterFixture, VideoPositionIsCheckedBeforeAnythingChanges) {
  Make();
  const evr::MFVideoNormalizedRect good{0.1f, 0.1f, 0.9f, 0.8f};
  const d3d9::RECT dest{0, 0, 320, 240};
  ASSERT_EQ(presenter_->SetVideoPosition(&good, &dest), com::S_OK);
  struct {
    const char* Name;
    evr::MFVideoNormalizedRect Source;
    d3d9::RECT Dest;
  } const bad[] = {{"right below left", {0.6f, 0, 0.4f, 1}, {0, 0, 10, 10}},
                   {"bottom above top", {0, 0.6f, 1, 0.4f}, {0, 0, 10, 10}},
                   {"above 1", {0, 0, 1.5f, 1}, {0, 0, 10, 10}},
                   {"below 0", {-0.1f, 0, 1, 1}, {0, 0, 10, 10}},
                   {"destination inverted", {0, 0, 1, 1}, {10, 0, 5, 10}}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(presenter_->SetVideoPosition(&c.Source, &c.Dest), com::E_INVALIDARG);
    evr::MFVideoNormalizedRect s;
    d3d9::RECT d;
    ASSERT_EQ(presenter_->GetVideoPosition(&s, &d), com::S_OK);
    EXPECT_EQ(s.left, good.left);
    EXPECT_EQ(s.right, good.right);
    EXPECT_EQ(d.right, 320);
  }
  // Either rectangle may be absent, but a call with neither is an error.
  EXPECT_EQ(presenter_->SetVideoPosition(nullptr, nullptr), com::E_POINTER);
  // The source is the mixer's zoom rectangle.
  ComPtr<evr::IMFAttributes> a;
  mixer_->GetAttributes(a.Put());
  evr::MFVideoNormalizedRect zoom;
  evr::UINT32 n = 0;
  // The mixer still has the good rectangle, so the refused calls did not reach it either.
  ASSERT_EQ(a->GetBlob(evr::VIDEO_ZOOM_RECT, reinterpret_cast<uint8_t*>(&zoom), sizeof zoom, &n), com::S_OK);
  EXPECT_EQ(zoom.right, 0.9f);
}

// Shutdown is final for the presenter: clock, rate, message and type calls must all answer
// MF_E_SHUTDOWN, and the pool must be empty so that no sample outlives the services.
TEST_F(PresenterFixture, EveryCallAfterReleaseServicePointersAnswersShutdown) {
  Start();
  ASSERT_EQ(presenter_->ReleaseServicePointers(), com::S_OK);
  float r;
  ComPtr<evr::IMFVideoMediaType> t;
  EXPECT_EQ(presenter_->OnClockStart(0, 0), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->OnClockStop(0), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->OnClockPause(0), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->OnClockRestart(0), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->OnClockSetRate(0, 2), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->GetSlowestRate(evr::MFRATE_FORWARD, 0, &r), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->GetFastestRate(evr::MFRATE_FORWARD, 0, &r), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->IsRateSupported(0, 1, &r), com::MF_E_SHUTDOWN);
  // The values 0 to 7 are the presenter messages from flush to cancel step. The parameter 1 is a
  // valid step count, so the step message is refused for the shutdown and not for its argument.
  for (int m = 0; m <= 7; ++m)
    EXPECT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_TYPE(m), 1), com::MF_E_SHUTDOWN) << m;
  EXPECT_EQ(presenter_->GetCurrentMediaType(t.Put()), com::MF_E_SHUTDOWN);
  EXPECT_EQ(presenter_->RenderState(), TEVRCustomPresenter::rsShutdown);
  EXPECT_EQ(presenter_->PoolCount(), 0u);
}

// Virtual time moves exactly 40 ms after each frame, so the statistics have exact values; on a
// real clock the jitter would vary from run to run.
TEST_F(PresenterFixture, QualityOfASteadyStream) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  auto stop = StopAtEnd();
  Start();
  for (int i = 0; i < 130; ++i) {
    ASSERT_EQ(Frame(i * 400000), com::S_OK);
    clock.Advance(40);
  }
  int32_t v = -1;
  ASSERT_EQ(presenter_->get_FramesDrawn(&v), com::S_OK);
  EXPECT_EQ(v, 130);
  ASSERT_EQ(presenter_->get_AvgFrameRate(&v), com::S_OK);
  // The average is in hundredths of a frame per second: 1000 / 40 = 25 frames a second gives 2500.
  EXPECT_EQ(v, 2500);
  ASSERT_EQ(presenter_->get_Jitter(&v), com::S_OK);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(presenter_->get_FramesDroppedInRenderer(&v), com::S_OK);
  EXPECT_EQ(v, 0);
}

// A reset ends the current generation and empties the pool, as its surfaces belong to the device
// before the reset. Frames can only come again after a renegotiation has built a new pool.
TEST_F(PresenterFixture, ADeviceResetRebuildsThePoolAndFramesComeAgain) {
  Start();
  ASSERT_EQ(Frame(0), com::S_OK);
  const int32_t token = presenter_->TokenCounter();
  ASSERT_EQ(scene_.ResetDevice(), com::S_OK);  // through the presenter's "DisplayUpdate"
  EXPECT_TRUE(LogHas("DisplayUpdate"));
  EXPECT_EQ(sink_->Count(dshow::EC_DISPLAY_CHANGED), 1);
  EXPECT_GT(presenter_->TokenCounter(), token);
  EXPECT_EQ(presenter_->PoolCount(), 0u);
  EXPECT_FALSE(presenter_->Busy());
  // The renderer answers EC_DISPLAY_CHANGED by renegotiating.
  ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
  EXPECT_EQ(presenter_->PoolCount(), 5u);
  ASSERT_EQ(Frame(400000, 0xFF00FF00u), com::S_OK);
  EXPECT_EQ(MainPixel() & 0xFFFFFFu, 0x00FF00u);
}

TEST_F(PresenterFixture, SamplesWithoutSurfaceOrOfAnOldPoolAreNotPresented) {
  Start();
  ComPtr<evr::IMFSample> bare;
  evr::MFCreateVideoSampleFromSurface(nullptr, bare.Put());
  // The current generation gets this sample past the check for old pools, so the missing surface
  // alone has to stop it.
  bare->SetUINT32(kSampleGenerationKey, evr::UINT32(presenter_->TokenCounter()));
  EXPECT_EQ(presenter_->PresentSample(bare.Get(), 0), com::S_OK);
  ComPtr<evr::IMFSample> old;
  evr::MFCreateVideoSampleFromSurface(nullptr, old.Put());
  old->SetUINT32(kSampleGenerationKey, evr::UINT32(presenter_->TokenCounter() - 1));
  // Both samples are dropped with S_OK, so the result does not tell whether a picture was drawn;
  // only FramesDrawn does.
  EXPECT_EQ(presenter_->PresentSample(old.Get(), 0), com::S_OK);
  EXPECT_EQ(presenter_->FramesDrawn(), 0);
}

TEST_F(PresenterFixture, DisplayControlAndServices) {
  Make();
  evr::SIZE mn, mx;
  ASSERT_EQ(presenter_->GetIdealVideoSize(&mn, &mx), com::S_OK);
  EXPECT_EQ(mn.cx, 1);
  EXPECT_GT(mx.cx, 1);
  EXPECT_EQ(presenter_->SetVideoWindow(win::HWND{}), com::E_INVALIDARG);
  EXPECT_EQ(presenter_->SetVideoWindow(window_), com::S_OK);
  // One event for the two calls: the refused null window must not announce a display change.
  EXPECT_EQ(sink_->Count(dshow::EC_DISPLAY_CHANGED), 1);
  win::HWND w;
  ASSERT_EQ(presenter_->GetVideoWindow(&w), com::S_OK);
  EXPECT_EQ(w, window_);
  evr::DWORD mode = 0;
  ASSERT_EQ(presenter_->GetAspectRatioMode(&mode), com::S_OK);
  // 1 is MFVideoARMode_PreservePicture, which keeps the picture's aspect ratio.
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(presenter_->GetCurrentImage(nullptr, nullptr, nullptr, nullptr), com::E_NOTIMPL);
  ComPtr<evr::IDirect3DDeviceManager9> manager;
  ASSERT_EQ(presenter_->GetService(evr::MR_VIDEO_RENDER_SERVICE, evr::IID_IDirect3DDeviceManager9,
                                   reinterpret_cast<void**>(manager.Put())),
            com::S_OK);
  evr::HANDLE h = 0;
  ASSERT_EQ(manager->OpenDeviceHandle(&h), com::S_OK);
  d3d9::IDirect3DDevice9* device = nullptr;
  // The device comes back with a reference of its own, which is released here. The lock is given
  // up before its handle is closed.
  ASSERT_EQ(manager->LockDevice(h, &device, 1), com::S_OK);
  EXPECT_NE(device, nullptr);
  if (device) device->Release();
  manager->UnlockDevice(h, 0);
  manager->CloseDeviceHandle(h);
  evr::IID id;
  ASSERT_EQ(presenter_->GetDeviceID(&id), com::S_OK);
  EXPECT_EQ(id, d3d9::IID_IDirect3DDevice9);
}

// The display control is reached through the renderer's service interface, the way a player would
// get it. The second half goes through the graph's own factory function, which needs the
// registration to be alive during the call.
TEST(EVRRenderer, CreateEVRRendererInstallsThePresenter) {
  evr::RegisterVideoRenderers();
  ComPtr<dshow::IBaseFilter> filter;
  ASSERT_EQ(CreateEVRRenderer(filter), com::S_OK);
  ASSERT_TRUE(filter);
  auto gs = com::QueryAs<evr::IMFGetService>(filter.Get(), evr::IID_IMFGetService);
  ASSERT_TRUE(gs);
  ComPtr<evr::IMFVideoDisplayControl> control;
  EXPECT_EQ(gs->GetService(evr::MR_VIDEO_RENDER_SERVICE, evr::IID_IMFVideoDisplayControl,
                           reinterpret_cast<void**>(control.Put())),
            com::S_OK);
  auto registration = RegisterEVRRenderer();
  EXPECT_TRUE(graph::CreateEVRRenderer());
  // The filter and the control are let go before the scene is freed, since the presenter behind
  // them uses its device.
  filter.Reset();
  control.Reset();
  FreeD3DScene();
}

}  // namespace
}  // namespace playback::evr_test

namespace playback::evr_test {
namespace {

// A graph without an EVR and a null graph must both be accepted and change nothing. Adding the
// filter alone leaves the mixer without a mode, which the MF_E_NOT_INITIALIZED check proves, so
// the mode found afterwards can only come from SelectEVRProcessorMode.
TEST(EVRRenderer, TheMixerOfAGraphsEVRGetsItsFirstProcessorMode) {
  evr::RegisterVideoRenderers();
  ComPtr<dshow::IGraphBuilder> graph;
  dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put()));
  ASSERT_TRUE(graph);
  SelectEVRProcessorMode(graph.Get());  // no EVR: nothing happens
  SelectEVRProcessorMode(nullptr);
  auto renderer = com::Make<evr::TEvrRenderer>();
  ASSERT_EQ(graph->AddFilter(static_cast<dshow::IBaseFilter*>(renderer.Get()), u"EVR"), com::S_OK);
  evr::GUID mode{};
  EXPECT_EQ(renderer->Mixer()->GetVideoProcessorMode(&mode), com::MF_E_NOT_INITIALIZED);
  SelectEVRProcessorMode(graph.Get());
  ASSERT_EQ(renderer->Mixer()->GetVideoProcessorMode(&mode), com::S_OK);
  EXPECT_EQ(mode, evr::DXVA2_VideoProcProgressiveDevice);
  graph->RemoveFilter(static_cast<dshow::IBaseFilter*>(renderer.Get()));
}

}  // namespace
}  // namespace playback::evr_test
