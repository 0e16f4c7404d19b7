/*
 * Drives a TEVRCustomPresenter through the calls a renderer would make and lets a test see what
 * came out. The fixture owns the scene, mixer, sink and log; Make builds the presenter and offers
 * it the mixer, sink and optional clock through TLookup. Start then sets the mixer's stream and
 * sends the streaming messages, and Frame feeds a picture and tells the presenter. Results are
 * read from the recorded events, the log lines and the main texture's first pixel. TearDown makes
 * the presenter let go of its services before the window is destroyed.
 */
#pragma once
// The EVR presenter on a scene of its own with the stand-in's default mixer,
// a recording event sink and, when a test asks, a presentation clock: the
// topology lookup is ours, so a test chooses what the presenter finds.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/evr/Evr.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/evr/Profile.h"
#include "platform/win/HiddenWindow.h"
#include "playback/presenters/UEVRAllocator.h"
#include "playback/presenters/tests/SchedulerTestSupport.h"

namespace playback::evr_test {

using com::ComPtr;
using evr::HRESULT;
using evr::LONGLONG;

// Keeps the events in order of arrival. A mutex guards the list, so Notify may run on a different
// thread from the test that reads it.
class TRecordingSink final : public dshow::IMediaEventSink, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(dshow::IMediaEventSink)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == dshow::IID_IMediaEventSink) return com::GetInterface(static_cast<dshow::IMediaEventSink*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT Notify(int32_t code, intptr_t p1, intptr_t p2) override {
    std::lock_guard lk(m_);
    events_.push_back({code, p1, p2});
    return com::S_OK;
  }
  struct TEvent {
    int32_t Code;
    intptr_t P1, P2;
  };
  // Returns a copy, so a test can walk it while further events are being added.
  std::vector<TEvent> Events() {
    std::lock_guard lk(m_);
    return events_;
  }
  int Count(int32_t code) {
    std::lock_guard lk(m_);
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (auto& e : events_) n += e.Code == code;
    return n;
  }

private:
  std::mutex m_;
  std::vector<TEvent> events_;
};

// Answers the presenter's service queries from the three objects given to it. The clock may be
// null; the query for it then ends in MF_E_NOT_FOUND, which is how a test runs the presenter
// without a clock.
class TLookup final : public evr::IMFTopologyServiceLookup, public com::TUnknown {
public:
  TLookup(evr::IMFClock* clock, evr::TEvrMixer* mixer, dshow::IMediaEventSink* sink)
      : clock_(clock), mixer_(mixer), sink_(sink) {}
  COM_DECLARE_UNKNOWN(evr::IMFTopologyServiceLookup)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == evr::IID_IMFTopologyServiceLookup)
      return com::GetInterface(static_cast<evr::IMFTopologyServiceLookup*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT LookupService(evr::MF_SERVICE_LOOKUP_TYPE, evr::DWORD, const evr::GUID& service, const evr::IID& iid,
                        void** objects, evr::DWORD* count) override {
    // Only the first slot is written, and it is cleared first, so a failed query leaves null there
    // and a count of 0.
    objects[0] = nullptr;
    HRESULT hr = com::MF_E_NOT_FOUND;
    // The mixer answers for whatever interface is asked of it. The render service yields only the
    // clock and the event sink; other requests keep MF_E_NOT_FOUND.
    if (service == evr::MR_VIDEO_MIXER_SERVICE)
      hr = static_cast<evr::IMFTransform*>(mixer_.Get())->QueryInterface(iid, objects);
    else if (service == evr::MR_VIDEO_RENDER_SERVICE && iid == evr::IID_IMFClock && clock_)
      hr = clock_->QueryInterface(iid, objects);
    else if (service == evr::MR_VIDEO_RENDER_SERVICE && iid == dshow::IID_IMediaEventSink)
      hr = sink_->QueryInterface(iid, objects);
    *count = evr::SUCCEEDED(hr) ? 1 : 0;
    return hr;
  }

private:
  ComPtr<evr::IMFClock> clock_;
  ComPtr<evr::TEvrMixer> mixer_;
  ComPtr<dshow::IMediaEventSink> sink_;
};

inline ComPtr<evr::IMFMediaType> VideoType(const evr::GUID& subtype, uint32_t w, uint32_t h, uint32_t num = 25,
                                           uint32_t den = 1) {
  ComPtr<evr::IMFMediaType> t;
  evr::MFCreateMediaType(t.Put());
  t->SetGUID(evr::MF_MT_MAJOR_TYPE, evr::MFMediaType_Video);
  t->SetGUID(evr::MF_MT_SUBTYPE, subtype);
  evr::SetAttributePair(t.Get(), evr::MF_MT_FRAME_SIZE, w, h);
  // A num of 0 leaves the frame rate attribute out, which gives a type without a rate.
  if (num) evr::SetAttributePair(t.Get(), evr::MF_MT_FRAME_RATE, num, den);
  return t;
}

// An RGB32 picture of one colour.
inline std::vector<uint8_t> Picture(int w, int h, uint32_t colour) {
  // Four bytes a pixel with no row padding: 64 x 48 gives 12288 bytes. The cast keeps the product
  // from being computed in int.
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) std::memcpy(&bytes[i], &colour, 4);
  return bytes;
}

class PresenterFixture : public ::testing::Test {
protected:
  static constexpr int kW = 64, kH = 48;

  void SetUp() override {
    window_ = win::AllocateHWnd([](win::TMessage& m) { m.Result = 0; });
    // The size and the window are set before the device is checked; without a device the test ends
    // here instead of failing later in the presenter.
    scene_.SetBackBufferSize(kW, kH);
    scene_.SetVideoWindow(window_);
    ASSERT_TRUE(scene_.HasDevice());
    scene_.SetVideoActive(true);
    mixer_ = com::Make<evr::TEvrMixer>();
    sink_ = com::Make<TRecordingSink>();
  }
  void TearDown() override {
    // Releases the presenter's hold on the mixer, sink and clock before its own reference is
    // dropped. The pointer is null when the test never called Make.
    if (presenter_) presenter_->ReleaseServicePointers();
    presenter_.Reset();
    win::DeallocateHWnd(window_);
  }
  // withClock: a presentation clock at clockStart that follows the process clock.
  void Make(bool withClock = false, LONGLONG clockStart = 0) {
    // The constructor reports through hr, so it starts as a failure and the check passes only if
    // the constructor set it.
    HRESULT hr = com::E_FAIL;
    presenter_ = com::Make<TEVRCustomPresenter>(scene_, hr, &log_);
    ASSERT_EQ(hr, com::S_OK);
    if (withClock) clock_ = com::Make<playback::test::TScriptedClock>(clockStart);
    // The lookup is needed only during InitServicePointers. The presenter has to fetch and keep
    // its pointers within that call.
    auto lookup = com::Make<TLookup>(clock_.Get(), mixer_.Get(), sink_.Get());
    ASSERT_EQ(presenter_->InitServicePointers(lookup.Get()), com::S_OK);
  }
  // Streaming started with an RGB32 stream of kW x kH at 25 frames a second.
  void Start(bool withClock = false, LONGLONG clockStart = 0) {
    Make(withClock, clockStart);
    media::TVideoTarget t;
    t.Layout = media::TPixelLayout::RGB32;
    t.Width = kW;
    t.Height = kH;
    // The stride equals the width because Picture packs its rows without padding.
    t.Stride = kW;
    // The stream must be set before the media type message below, since that message makes the
    // presenter agree a format with the mixer. The clock starts last, once the format is settled.
    mixer_->SetStream(t, 25, 1);
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_BEGINSTREAMING, 0), com::S_OK);
    ASSERT_EQ(presenter_->ProcessMessage(evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), com::S_OK);
    ASSERT_EQ(presenter_->OnClockStart(0, 0), com::S_OK);
  }
  // One frame into the mixer and the presenter told.
  HRESULT Frame(LONGLONG time, uint32_t colour = 0xFF4080C0u) {
    const auto pic = Picture(kW, kH, colour);
    // 400000 units of 100 ns is 40 ms, one frame at 25 a second, so consecutive frames are usually
    // given times 400000 apart.
    mixer_->PutFrame(pic.data(), pic.size(), time, 400000);
    return presenter_->ProcessMessage(evr::MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
  }
  // Ends streaming before a test's own clock goes.
  struct TStopStreaming {
    // Refers to the fixture's own pointer and takes no reference, so a presenter that was already
    // reset is simply skipped.
    ComPtr<TEVRCustomPresenter>& P;
    ~TStopStreaming() {
      if (P) P->Scheduler().StopScheduler();
    }
  };
  // Keep the result in a local variable declared after whatever must outlive streaming, since
  // locals are destroyed in reverse order. A discarded result would stop the scheduler at once.
  TStopStreaming StopAtEnd() { return {presenter_}; }
  bool LogHas(const std::string& text) {
    // Matches the start of a line, so text may be just the beginning of a message. The prefix is
    // level -1 and source EVR as TRecordingLog writes them; lines from "EVR Scheduler" do not
    // match.
    for (const auto& l : log_.Lines())
      if (l.rfind("-1 EVR: " + text, 0) == 0) return true;
    return false;
  }
  // The main texture's first pixel (0 without a texture).
  uint32_t MainPixel() {
    ComPtr<d3d9::IDirect3DTexture9> tex;
    {
      // The lock covers only taking a reference. The texture then stays alive for the slow
      // read-back even if the scene replaces it meanwhile.
      std::lock_guard lk(scene_.MainTexture().Mutex());
      tex = scene_.MainTexture().Texture;
    }
    if (!tex) return 0;
    ComPtr<d3d9::IDirect3DSurface9> s;
    tex->GetSurfaceLevel(0, s.Put());
    ComPtr<d3d9::IDirect3DDevice9> d;
    s->GetDevice(d.Put());
    d3d9::D3DSURFACE_DESC desc;
    s->GetDesc(&desc);
    ComPtr<d3d9::IDirect3DSurface9> copy;
    // A render target in video memory cannot normally be locked, so it is copied into a
    // system-memory surface, which must have the same size and format. Any failure reads as 0, so
    // test colours should not be 0.
    if (evr::FAILED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, d3d9::D3DPOOL_SYSTEMMEM,
                                                   copy.Put(), nullptr)) ||
        evr::FAILED(d->GetRenderTargetData(s.Get(), copy.Get())))
      return 0;
    d3d9::D3DLOCKED_RECT lr;
    if (evr::FAILED(copy->LockRect(&lr, nullptr, d3d9::D3DLOCK_READONLY))) return 0;
    uint32_t p;
    std::memcpy(&p, lr.pBits, 4);
    copy->UnlockRect();
    return p;
  }

  win::HWND window_;
  // The scene and the log are declared before the presenter that refers to them, so they are
  // destroyed after it.
  TD3DScene scene_{false};
  playback::test::TRecordingLog log_;
  ComPtr<evr::TEvrMixer> mixer_;
  ComPtr<TRecordingSink> sink_;
  ComPtr<playback::test::TScriptedClock> clock_;
  ComPtr<TEVRCustomPresenter> presenter_;
};

}  // namespace playback::evr_test
