/*
 * The renderer drives this object and the tests read what it stored. InitServicePointers fetches
 * clock, mixer and event sink and has to come before any negotiation, because Negotiate and Pull
 * work through the mixer. An INVALIDATEMEDIATYPE message settles a type and fills the pool; each
 * PROCESSINPUTNOTIFY then moves samples from the pool through the mixer into the recorded frames.
 * Letting go of a sample leads to Invoke, which puts it back in the pool. ReleaseServicePointers
 * ends this cycle by dropping the mixer.
 */
#pragma once
// A small custom presenter for the EVR stand-in: records every clock call
// and message, negotiates the mixer's first acceptable output type, keeps a
// pool of surface samples on its device, pulls frames on input notify and
// reads each back, and takes samples back through the tracked-sample callback.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/evr/Dxva2.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/evr/tests/VideoTestSupport.h"

namespace evr::test {

class TRecordingPresenter final : public IMFVideoPresenter,
                                  public IMFTopologyServiceLookupClient,
                                  public IMFGetService,
                                  public IMFAsyncCallback,
                                  public com::TUnknown {
public:
  // Keeps the device as a plain pointer, so the caller's device has to outlive the presenter. The
  // manager takes a device only together with the token it handed out at creation.
  explicit TRecordingPresenter(d3d9::IDirect3DDevice9* device) : device_(device) {
    UINT32 token = 0;
    EXPECT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, manager_.Put()), com::S_OK);
    manager_->ResetDevice(device, token);
  }
  COM_DECLARE_UNKNOWN(IMFVideoPresenter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    // IMFVideoPresenter derives from IMFClockStateSink, so one pointer answers for both.
    if (iid == IID_IMFVideoPresenter || iid == IID_IMFClockStateSink)
      return com::GetInterface(static_cast<IMFVideoPresenter*>(this), out);
    if (iid == IID_IMFTopologyServiceLookupClient)
      return com::GetInterface(static_cast<IMFTopologyServiceLookupClient*>(this), out);
    if (iid == IID_IMFGetService) return com::GetInterface(static_cast<IMFGetService*>(this), out);
    if (iid == IID_IMFAsyncCallback) return com::GetInterface(static_cast<IMFAsyncCallback*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT InitServicePointers(IMFTopologyServiceLookup* lookup) override {
    Add("InitServicePointers");
    DWORD n = 1;
    // n goes in as the number of pointers there is room for, and is set again before each lookup
    // because the call may write to it. The clock's result is not checked: a missing clock does
    // not stop the setup, a missing mixer or sink does.
    lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_IMFClock,
                          reinterpret_cast<void**>(clock.Put()), &n);
    n = 1;
    HRESULT hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_MIXER_SERVICE, IID_IMFTransform,
                                       reinterpret_cast<void**>(mixer.Put()), &n);
    if (FAILED(hr)) return hr;
    // The mixer names the kind of device it draws with. The pool's surfaces are Direct3D 9 ones,
    // so another kind is turned down here.
    auto id = com::QueryAs<IMFVideoDeviceID>(mixer.Get(), IID_IMFVideoDeviceID);
    IID device{};
    if (!id || FAILED(id->GetDeviceID(&device)) || device != d3d9::IID_IDirect3DDevice9) return com::MF_E_INVALIDREQUEST;
    n = 1;
    return lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, dshow::IID_IMediaEventSink,
                                 reinterpret_cast<void**>(sink.Put()), &n);
  }
  HRESULT ReleaseServicePointers() override {
    Add("ReleaseServicePointers");
    // The empty mixer pointer is what the other methods test: afterwards Negotiate fails, Pull
    // returns at once and Invoke counts a late sample without putting it back in the pool.
    std::lock_guard lk(m_);
    clock.Reset();
    mixer.Reset();
    sink.Reset();
    pool.clear();
    return com::S_OK;
  }

  HRESULT GetService(const GUID& service, const IID& iid, void** out) override {
    // The device manager is a separate object, so it is answered from manager_; other requests
    // fall through to this object's own interfaces, whatever the service.
    if (service == MR_VIDEO_RENDER_SERVICE && iid == IID_IDirect3DDeviceManager9) return manager_->QueryInterface(iid, out);
    return QueryInterface(iid, out);
  }

  HRESULT OnClockStart(MFTIME, LONGLONG) override { return Clock("OnClockStart"); }
  HRESULT OnClockStop(MFTIME) override { return Clock("OnClockStop"); }
  HRESULT OnClockPause(MFTIME) override { return Clock("OnClockPause"); }
  HRESULT OnClockRestart(MFTIME) override { return Clock("OnClockRestart"); }
  HRESULT OnClockSetRate(MFTIME, float rate) override {
    Add("OnClockSetRate " + std::to_string(int(rate)));
    return com::S_OK;
  }

  HRESULT ProcessMessage(MFVP_MESSAGE_TYPE message, uintptr_t) override {
    // Indexed by the message's number, so the order has to match the MFVP_MESSAGE values from 0
    // (FLUSH) to 7 (CANCELSTEP). The range check below keeps the index inside the table.
    static const char* const kNames[] = {"FLUSH", "INVALIDATEMEDIATYPE", "PROCESSINPUTNOTIFY", "BEGINSTREAMING",
                                         "ENDSTREAMING", "ENDOFSTREAM", "STEP", "CANCELSTEP"};
    if (message > 7) return com::E_INVALIDARG;
    Add(kNames[message]);
    switch (message) {
      case MFVP_MESSAGE_INVALIDATEMEDIATYPE: return Negotiate();
      case MFVP_MESSAGE_PROCESSINPUTNOTIFY: return Pull();
      // Pull takes frames within the notify call, so nothing is waiting to be shown here and the
      // end can be reported at once.
      case MFVP_MESSAGE_ENDOFSTREAM: return sink ? sink->Notify(dshow::EC_COMPLETE, 0, 0) : com::S_OK;
      default: return com::S_OK;
    }
  }
  HRESULT GetCurrentMediaType(IMFVideoMediaType** type) override {
    if (!type) return com::E_POINTER;
    std::lock_guard lk(m_);
    // There is no type until Negotiate has succeeded once.
    if (!current) return com::MF_E_NOT_INITIALIZED;
    return current->QueryInterface(IID_IMFVideoMediaType, reinterpret_cast<void**>(type));
  }

  HRESULT GetParameters(DWORD*, DWORD*) override { return com::E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    ComPtr<IUnknown> object;
    result->GetObject(object.Put());
    std::lock_guard lk(m_);
    // Counted even after the services are released, while the pool is refilled only as long as
    // there is a mixer.
    ++returned;
    if (mixer) pool.push_back(com::QueryAs<IMFSample>(object.Get(), IID_IMFSample));
    return com::S_OK;
  }

  std::vector<std::string> Calls() {
    std::lock_guard lk(m_);
    return calls;
  }
  // One picture read back from its surface. Time is in 100 ns units, and the tests take the first
  // pixel as the top of the picture and the last as the bottom.
  struct Frame {
    LONGLONG Time = 0;
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
  };
  std::vector<Frame> Frames() {
    std::lock_guard lk(m_);
    return frames;
  }

  ComPtr<IMFClock> clock;
  ComPtr<IMFTransform> mixer;
  ComPtr<dshow::IMediaEventSink> sink;
  ComPtr<IMFMediaType> current;
  std::vector<ComPtr<IMFSample>> pool;
  // One entry for each ProcessOutput call, including the code that ended a Pull.
  std::vector<HRESULT> outputCodes;
  int returned = 0;

private:
  void Add(std::string s) {
    std::lock_guard lk(m_);
    calls.push_back(std::move(s));
  }
  HRESULT Clock(const char* name) {
    Add(name);
    return com::S_OK;
  }
  // Walks the mixer's list from index 0; the loop ends because the mixer fails for an index past
  // its last type. With NV12 refused and RGB32 next, index 0 is skipped and index 1 is selected.
  HRESULT Negotiate() {
    std::lock_guard lk(m_);
    if (!mixer) return com::MF_E_INVALIDREQUEST;
    for (DWORD i = 0;; ++i) {
      ComPtr<IMFMediaType> t;
      if (FAILED(mixer->GetOutputAvailableType(0, i, t.Put()))) return com::MF_E_INVALIDMEDIATYPE;
      // Only tests the type. It is set for real after the textures exist, so a failed
      // CreateTexture leaves the mixer's type as it was.
      if (FAILED(mixer->SetOutputType(0, t.Get(), MFT_SET_TYPE_TEST_ONLY))) continue;
      UINT32 w = 0, h = 0;
      GetAttributePair(t.Get(), MF_MT_FRAME_SIZE, &w, &h);
      // The surfaces have the size of the agreed type, so a change from 64x32 to 32x16 needs a new
      // pool.
      pool.clear();
      for (int n = 0; n < 3; ++n) {
        ComPtr<d3d9::IDirect3DTexture9> tex;
        if (FAILED(device_->CreateTexture(w, h, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8,
                                          d3d9::D3DPOOL_DEFAULT, tex.Put(), nullptr)))
          return com::E_FAIL;
        ComPtr<d3d9::IDirect3DSurface9> s;
        tex->GetSurfaceLevel(0, s.Put());
        ComPtr<IMFSample> sample;
        MFCreateVideoSampleFromSurface(s.Get(), sample.Put());
        pool.push_back(sample);
      }
      mixer->SetOutputType(0, t.Get(), 0);
      current = t;
      GUID sub{};
      t->GetGUID(MF_MT_SUBTYPE, &sub);
      calls.push_back("Selected " + std::to_string(sub.Data1));
      return com::S_OK;
    }
  }
  // Draws frames until the mixer gives something other than S_OK or the pool is empty, so one
  // notify can yield several frames. Both endings count as success for the caller.
  HRESULT Pull() {
    for (;;) {
      ComPtr<IMFSample> sample;
      {
        std::lock_guard lk(m_);
        if (!mixer || pool.empty()) return com::S_OK;
        // The sample stays in the pool until ProcessOutput succeeds; a failed call therefore costs
        // no sample.
        sample = pool.front();
        MFT_OUTPUT_DATA_BUFFER out;
        out.pSample = sample.Get();
        DWORD status = 0;
        const HRESULT hr = mixer->ProcessOutput(0, 1, &out, &status);
        outputCodes.push_back(hr);
        if (hr != com::S_OK) return com::S_OK;
        // Drops the pool's reference, so the reset at the end of the round can be the one that
        // sends the sample back.
        pool.erase(pool.begin());
        Frame f;
        sample->GetSampleTime(&f.Time);
        ComPtr<IMFMediaBuffer> b;
        sample->GetBufferByIndex(0, b.Put());
        ComPtr<d3d9::IDirect3DSurface9> s;
        com::QueryAs<IMFGetService>(b.Get(), IID_IMFGetService)
            ->GetService(MR_BUFFER_SERVICE, d3d9::IID_IDirect3DSurface9, reinterpret_cast<void**>(s.Put()));
        d3d9::D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        f.Width = int(desc.Width);
        f.Height = int(desc.Height);
        f.Pixels = ReadSurface(s.Get(), f.Width, f.Height);
        frames.push_back(std::move(f));
        // Tracking covers one return only, so it is set anew for every frame.
        com::QueryAs<IMFTrackedSample>(sample.Get(), IID_IMFTrackedSample)->SetAllocator(this, nullptr);
      }
      sample.Reset();  // presented: the last reference goes and the sample comes back
    }
  }

  // Recursive, because releasing a sample or calling the mixer may lead back into this object on
  // the thread that already holds the lock.
  std::recursive_mutex m_;
  d3d9::IDirect3DDevice9* device_;
  ComPtr<IDirect3DDeviceManager9> manager_;
  std::vector<std::string> calls;
  std::vector<Frame> frames;
};

}  // namespace evr::test
