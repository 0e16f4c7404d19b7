// The EVR stand-in against a recording custom presenter: the message and
// clock-call order over start, pause, seek, rate 0, end of stream and stop;
// frames and their return through the tracked-sample callback; the mixer's
// scripted types and ProcessOutput codes; the class and filter entries.
#include "platform/com/ClassFactory.h"
#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/evr/Evr.h"
#include "platform/evr/Profile.h"
#include "platform/evr/Vmr9.h"
#include "platform/evr/tests/EvrPresenter.h"

namespace evr::test {
namespace {

// Builds the renderer and the recording presenter but leaves joining them to Initialize, since one
// test looks at the renderer before it has a presenter.
class EvrTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(dev.Create(64, 64), com::S_OK);
    evr = com::Make<TEvrRenderer>();
    presenter = com::Make<TRecordingPresenter>(dev.Device.Get());
  }
  // The profile is shared by the whole process, so it is put back for the tests that follow.
  void TearDown() override { ApplyVideoProfile(TVideoProfile::Windows7()); }
  HRESULT Initialize() {
    auto r = com::QueryAs<IMFVideoRenderer>(static_cast<dshow::IBaseFilter*>(evr.Get()), IID_IMFVideoRenderer);
    // No mixer is passed, so the renderer keeps its own, the one that Mixer() returns.
    return r->InitializeRenderer(nullptr, presenter.Get());
  }

  // Declared first and so destroyed last: the presenter holds this device by a plain pointer.
  d3d9::test::TTestDevice dev;
  ComPtr<TEvrRenderer> evr;
  ComPtr<TRecordingPresenter> presenter;
};

// Four frames whose size changes from 64x32 to 32x16 after the second, so the stream has to be
// negotiated twice.
TEST_F(EvrTest, AStreamReachesThePresenterInTheSystemOrderAndSamplesComeBack) {
  ASSERT_EQ(Initialize(), com::S_OK);
  auto source = com::Make<TFrameSource>(4, 2, 64, 32, 32, 16);
  int32_t code = 0;
  ASSERT_EQ(RunToEnd(source.Get(), source->Pin(), evr.Get(), &code), com::S_OK);
  EXPECT_EQ(code, dshow::EC_COMPLETE);
  const std::string rgb = "Selected " + std::to_string(MFVideoFormat_RGB32.Data1);
  // The second INVALIDATEMEDIATYPE sits between frames two and three, when the size changes.
  // ReleaseServicePointers is absent because the renderer is still alive when the list is read.
  const std::vector<std::string> expected = {
      "InitServicePointers", "BEGINSTREAMING", "INVALIDATEMEDIATYPE", rgb, "OnClockPause", "OnClockStart",
      "PROCESSINPUTNOTIFY", "PROCESSINPUTNOTIFY", "INVALIDATEMEDIATYPE", rgb, "PROCESSINPUTNOTIFY",
      "PROCESSINPUTNOTIFY", "ENDOFSTREAM", "OnClockStop", "ENDSTREAMING"};
  EXPECT_EQ(presenter->Calls(), expected);

  const auto frames = presenter->Frames();
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // 400000 units of 100 ns are 40 ms, so frame 3 starts at 1200000, or 120 ms. The times run on
    // across the size change.
    EXPECT_EQ(frames[i].Time, i * 400000);
    EXPECT_EQ(frames[i].Width, i < 2 ? 64 : 32);
    ASSERT_FALSE(frames[i].Pixels.empty());
    // The surface is X8R8G8B8 and its top byte carries no colour, so it is forced to FF before
    // comparing.
    EXPECT_EQ(frames[i].Pixels.front() | 0xFF000000u, TopColour(i));
    EXPECT_EQ(frames[i].Pixels.back() | 0xFF000000u, kBottomColour);
  }
  // Counts both pools: two samples of the first size and two of the second.
  EXPECT_EQ(presenter->returned, 4);
  EXPECT_EQ(presenter->pool.size(), 3u);  // the last pool, whole again
  // The presenter's EC_COMPLETE is recorded (the renderer sends its own).
  const auto events = evr->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Code, dshow::EC_COMPLETE);
}

// Runs the state changes without a source, so what is recorded comes from the filter's state and
// the pin's flush alone.
TEST_F(EvrTest, PauseSeekRateAndStopCallsComeInOrder) {
  ASSERT_EQ(Initialize(), com::S_OK);
  dshow::IBaseFilter* f = evr.Get();
  ASSERT_TRUE(SUCCEEDED(f->Pause()));
  ASSERT_TRUE(SUCCEEDED(f->Run(0)));
  ASSERT_TRUE(SUCCEEDED(f->Pause()));
  evr->InputPin()->BeginFlush();  // a seek
  evr->InputPin()->EndFlush();
  // Rate 0 reaches the presenter; the negative rate below is refused and leaves no entry in the
  // list.
  EXPECT_EQ(evr->SetRate(0), com::S_OK);
  EXPECT_EQ(evr->SetRate(-1), com::MF_E_UNSUPPORTED_RATE);
  ASSERT_TRUE(SUCCEEDED(f->Run(0)));
  ASSERT_TRUE(SUCCEEDED(f->Stop()));
  // No "Selected" entry follows INVALIDATEMEDIATYPE: without a stream the mixer offers no type, so
  // Negotiate fails, yet Pause succeeds. The second Run counts as a restart because the clock was
  // paused, not stopped.
  const std::vector<std::string> expected = {
      "InitServicePointers", "BEGINSTREAMING", "INVALIDATEMEDIATYPE", "OnClockPause", "OnClockStart", "OnClockPause",
      "FLUSH", "OnClockSetRate 0", "OnClockRestart", "OnClockStop", "ENDSTREAMING"};
  EXPECT_EQ(presenter->Calls(), expected);

  // The clock follows the filter state.
  MFCLOCK_STATE state;
  ASSERT_EQ(presenter->clock->GetState(0, &state), com::S_OK);
  EXPECT_EQ(state, MFCLOCK_STATE_STOPPED);
  // Starts at 1 so that the expected 0 has to be written by the call.
  LONGLONG t = 1;
  MFTIME sys = 0;
  ASSERT_EQ(presenter->clock->GetCorrelatedTime(0, &t, &sys), com::S_OK);
  EXPECT_EQ(t, 0);
}

// Calls the mixer directly, in a fixed order: each step relies on the type, script or frame left
// by the ones before.
TEST_F(EvrTest, MixerAnswersScriptedTypesAndCodes) {
  ASSERT_EQ(Initialize(), com::S_OK);
  TEvrMixer* mixer = evr->Mixer();
  ComPtr<IMFMediaType> none;
  EXPECT_EQ(mixer->GetOutputAvailableType(0, 0, none.Put()), com::MF_E_TRANSFORM_TYPE_NOT_SET);  // no stream yet

  auto type = [](const GUID& sub, UINT32 w, UINT32 h) {
    ComPtr<IMFMediaType> t;
    MFCreateMediaType(t.Put());
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, sub);
    SetAttributePair(t.Get(), MF_MT_FRAME_SIZE, w, h);
    return t;
  };
  // Scripted types stand in for a connected stream. The presenter tries NV12 at index 0, is
  // refused, and settles on RGB32 at index 1; index 2 is then past the end.
  mixer->ScriptOutputTypes({type(MFVideoFormat_NV12, 32, 16), type(MFVideoFormat_RGB32, 32, 16)});
  mixer->RefuseSubtype(MFVideoFormat_NV12);
  ASSERT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
  EXPECT_EQ(presenter->Calls().back(), "Selected " + std::to_string(MFVideoFormat_RGB32.Data1));
  ComPtr<IMFMediaType> past;
  EXPECT_EQ(mixer->GetOutputAvailableType(0, 2, past.Put()), com::MF_E_NO_MORE_TYPES);

  // Bad output types.
  EXPECT_EQ(mixer->SetOutputType(0, type(MFVideoFormat_RGB32, 0, 16).Get(), MFT_SET_TYPE_TEST_ONLY),
            com::MF_E_INVALIDMEDIATYPE);
  ComPtr<IMFMediaType> audio = type(MFVideoFormat_RGB32, 32, 16);
  audio->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  EXPECT_EQ(mixer->SetOutputType(0, audio.Get(), 0), com::MF_E_INVALIDMEDIATYPE);
  // This type is bad as well, yet the stream number's code comes back, so the number is checked
  // before the type.
  EXPECT_EQ(mixer->SetOutputType(1, audio.Get(), 0), com::MF_E_INVALIDSTREAMNUMBER);

  ComPtr<IMFSample> sample;
  // A sample with no surface is enough while ProcessOutput answers from its script or has no frame
  // to draw.
  MFCreateVideoSampleFromSurface(nullptr, sample.Put());
  MFT_OUTPUT_DATA_BUFFER out;
  out.pSample = sample.Get();
  DWORD status = 0;
  // Scripted codes are used up one per call, in order. The first leaves the output type in place,
  // the stream change clears it, and the third call finds the script empty and answers from the
  // mixer's real state.
  mixer->ScriptProcessOutput({com::MF_E_TRANSFORM_TYPE_NOT_SET, com::MF_E_TRANSFORM_STREAM_CHANGE});
  EXPECT_EQ(mixer->ProcessOutput(0, 1, &out, &status), com::MF_E_TRANSFORM_TYPE_NOT_SET);
  ComPtr<IMFMediaType> cur;
  EXPECT_EQ(mixer->GetOutputCurrentType(0, cur.Put()), com::S_OK);
  EXPECT_EQ(mixer->ProcessOutput(0, 1, &out, &status), com::MF_E_TRANSFORM_STREAM_CHANGE);
  EXPECT_EQ(mixer->GetOutputCurrentType(0, cur.Put()), com::MF_E_TRANSFORM_TYPE_NOT_SET);  // the change cleared it
  EXPECT_EQ(mixer->ProcessOutput(0, 1, &out, &status), com::MF_E_TRANSFORM_TYPE_NOT_SET);
  mixer->SetOutputType(0, type(MFVideoFormat_RGB32, 32, 16).Get(), 0);
  // With a type set again but no frame put in, the mixer asks for input.
  EXPECT_EQ(mixer->ProcessOutput(0, 1, &out, &status), com::MF_E_TRANSFORM_NEED_MORE_INPUT);

  // A frame into a sample without a surface.
  media::TVideoTarget t;
  t.Layout = media::TPixelLayout::RGB32;
  t.Width = 32;
  t.Height = 16;
  t.Stride = 32;
  mixer->SetStream(t, 25, 1);
  mixer->SetOutputType(0, type(MFVideoFormat_RGB32, 32, 16).Get(), 0);
  // 32 x 16 pixels of 4 bytes make 2048 bytes, a full frame; the only thing wrong in the next call
  // is the sample without a surface.
  std::vector<uint8_t> frame(32 * 16 * 4);
  mixer->PutFrame(frame.data(), frame.size(), 0, 400000);
  EXPECT_EQ(mixer->ProcessOutput(0, 1, &out, &status), com::E_INVALIDARG);
  // A frame shorter than its format.
  mixer->PutFrame(frame.data(), 10, 0, 400000);
  // A proper surface this time, so the refusal comes from the data: 10 bytes where 2048 are
  // needed.
  ComPtr<d3d9::IDirect3DSurface9> s;
  dev.Device->CreateRenderTarget(32, 16, d3d9::D3DFMT_X8R8G8B8, d3d9::D3DMULTISAMPLE_NONE, 0, 0, s.Put(), nullptr);
  ComPtr<IMFSample> withSurface;
  MFCreateVideoSampleFromSurface(s.Get(), withSurface.Put());
  out.pSample = withSurface.Get();
  EXPECT_EQ(mixer->ProcessOutput(0, 1, &out, &status), com::E_INVALIDARG);
  // Zero output buffers are refused too.
  EXPECT_EQ(mixer->ProcessOutput(0, 0, &out, &status), com::E_INVALIDARG);
}

// Covers both ends of the presenter's life: what the renderer answers before it has one, and what
// remains usable after the renderer is gone.
TEST_F(EvrTest, InitializeRendererNeedsACustomPresenter) {
  auto r = com::QueryAs<IMFVideoRenderer>(static_cast<dshow::IBaseFilter*>(evr.Get()), IID_IMFVideoRenderer);
  EXPECT_EQ(r->InitializeRenderer(nullptr, nullptr), com::E_NOTIMPL);
  auto gs = com::QueryAs<IMFGetService>(static_cast<dshow::IBaseFilter*>(evr.Get()), IID_IMFGetService);
  void* out = nullptr;
  // The device manager is the presenter's, so there is none to give yet.
  EXPECT_EQ(gs->GetService(MR_VIDEO_RENDER_SERVICE, IID_IDirect3DDeviceManager9, &out), com::MF_E_NOT_INITIALIZED);
  ASSERT_EQ(r->InitializeRenderer(nullptr, presenter.Get()), com::S_OK);
  ComPtr<IDirect3DDeviceManager9> manager;
  EXPECT_EQ(gs->GetService(MR_VIDEO_RENDER_SERVICE, IID_IDirect3DDeviceManager9, reinterpret_cast<void**>(manager.Put())),
            com::S_OK);
  ComPtr<IMFTransform> mixer;
  EXPECT_EQ(gs->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFTransform, reinterpret_cast<void**>(mixer.Put())), com::S_OK);
  EXPECT_EQ(mixer.Get(), static_cast<IMFTransform*>(evr->Mixer()));
  // Copies of the presenter's pointers, because ReleaseServicePointers empties the originals.
  ComPtr<IMFClock> clock = presenter->clock;
  ComPtr<dshow::IMediaEventSink> sink = presenter->sink;
  // These pointers hold references as well. They go first so that resetting evr drops the last one
  // and the renderer is really destroyed.
  r.Reset();
  gs.Reset();
  mixer.Reset();
  evr.Reset();  // the renderer going releases the presenter's services
  EXPECT_EQ(presenter->Calls().back(), "ReleaseServicePointers");
  // Services kept past the renderer answer that it has shut down.
  LONGLONG t = 0;
  MFTIME sys = 0;
  EXPECT_EQ(clock->GetCorrelatedTime(0, &t, &sys), com::MF_E_SHUTDOWN);
  MFCLOCK_STATE state;
  EXPECT_EQ(clock->GetState(0, &state), com::MF_E_SHUTDOWN);
  EXPECT_EQ(sink->Notify(dshow::EC_COMPLETE, 0, 0), com::MF_E_SHUTDOWN);
}

// Uses no fixture, so it puts the Windows 7 profile back itself at the end.
TEST(VideoRenderersTest, ClassesAndFilterEntriesFollowTheProfile) {
  RegisterVideoRenderers();
  dshow::TRegFilter reg;
  ASSERT_TRUE(dshow::FindRegisteredFilter(CLSID_EnhancedVideoRenderer, reg));
  ASSERT_TRUE(dshow::FindRegisteredFilter(CLSID_VideoMixingRenderer9, reg));
  // A plain Render of a video pin finds the EVR first.
  dshow::TFilterQuery q;
  // The lowest merit above "do not use", so every filter that automatic rendering may pick is
  // considered.
  q.MinMerit = dshow::MERIT_DO_NOT_USE + 1;
  q.InputNeeded = true;
  q.InputTypes = {{dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_RGB32}};
  q.Render = true;
  const auto found = dshow::MatchingFilters(q);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().Clsid, CLSID_EnhancedVideoRenderer);

  HRESULT hr = com::E_FAIL;
  EXPECT_TRUE(com::CreateInstance<dshow::IBaseFilter>(CLSID_EnhancedVideoRenderer, dshow::IID_IBaseFilter, &hr));
  EXPECT_TRUE(com::CreateInstance<dshow::IBaseFilter>(CLSID_VideoMixingRenderer9, dshow::IID_IBaseFilter, &hr));
  // Takes one library away at a time: the EVR class needs both evr.dll and mfplat.dll, and losing
  // either makes it unregistered.
  for (bool TVideoProfile::*lib : {&TVideoProfile::Evr, &TVideoProfile::Mfplat}) {
    TVideoProfile p;
    p.*lib = false;
    ApplyVideoProfile(p);
    EXPECT_FALSE(com::CreateInstance<dshow::IBaseFilter>(CLSID_EnhancedVideoRenderer, dshow::IID_IBaseFilter, &hr));
    EXPECT_EQ(hr, com::REGDB_E_CLASSNOTREG);
  }
  // The VMR9 does not depend on those libraries and can still be created under the XP profile.
  ApplyVideoProfile(TVideoProfile::WindowsXP());
  EXPECT_TRUE(com::CreateInstance<dshow::IBaseFilter>(CLSID_VideoMixingRenderer9, dshow::IID_IBaseFilter, &hr));
  ApplyVideoProfile(TVideoProfile::Windows7());
}

}  // namespace
}  // namespace evr::test
