/*
 * Presents the Enhanced Video Renderer's pictures in the program's own Direct3D scene. Negotiation
 * with the mixer picks an output type and builds a pool of texture-backed samples; ProcessOutput
 * has the mixer fill one, the scheduler calls PresentSample to draw it, and Invoke brings it back
 * to the pool. The presenter lock covers negotiation, pool and frame stepping, and presentLock_
 * covers what drawing uses. Each pool carries the value of tokenCounter_, so samples of an older
 * pool are recognised and dropped. The functions at the end create the renderer and choose its
 * processor mode.
 */
#include "playback/presenters/UEVRAllocator.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/evr/Evr.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"

namespace playback {

using com::ComPtr;
using evr::DWORD;
using evr::HRESULT;
using evr::LONGLONG;
using evr::UINT32;
using evr::FAILED;
using evr::SUCCEEDED;

namespace {

std::string EvrGuidText(const evr::GUID& g) { return com::GUIDToString(g); }

// The higher number is tried first, NV12 before the other three named formats. Formats 20 to 23
// come last with 0, below the 1000 given to formats not listed.
int32_t EvrSubtypePriority(DWORD format) {
  switch (format) {
    case com::MakeFourCC('N', 'V', '1', '2'): return 90000000;
    case com::MakeFourCC('Y', 'V', '1', '2'): return 80000000;
    case com::MakeFourCC('Y', 'U', 'Y', '2'): return 70000000;
    case com::MakeFourCC('U', 'Y', 'V', 'Y'): return 60000000;
    default: return format >= 20 && format <= 23 ? 0 : 1000;
  }
}

bool EvrSameRect(const d3d9::RECT& a, const d3d9::RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The presenter lock as a scope.
class TEVRCustomPresenter::TLockGuard {
public:
  // Goes through LockPresenter rather than lock_ itself, so that depth_ stays right and the end of
  // the outermost scope takes in returned samples.
  explicit TLockGuard(TEVRCustomPresenter& p) : p_(p) { p_.LockPresenter(); }
  ~TLockGuard() { p_.UnlockPresenter(); }
  // A copy would unlock a second time.
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TEVRCustomPresenter& p_;
};

// Sets Busy for a scope; the previous value comes back, as rebuilds nest.
class TEvrBusyScope {
public:
  // The exchange sets the flag and fetches the old value in one step. An inner scope finds true
  // and puts true back, so drawing stays off until the outermost scope ends.
  explicit TEvrBusyScope(std::atomic<bool>& busy) : busy_(busy), was_(busy.exchange(true)) {}
  ~TEvrBusyScope() { busy_.store(was_); }

private:
  std::atomic<bool>& busy_;
  bool was_;
};

TEVRCustomPresenter::TEVRCustomPresenter(TD3DScene& scene, HRESULT& result, core::TBaseLogger* log)
    : scene_(scene), log_(log), scheduler_(log) {
  result = com::S_OK;
  resetToken_ = 0;
  // Without a device the presenter still reports success. It has no device manager, so the
  // forwarded calls answer E_FAIL, and the destructor leaves the scene alone.
  if (!scene_.HasDevice()) return;
  result = evr9::DXVA2CreateDirect3DDeviceManager9(&resetToken_, deviceManager_.Put());
  if (FAILED(result)) {
    Log("DXVA2CreateDirect3DDeviceManager9 Failed");
    return;
  }
  d3d9::IDirect3DDevice9* device = nullptr;
  if (SUCCEEDED(scene_.LockDevice(&device))) {
    // The token from the creation call must go with each device handed to the manager; it is kept
    // because DisplayUpdate hands the device over again after a reset.
    deviceManager_->ResetDevice(device, resetToken_);
    scene_.UnlockDevice();
  } else {
    Log("DeviceManager.ResetDevice Failed");
  }
  renderState_ = rsShutdown;
  rate_ = 1.0f;
  tokenCounter_ = 0;
  sourceRect_ = {0, 0, 1, 1};
  // What the scene returns is kept, because DisplayUpdate replaces that handler and has to call it
  // itself.
  defaultReset_ = scene_.SetResetHandler([this](TD3DScene& s) { DisplayUpdate(s); });
  scheduler_.SetCallback([this](evr::IMFSample* sample, LONGLONG target) { return PresentSample(sample, target); });
  aspectRatioMode_ = 1;
  renderingPrefs_ = 0;
  borderColor_ = 0;
  counterFrequency_ = 1000;  // the process clock counts milliseconds
  initialised_ = true;
}

TEVRCustomPresenter::~TEVRCustomPresenter() {
  // Done first, so that a device reset no longer calls into an object being destroyed.
  if (initialised_) scene_.SetResetHandler({});
  // The scheduler calls PresentSample, so it has to stop before the samples, the last surface and
  // the scene texture go.
  scheduler_.StopScheduler();
  {
    std::lock_guard lk(returnLock_);
    returned_.clear();
  }
  frameStepQueue_.clear();
  samplePool_.clear();
  {
    std::lock_guard lk(presentLock_);
    lastSurface_.Reset();
  }
  if (initialised_) scene_.MainTexture().ReleaseTexture();
  deviceManager_.Reset();
}

com::HRESULT TEVRCustomPresenter::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  using namespace evr;
  if (iid == IID_IDirect3DDeviceManager9) return com::GetInterface(static_cast<IDirect3DDeviceManager9*>(this), out);
  if (iid == IID_IQualProp) return com::GetInterface(static_cast<IQualProp*>(this), out);
  if (iid == IID_IMFGetService) return com::GetInterface(static_cast<IMFGetService*>(this), out);
  if (iid == IID_IMFVideoDisplayControl) return com::GetInterface(static_cast<IMFVideoDisplayControl*>(this), out);
  if (iid == IID_IMFTopologyServiceLookupClient)
    return com::GetInterface(static_cast<IMFTopologyServiceLookupClient*>(this), out);
  if (iid == IID_IMFRateSupport) return com::GetInterface(static_cast<IMFRateSupport*>(this), out);
  if (iid == IID_IMFAsyncCallback) return com::GetInterface(static_cast<IMFAsyncCallback*>(this), out);
  // The clock state interface is the base of the presenter interface, so one pointer serves both
  // ids.
  if (iid == IID_IMFVideoPresenter || iid == IID_IMFClockStateSink)
    return com::GetInterface(static_cast<IMFVideoPresenter*>(this), out);
  if (iid == IID_IMFVideoDeviceID) return com::GetInterface(static_cast<IMFVideoDeviceID*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

void TEVRCustomPresenter::Log(const std::string& text) {
  if (log_)
    log_->LogText(-1, "EVR", text);
  else
    core::GetLog().LogText(-1, "EVR", text);
}

// ---------------------------------------------------------------- the lock

void TEVRCustomPresenter::LockPresenter() {
  // depth_ changes only while lock_ is held. It counts the nested scopes of the holding thread,
  // which is how UnlockPresenter knows the outermost one.
  lock_.lock();
  ++depth_;
}

// Never waits. A true answer must be paired with UnlockPresenter.
bool TEVRCustomPresenter::TryLockPresenter() {
  if (!lock_.try_lock()) return false;
  ++depth_;
  return true;
}

// Makes sure no returned sample is left lying. Say thread A has looked through the returns and is
// about to unlock while B's Invoke adds a sample and fails to get the lock: A sees the list filled
// after unlocking and goes round again.
void TEVRCustomPresenter::UnlockPresenter() {
  for (;;) {
    const bool outermost = depth_ == 1;
    // Done while the lock is still held. A sample that comes back on this thread meanwhile is only
    // queued, as the depth is then 2, and the loop in TakeInReturnsLocked finds it.
    if (outermost) TakeInReturnsLocked();
    --depth_;
    lock_.unlock();
    if (!outermost) return;
    {
      std::lock_guard lk(returnLock_);
      if (returned_.empty()) return;
    }
    // A return came in after the last look: take it in unless another
    // thread holds the lock now (it takes it in when it lets go).
    if (!TryLockPresenter()) return;
    if (depth_ != 1) {  // cannot be: only this thread's outermost scope ends here
      --depth_;
      lock_.unlock();
      return;
    }
  }
}

// The list is swapped out so that returnLock_ is free while samples are handled. Handling one can
// run the mixer and bring more samples back, hence the repeat until a swap yields nothing.
void TEVRCustomPresenter::TakeInReturnsLocked() {
  for (;;) {
    std::vector<ComPtr<evr::IMFSample>> batch;
    {
      std::lock_guard lk(returnLock_);
      batch.swap(returned_);
    }
    if (batch.empty()) return;
    for (auto& s : batch) ReturnSampleLocked(s.Get());
  }
}

void TEVRCustomPresenter::ReturnSampleLocked(evr::IMFSample* sample) {
  if (frameStepState_.load() == fsScheduled && frameStepSample_) {
    // COM guarantees a stable address per object only for IUnknown, so the comparison uses that
    // and not the sample pointer.
    auto unk = com::QueryAs<evr::IUnknown>(sample, com::IID_IUnknown);
    if (unk.Get() == frameStepSample_) CompleteFrameStep(sample);
  }
  UINT32 generation = 0;
  // A sample stamped 7 is not reused once the counter is 8; its surface belongs to a pool that has
  // been given up.
  if (SUCCEEDED(sample->GetUINT32(kSampleGenerationKey, &generation)) && int32_t(generation) == tokenCounter_.load()) {
    samplePool_.emplace_back(sample);
    // Output may have stopped for want of a free sample, so the mixer is asked again as soon as
    // one is back.
    ProcessOutputLoop();
  }
  // Samples of an older pool are dropped.
}

// ---------------------------------------------------------------- device manager

#define EVR_FORWARD(call)                           \
  if (!deviceManager_) return com::E_FAIL;         \
  return deviceManager_->call

HRESULT TEVRCustomPresenter::ResetDevice(d3d9::IDirect3DDevice9* device, UINT32 token) {
  EVR_FORWARD(ResetDevice(device, token));
}
HRESULT TEVRCustomPresenter::OpenDeviceHandle(evr::HANDLE* handle) { EVR_FORWARD(OpenDeviceHandle(handle)); }
HRESULT TEVRCustomPresenter::CloseDeviceHandle(evr::HANDLE handle) { EVR_FORWARD(CloseDeviceHandle(handle)); }
HRESULT TEVRCustomPresenter::TestDevice(evr::HANDLE handle) { EVR_FORWARD(TestDevice(handle)); }
HRESULT TEVRCustomPresenter::LockDevice(evr::HANDLE handle, d3d9::IDirect3DDevice9** device, evr::BOOL block) {
  // Cleared before the forward, which returns early when there is no device manager.
  if (device) *device = nullptr;
  EVR_FORWARD(LockDevice(handle, device, block));
}
HRESULT TEVRCustomPresenter::UnlockDevice(evr::HANDLE handle, evr::BOOL saveState) {
  EVR_FORWARD(UnlockDevice(handle, saveState));
}
HRESULT TEVRCustomPresenter::GetVideoService(evr::HANDLE handle, const evr::IID& iid, void** service) {
  EVR_FORWARD(GetVideoService(handle, iid, service));
}
#undef EVR_FORWARD

// ---------------------------------------------------------------- quality

HRESULT TEVRCustomPresenter::get_FramesDroppedInRenderer(int32_t* frames) {
  if (!frames) return com::E_POINTER;
  *frames = framesDropped_.load() + scheduler_.DroppedFrames();
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::get_FramesDrawn(int32_t* frames) {
  if (!frames) return com::E_POINTER;
  *frames = framesDrawn_.load();
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::get_AvgFrameRate(int32_t* rate) {
  if (!rate) return com::E_POINTER;
  *rate = int32_t(std::nearbyint(avgFrameRate_.load() * 100));
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::get_Jitter(int32_t* jitter) {
  if (!jitter) return com::E_POINTER;
  *jitter = int32_t(std::nearbyint(jitter_.load() / 10000 + 0.5));
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::get_AvgSyncOffset(int32_t* offset) {
  if (!offset) return com::E_POINTER;
  *offset = 0;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::get_DevSyncOffset(int32_t* offset) {
  if (!offset) return com::E_POINTER;
  *offset = 0;
  return com::S_OK;
}

// ---------------------------------------------------------------- services

HRESULT TEVRCustomPresenter::GetService(const evr::GUID& service, const evr::IID& iid, void** out) {
  Log("GetService");
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // Callers that ask for the device manager get the real one here, not the presenter's forwarding
  // interface. Other requests, or a failure, fall through to the presenter's own interfaces.
  if (service == evr::MR_VIDEO_RENDER_SERVICE && iid == evr::IID_IDirect3DDeviceManager9 && deviceManager_)
    if (SUCCEEDED(deviceManager_->QueryInterface(iid, out))) return com::S_OK;
  return QueryInterface(iid, out);
}

HRESULT TEVRCustomPresenter::InitServicePointers(evr::IMFTopologyServiceLookup* lookup) {
  Log("InitServicePointers");
  if (!lookup) return com::E_POINTER;
  TLockGuard lk(*this);
  const uint8_t state = renderState_.load();
  // The clock and mixer may not be swapped while pictures are running or paused.
  if (state == rsStarted || state == rsPaused) return com::MF_E_INVALIDREQUEST;
  clock_.Reset();
  mixer_.Reset();
  ComPtr<dshow::IMediaEventSink> sink;
  // The count is both input and output, so it is set to 1 again before each lookup.
  DWORD n = 1;
  // The result is not checked because a clock is optional: the code that reads the time tests
  // clock_ first.
  lookup->LookupService(evr::MF_SERVICE_LOOKUP_GLOBAL, 0, evr::MR_VIDEO_RENDER_SERVICE, evr::IID_IMFClock,
                        reinterpret_cast<void**>(clock_.Put()), &n);
  n = 1;
  HRESULT hr = lookup->LookupService(evr::MF_SERVICE_LOOKUP_GLOBAL, 0, evr::MR_VIDEO_MIXER_SERVICE,
                                     evr::IID_IMFTransform, reinterpret_cast<void**>(mixer_.Put()), &n);
  if (FAILED(hr)) return hr;
  hr = ConfigureMixer(mixer_.Get());
  if (FAILED(hr)) return hr;
  n = 1;
  hr = lookup->LookupService(evr::MF_SERVICE_LOOKUP_GLOBAL, 0, evr::MR_VIDEO_RENDER_SERVICE, dshow::IID_IMediaEventSink,
                             reinterpret_cast<void**>(sink.Put()), &n);
  {
    // The sink has its own lock because Notify reads it without needing the presenter lock.
    std::lock_guard sl(sinkLock_);
    eventSink_ = sink;
  }
  if (FAILED(hr)) return hr;
  // Reached only when mixer and sink were both found; until then IsShutdown still applies and most
  // calls are refused.
  renderState_ = rsStopped;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::ConfigureMixer(evr::IMFTransform* mixer) {
  auto id = com::QueryAs<evr::IMFVideoDeviceID>(mixer, evr::IID_IMFVideoDeviceID);
  evr::IID device{};
  // The mixer must work on a Direct3D 9 device, as the pool's samples wrap Direct3D 9 surfaces.
  if (!id || FAILED(id->GetDeviceID(&device)) || device != d3d9::IID_IDirect3DDevice9) return com::MF_E_INVALIDREQUEST;
  ComPtr<evr::IMFAttributes> attributes;
  // Passes on a source rectangle that was set before this mixer arrived. A mixer without
  // attributes is accepted.
  if (SUCCEEDED(mixer->GetAttributes(attributes.Put())) && attributes)
    attributes->SetBlob(evr::VIDEO_ZOOM_RECT, reinterpret_cast<const uint8_t*>(&sourceRect_), sizeof sourceRect_);
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::ReleaseServicePointers() {
  Log("ReleaseServicePointers");
  {
    TLockGuard lk(*this);
    if (IsShutdown()) return com::S_OK;
    // Set first, so that calls that come later see the shutdown. Flush and SetMediaType(nullptr)
    // still work in this state, since the null case is handled before the shutdown check.
    renderState_ = rsShutdown;
    {
      TEvrBusyScope busy(busy_);
      Flush();
      SetMediaType(nullptr);
    }
  }
  // The references move into locals and are released when the function returns, after both locks
  // are free, because a release can run other objects' code.
  ComPtr<evr::IMFClock> clock;
  ComPtr<evr::IMFTransform> mixer;
  ComPtr<dshow::IMediaEventSink> sink;
  {
    TLockGuard lk(*this);
    clock = std::move(clock_);
    mixer = std::move(mixer_);
    std::lock_guard sl(sinkLock_);
    sink = std::move(eventSink_);
  }
  return com::S_OK;
}

// ---------------------------------------------------------------- display control

HRESULT TEVRCustomPresenter::GetNativeVideoSize(evr::SIZE* native, evr::SIZE* aspect) {
  if (!native && !aspect) return com::E_POINTER;
  TLockGuard lk(*this);
  // Taken after the presenter lock. The sizes are written under presentLock_ during negotiation,
  // so width and height are read as a pair.
  std::lock_guard pl(presentLock_);
  if (native) *native = nativeSize_;
  if (aspect) *aspect = aspectSize_;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::GetIdealVideoSize(evr::SIZE* minimum, evr::SIZE* maximum) {
  if (minimum) *minimum = {1, 1};
  if (maximum) {
    *maximum = {};
    d3d9::IDirect3DDevice9* device = nullptr;
    // When the device cannot be locked the maximum stays 0 x 0, and the call still succeeds.
    if (SUCCEEDED(scene_.LockDevice(&device))) {
      d3d9::D3DDISPLAYMODE mode;
      if (SUCCEEDED(device->GetDisplayMode(0, &mode))) *maximum = {int32_t(mode.Width), int32_t(mode.Height)};
      scene_.UnlockDevice();
    }
  }
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::SetVideoPosition(const evr::MFVideoNormalizedRect* source, const d3d9::RECT* dest) {
  Log("SetVideoPosition");
  if (!source && !dest) return com::E_POINTER;
  // Both rectangles are checked before either is stored, so a rejected call changes nothing.
  if (source) {
    const auto& s = *source;
    // Written so that a NaN fails as well, since both comparisons are then false.
    auto inUnit = [](float v) { return v >= 0 && v <= 1; };
    if (s.left > s.right || s.top > s.bottom || !inUnit(s.left) || !inUnit(s.top) || !inUnit(s.right) ||
        !inUnit(s.bottom))
      return com::E_INVALIDARG;
  }
  if (dest && (dest->right < dest->left || dest->bottom < dest->top)) return com::E_INVALIDARG;
  TLockGuard lk(*this);
  if (source) {
    sourceRect_ = *source;
    if (mixer_) {
      ComPtr<evr::IMFAttributes> attributes;
      if (SUCCEEDED(mixer_->GetAttributes(attributes.Put())) && attributes)
        attributes->SetBlob(evr::VIDEO_ZOOM_RECT, reinterpret_cast<const uint8_t*>(&sourceRect_), sizeof sourceRect_);
    }
  }
  // The destination decides the size of the mixer's output, so a new one means a new type and
  // pool; an unchanged one is skipped to avoid that work.
  if (dest && !EvrSameRect(*dest, destRect_)) {
    destRect_ = *dest;
    if (mixer_) {
      HRESULT hr;
      {
        // The scope ends before the repaint below, because PresentSample draws nothing while busy_
        // is set.
        TEvrBusyScope busy(busy_);
        hr = RenegotiateMediaType();
      }
      // The mixer has no types yet. The stored rectangle is then used by the next negotiation, so
      // this is no error.
      if (hr == com::MF_E_TRANSFORM_TYPE_NOT_SET) hr = com::S_OK;
      if (FAILED(hr)) return hr;
      // Lets ProcessOutput run even when the clock is not started, so a paused picture appears at
      // its new size.
      repaint_ = true;
      ProcessOutput();
    }
  }
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::GetVideoPosition(evr::MFVideoNormalizedRect* source, d3d9::RECT* dest) {
  if (!source || !dest) return com::E_POINTER;
  TLockGuard lk(*this);
  *source = sourceRect_;
  *dest = destRect_;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::SetAspectRatioMode(DWORD mode) {
  aspectRatioMode_ = mode;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::GetAspectRatioMode(DWORD* mode) {
  if (!mode) return com::E_POINTER;
  *mode = aspectRatioMode_;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::SetVideoWindow(win::HWND window) {
  // The window is checked but not stored; pictures go to the scene's own window, which is also
  // what GetVideoWindow answers.
  if (!win::IsWindow(window)) return com::E_INVALIDARG;
  Notify(dshow::EC_DISPLAY_CHANGED, 0, 0);
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::GetVideoWindow(win::HWND* window) {
  if (!window) return com::E_POINTER;
  *window = scene_.VideoWindow();
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::RepaintVideo() { return com::S_OK; }
HRESULT TEVRCustomPresenter::GetCurrentImage(void*, uint8_t**, DWORD*, LONGLONG*) { return com::E_NOTIMPL; }
HRESULT TEVRCustomPresenter::SetBorderColor(evr::COLORREF color) {
  borderColor_ = color;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::GetBorderColor(evr::COLORREF* color) {
  if (!color) return com::E_POINTER;
  *color = borderColor_;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::SetRenderingPrefs(DWORD prefs) {
  renderingPrefs_ = prefs;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::GetRenderingPrefs(DWORD* prefs) {
  if (!prefs) return com::E_POINTER;
  *prefs = renderingPrefs_;
  return com::S_OK;
}
HRESULT TEVRCustomPresenter::SetFullscreen(evr::BOOL) { return com::S_OK; }
HRESULT TEVRCustomPresenter::GetFullscreen(evr::BOOL* fullscreen) {
  if (!fullscreen) return com::E_POINTER;
  *fullscreen = 0;
  return com::S_OK;
}

// ---------------------------------------------------------------- rates

float TEVRCustomPresenter::MaxRate(bool thin) {
  if (thin || !mediaType_) return FLT_MAX;
  evr9::TMFRatio fps;
  evr9::GetFrameRateRatio(mediaType_.Get(), &fps);
  uint32_t refresh = 0;
  d3d9::IDirect3DDevice9* device = nullptr;
  if (SUCCEEDED(scene_.LockDevice(&device))) {
    d3d9::D3DDISPLAYMODE mode;
    if (SUCCEEDED(device->GetDisplayMode(0, &mode))) refresh = mode.RefreshRate;
    scene_.UnlockDevice();
  }
  // An unknown refresh rate or frame rate means no limit.
  if (refresh == 0 || fps.Numerator == 0 || fps.Denominator == 0) return FLT_MAX;
  // The highest rate at which each picture still gets a refresh, as a whole number: 60 Hz with
  // 25/1 gives 60 x 1 / 25 = 2. The 64-bit product cannot overflow.
  return float(uint64_t(refresh) * fps.Denominator / fps.Numerator);
}

HRESULT TEVRCustomPresenter::GetSlowestRate(evr::MFRATE_DIRECTION, evr::BOOL, float* rate) {
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  if (!rate) return com::E_POINTER;
  *rate = 0;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::GetFastestRate(evr::MFRATE_DIRECTION direction, evr::BOOL thin, float* rate) {
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  if (!rate) return com::E_POINTER;
  const float max = MaxRate(thin != 0);
  *rate = direction == evr::MFRATE_REVERSE ? -max : max;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::IsRateSupported(evr::BOOL thin, float rate, float* nearest) {
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  const float max = MaxRate(thin != 0);
  HRESULT hr = com::S_OK;
  float near = rate;
  // Compares sizes without the sign, so reverse play has the same limit. With a limit of 2, a
  // request for -5 fails and offers -2 as the nearest.
  if (std::fabs(rate) > max) {
    near = rate < 0 ? -max : max;
    hr = com::MF_E_UNSUPPORTED_RATE;
  }
  if (nearest) *nearest = near;
  return hr;
}

// ---------------------------------------------------------------- samples coming back

HRESULT TEVRCustomPresenter::GetParameters(DWORD*, DWORD*) { return com::E_NOTIMPL; }

HRESULT TEVRCustomPresenter::Invoke(evr::IMFAsyncResult* result) {
  if (!result) return com::E_POINTER;
  ComPtr<evr::IUnknown> object;
  HRESULT hr = result->GetObject(object.Put());
  auto sample = SUCCEEDED(hr) ? com::QueryAs<evr::IMFSample>(object.Get(), evr::IID_IMFSample) : ComPtr<evr::IMFSample>();
  // The failure is reported as an event on the graph, and the callback itself still succeeds.
  if (!sample) {
    Log("Invoke EC_ERRORABORT");
    Notify(dshow::EC_ERRORABORT, FAILED(hr) ? hr : com::E_NOINTERFACE, 0);
    return com::S_OK;
  }
  {
    // The sample is only queued here, so the thread that brings it back never waits for the
    // presenter lock. Waiting could lock up, since the holder may itself be in Flush waiting for
    // the scheduler thread.
    std::lock_guard lk(returnLock_);
    returned_.push_back(sample);
  }
  // Taken in now when no other thread holds the lock, else by its holder.
  if (TryLockPresenter()) UnlockPresenter();
  return com::S_OK;
}

// ---------------------------------------------------------------- clock

HRESULT TEVRCustomPresenter::OnClockStart(evr::MFTIME, LONGLONG startOffset) {
  Log("OnClockStart");
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  const uint8_t state = renderState_.load();
  if (state == rsStarted || state == rsPaused) {
    renderState_ = rsStarted;
    // A start at a given position while running or paused is a seek, so samples from the old
    // position are thrown away. The current-position value means to carry on with what is queued.
    if (startOffset != evr::PRESENTATION_CURRENT_POSITION) {
      TEvrBusyScope busy(busy_);
      Flush();
    }
    ProcessOutputLoop();
  } else {
    renderState_ = rsStarted;
    // From the stopped state, samples held back for stepping go out first, then the mixer is asked
    // for more.
    if (SUCCEEDED(StartFrameStep())) ProcessOutputLoop();
  }
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::OnClockStop(evr::MFTIME) {
  Log("OnClockStop");
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  if (renderState_.load() == rsStopped) return com::S_OK;
  // Must come before Flush, which redraws the last picture only when it finds the stopped state.
  renderState_ = rsStopped;
  Flush();
  if (frameStepState_.load() != fsNone) CancelFrameStep();
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::OnClockPause(evr::MFTIME) {
  Log("OnClockPause");
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  // Queued samples are kept. ProcessOutput now lets no more out once one has been delivered,
  // except for a repaint.
  renderState_ = rsPaused;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::OnClockRestart(evr::MFTIME) {
  Log("OnClockRestart");
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  renderState_ = rsStarted;
  // Only the scheduler's queue is emptied. The presenter's own Flush would also drop the samples
  // kept for stepping and reset the frame counts.
  scheduler_.Flush();
  StartFrameStep();
  ProcessOutputLoop();
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::OnClockSetRate(evr::MFTIME, float rate) {
  Log("OnClockSetRate");
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  // Leaving rate 0 ends scrubbing, so an open step and the samples held for it no longer apply.
  if (rate_ == 0 && rate != 0) {
    CancelFrameStep();
    frameStepQueue_.clear();
  }
  rate_ = rate;
  scheduler_.SetClockRate(rate);
  return com::S_OK;
}

// ---------------------------------------------------------------- messages

HRESULT TEVRCustomPresenter::ProcessMessage(evr::MFVP_MESSAGE_TYPE message, uintptr_t param) {
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  switch (message) {
    case evr::MFVP_MESSAGE_FLUSH: {
      Log("ProcessMessage Flush");
      TEvrBusyScope busy(busy_);
      Flush();
      return com::S_OK;
    }
    case evr::MFVP_MESSAGE_INVALIDATEMEDIATYPE: {
      Log("ProcessMessage RenegotiateMediaType");
      // Keeps PresentSample from drawing while the pool is torn down and rebuilt.
      TEvrBusyScope busy(busy_);
      return RenegotiateMediaType();
    }
    case evr::MFVP_MESSAGE_PROCESSINPUTNOTIFY:
      // Set before the type check, so the news of input is not lost when no type is agreed yet.
      sampleNotify_ = true;
      if (!mediaType_) return com::MF_E_TRANSFORM_TYPE_NOT_SET;
      ProcessOutputLoop();
      return com::S_OK;
    case evr::MFVP_MESSAGE_BEGINSTREAMING: {
      Log("ProcessMessage BeginStreaming");
      const HRESULT hr = scheduler_.StartScheduler(clock_.Get());
      Log("BeginStreaming " + std::to_string(hr));
      return hr;
    }
    case evr::MFVP_MESSAGE_ENDSTREAMING: {
      Log("ProcessMessage EndStreaming");
      TEvrBusyScope busy(busy_);
      return scheduler_.StopScheduler();
    }
    case evr::MFVP_MESSAGE_ENDOFSTREAM:
      Log("ProcessMessage ENDOFSTREAM");
      // Stays set until CheckEndOfStream has reported the end, which may happen later, when the
      // last samples return.
      endStreaming_ = true;
      return CheckEndOfStream();
    case evr::MFVP_MESSAGE_STEP:
      Log("ProcessMessage STEP");
      return PrepareFrameStep(DWORD(param));
    case evr::MFVP_MESSAGE_CANCELSTEP:
      Log("ProcessMessage CancelFrameStep");
      return CancelFrameStep();
  }
  return com::E_INVALIDARG;
}

HRESULT TEVRCustomPresenter::GetCurrentMediaType(evr::IMFVideoMediaType** type) {
  if (!type) return com::E_POINTER;
  *type = nullptr;
  TLockGuard lk(*this);
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  if (!mediaType_) return com::MF_E_NOT_INITIALIZED;
  return mediaType_->QueryInterface(evr::IID_IMFVideoMediaType, reinterpret_cast<void**>(type));
}

HRESULT TEVRCustomPresenter::GetDeviceID(evr::IID* device) {
  if (!device) return com::E_POINTER;
  *device = d3d9::IID_IDirect3DDevice9;
  return com::S_OK;
}

void TEVRCustomPresenter::Notify(int32_t code, intptr_t p1, intptr_t p2) {
  ComPtr<dshow::IMediaEventSink> sink;
  {
    std::lock_guard lk(sinkLock_);
    // The copy keeps the sink alive for the call, and sinkLock_ is free by then, so the sink may
    // call back into the presenter.
    sink = eventSink_;
  }
  if (sink) sink->Notify(code, p1, p2);
}

// ---------------------------------------------------------------- flush and resources

void TEVRCustomPresenter::Flush() {
  Log("Flush");
  // Allows one new sample through while paused, so a seek shows its picture.
  prerolled_ = false;
  // Waits for the scheduler thread: the present lock is not held here. On
  // that thread itself (a returned sample's output renegotiating) it would
  // wait for itself; the queued samples are then of an older pool and are
  // neither presented nor taken back.
  if (!scheduler_.OnSchedulerThread()) scheduler_.Flush();
  frameStepQueue_.clear();
  framesDrawn_ = 0;
  framesDropped_ = 0;
  // A null sample asks for the last surface again. Nothing is drawn when there is none or while
  // busy_ is set.
  if (renderState_.load() == rsStopped) PresentSample(nullptr, 0);
}

void TEVRCustomPresenter::ReleaseResources() {
  ++tokenCounter_;  // samples still out are dropped when they come back
  Flush();
  // Taken only after Flush, which may wait for the scheduler thread; that thread takes
  // presentLock_ in PresentSample.
  std::lock_guard pl(presentLock_);
  samplePool_.clear();
  poolSize_ = 0;
}

// The caller holds presentLock_.
void TEVRCustomPresenter::ReleaseLastSurface() { lastSurface_.Reset(); }

// ---------------------------------------------------------------- negotiation

HRESULT TEVRCustomPresenter::RenegotiateMediaType() {
  if (!mixer_) {
    Log("RenegotiateMediaType no mixer");
    return com::MF_E_INVALIDREQUEST;
  }
  struct TCandidate {
    int32_t Priority;
    ComPtr<evr::IMFMediaType> Type;
  };
  std::vector<TCandidate> list;
  HRESULT hr = com::S_OK;
  for (DWORD i = 0;; ++i) {
    ComPtr<evr::IMFMediaType> proposed;
    hr = mixer_->GetOutputAvailableType(0, i, proposed.Put());
    if (FAILED(hr) || !proposed) break;
    evr::GUID major{};
    proposed->GetMajorType(&major);
    if (major != evr::MFMediaType_Video) {
      Log("MediaType Not Supported: " + EvrGuidText(major));
      hr = com::MF_E_INVALIDMEDIATYPE;
      break;
    }
    ComPtr<evr::IMFMediaType> optimal;
    // If the adapted type cannot be made, the mixer's own proposal is tried unchanged.
    if (FAILED(CreateOptimalVideoType(proposed.Get(), optimal)) || !optimal) optimal = proposed;
    // The test-only flag asks whether the mixer would accept the type without changing its current
    // output.
    if (FAILED(mixer_->SetOutputType(0, optimal.Get(), evr::MFT_SET_TYPE_TEST_ONLY))) continue;
    DWORD format = 0;
    evr9::GetVideoSubtypeFormat(optimal.Get(), &format);
    const int32_t priority = EvrSubtypePriority(format);
    Log("MediaTypePriority: " + std::to_string(priority));
    auto at = list.begin();
    while (at != list.end() && at->Priority >= priority) ++at;
    // Goes in after entries of equal priority, so among those the mixer's order is kept.
    list.insert(at, {priority, optimal});
  }
  // Running out of types is the normal end of the loop. Another error matters only when no
  // candidate was collected before it.
  if (hr == com::MF_E_NO_MORE_TYPES) hr = com::S_OK;
  if (FAILED(hr) && list.empty()) return hr;
  hr = com::MF_E_INVALIDMEDIATYPE;
  for (auto& c : list) {
    // The pool is built before the mixer is switched. When either step fails, the reset below
    // removes the type and its pool before the next candidate.
    hr = SetMediaType(c.Type.Get());
    if (SUCCEEDED(hr)) {
      Log("Selected MediaType: " + std::to_string(c.Priority));
      hr = mixer_->SetOutputType(0, c.Type.Get(), 0);
      if (SUCCEEDED(hr)) break;
    }
    SetMediaType(nullptr);
  }
  return hr;
}

// Adapts a copy of the mixer's proposal: output size taken from the destination rectangle, fixed
// range and matrix, and apertures covering the whole frame. It also works out aspectSize_ from the
// source frame.
HRESULT TEVRCustomPresenter::CreateOptimalVideoType(evr::IMFMediaType* proposed, ComPtr<evr::IMFMediaType>& optimal) {
  optimal.Reset();
  ComPtr<evr::IMFMediaType> t;
  if (!evr9::MFCreateMediaType(t.Put())) return com::E_FAIL;
  HRESULT hr = proposed->CopyAllItems(t.Get());
  if (FAILED(hr)) return hr;
  UINT32 px = 1, py = 1;
  evr9::GetPixelAspectRatio(proposed, &px, &py);
  evr9::SetPixelAspectRatio(t.Get(), px, py);
  UINT32 width = 0, height = 0;
  hr = evr9::GetFrameSize(proposed, &width, &height);
  if (FAILED(hr)) return hr;
  if (width == 0 || height == 0) return com::MF_E_INVALIDMEDIATYPE;
  UINT32 outW = width, outH = height;
  // A destination with an area sets the output size, so the mixer does the scaling: a 720 x 576
  // source with a 1024 x 768 destination asks for 1024 x 768. An empty one keeps the source size.
  if (destRect_.right > destRect_.left && destRect_.bottom > destRect_.top) {
    outW = UINT32(destRect_.right - destRect_.left);
    outH = UINT32(destRect_.bottom - destRect_.top);
  }
  UINT32 range = 0;
  evr9::GetNominalRange(t.Get(), &range);
  Log("EVROutputRange: " + std::to_string(range));
  evr9::SetNominalRange(t.Get(), 2);
  range = 0;
  // Read back only for the log, to show whether the type took the value.
  evr9::GetNominalRange(t.Get(), &range);
  Log("EVROutputRange2: " + std::to_string(range));
  UINT32 matrix = 0;
  evr9::GetYuvMatrix(t.Get(), &matrix);
  Log("VideoTransferMatrix: " + std::to_string(matrix));
  evr9::SetYuvMatrix(t.Get(), 2);
  Log("MFVideoTransferMatrix_BT601");
  matrix = 0;
  evr9::GetYuvMatrix(t.Get(), &matrix);
  Log("VideoTransferMatrix2: " + std::to_string(matrix));
  evr9::SetFrameSize(t.Get(), outW, outH);
  evr9::SetPanScanEnabled(t.Get(), false);
  // The three apertures all cover the full output, and pan and scan is off, so no part of the
  // picture is cut away.
  const evr::MFVideoArea area = evr9::MakeArea(0, 0, int32_t(outW), int32_t(outH));
  evr9::SetGeometricAperture(t.Get(), area);
  evr9::SetPanScanAperture(t.Get(), area);
  evr9::SetMinimumDisplayAperture(t.Get(), area);
  // The frame size reduced by its largest common divisor below the smaller
  // side, again while that changes it: 720 x 576 gives 5 x 4, 1920 x 1080
  // 16 x 9, and 576 x 576 (whose common divisor equals the side) 2 x 2.
  uint32_t aw = width, ah = height;
  for (bool changed = true; changed;) {
    changed = false;
    const uint32_t m = std::min(aw, ah);
    // A side of 1 cannot be reduced further.
    if (m < 2) break;
    for (uint32_t i = m - 1; i >= 2; --i)
      if (aw % i == 0 && ah % i == 0) {
        aw /= i;
        ah /= i;
        changed = true;
        break;
      }
  }
  {
    // GetNativeVideoSize and AspectSize read the pair under this lock.
    std::lock_guard pl(presentLock_);
    aspectSize_ = {int32_t(aw), int32_t(ah)};
  }
  optimal = t;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::SetMediaType(evr::IMFMediaType* type) {
  // Handled before the shutdown check because ReleaseServicePointers clears the type after it has
  // entered that state.
  if (!type) {
    mediaType_.Reset();
    ReleaseResources();
    return com::S_OK;
  }
  if (IsShutdown()) return com::MF_E_SHUTDOWN;
  if (mediaType_) {
    DWORD flags = 0;
    // S_OK means equal in every respect, so the present pool is kept. DisplayUpdate clears
    // mediaType_ beforehand for this reason, as it needs a new pool.
    if (mediaType_->IsEqual(type, &flags) == com::S_OK) return com::S_OK;
  }
  mediaType_.Reset();
  ReleaseResources();
  HRESULT hr = CreateVideoSamples(type);
  if (SUCCEEDED(hr)) {
    // Stamped only now because CreateVideoSamples raises the counter once more through
    // ReleaseResources; an earlier stamp would already be out of date.
    for (auto& s : samplePool_) s->SetUINT32(kSampleGenerationKey, UINT32(tokenCounter_.load()));
    evr9::TMFRatio fps;
    // A missing or zero frame rate is taken as 25 frames per second, so the scheduler always has a
    // usable interval.
    if (FAILED(evr9::GetFrameRateRatio(type, &fps)) || fps.Numerator == 0 || fps.Denominator == 0) fps = {25, 1};
    scheduler_.SetFrameRate(fps);
    // Stored last, so mediaType_ is never set without a pool behind it.
    mediaType_ = type;
    return com::S_OK;
  }
  ReleaseResources();
  return hr;
}

HRESULT TEVRCustomPresenter::CreateVideoSamples(evr::IMFMediaType* type) {
  Log("CreateVideoSamples");
  ReleaseResources();
  UINT32 width = 0, height = 0;
  HRESULT hr = evr9::GetFrameSize(type, &width, &height);
  if (FAILED(hr)) return hr;
  if (width == 0 || height == 0) return com::MF_E_INVALIDMEDIATYPE;
  // Held from here to the end, so no drawing sees half-built state. ReleaseResources above takes
  // this lock itself, after waiting for the scheduler.
  std::lock_guard pl(presentLock_);
  ReleaseLastSurface();
  scene_.MainTexture().ReleaseTexture();
  nativeSize_ = {int32_t(width), int32_t(height)};
  uint32_t w = width, h = height;
  // The texture can be larger than the picture, and the coordinates then cover only the used part:
  // 720 x 576 sits in 1024 x 1024 and ends at 719/1024 and 575/1024.
  if (scene_.PowerOfTwoTextures) {
    w = NextPowerOfTwo(width);
    h = NextPowerOfTwo(height);
    texCoords_ = {0.5f / float(w), 0.5f / float(h), float(width - 1) / float(w), float(height - 1) / float(h)};
  } else {
    texCoords_ = {0.5f / float(width), 0.5f / float(height), 1, 1};
  }
  d3d9::IDirect3DDevice9* device = nullptr;
  hr = scene_.LockDevice(&device);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < kPoolSize; ++i) {
    ComPtr<d3d9::IDirect3DTexture9> texture;
    hr = device->CreateTexture(w, h, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_X8R8G8B8, d3d9::D3DPOOL_DEFAULT,
                               texture.Put(), nullptr);
    if (FAILED(hr)) break;
    ComPtr<d3d9::IDirect3DSurface9> surface;
    hr = texture->GetSurfaceLevel(0, surface.Put());
    if (FAILED(hr)) break;
    // Opaque black, so a surface shown before the mixer has filled it holds no leftover memory.
    hr = device->ColorFill(surface.Get(), nullptr, 0xFF000000u);
    if (FAILED(hr)) break;
    ComPtr<evr::IMFSample> sample;
    hr = evr9::MFCreateVideoSampleFromSurface(surface.Get(), sample.Put());
    if (FAILED(hr)) break;
    // The attribute holds a reference, so the texture lives as long as its sample.
    sample->SetUnknown(kSampleTextureKey, texture.Get());
    samplePool_.push_back(sample);
  }
  // Every break in the loop leads here, so the device is released after a failure too.
  scene_.UnlockDevice();
  // A pool smaller than kPoolSize is accepted if at least one sample was made. poolSize_ records
  // the real number, which CheckEndOfStream compares against.
  if (!samplePool_.empty()) {
    poolSize_ = samplePool_.size();
    return com::S_OK;
  }
  return FAILED(hr) ? hr : com::E_FAIL;
}

// ---------------------------------------------------------------- output

void TEVRCustomPresenter::ProcessOutputLoop() {
  HRESULT hr = com::S_OK;
  while (hr == com::S_OK) {
    // The mixer has already said that it needs input, so it is not asked again until an input
    // message sets the flag.
    if (!sampleNotify_) {
      hr = com::MF_E_TRANSFORM_NEED_MORE_INPUT;
      break;
    }
    hr = ProcessOutput();
  }
  if (hr == com::MF_E_TRANSFORM_NEED_MORE_INPUT) CheckEndOfStream();
}

HRESULT TEVRCustomPresenter::ProcessOutput() {
  // While not started, a single sample is let through so that a picture is ready; after that only
  // a repaint passes.
  if (renderState_.load() != rsStarted && !repaint_ && prerolled_) {
    Log("ProcessOutput RENDER_STATE_STARTED");
    return com::S_FALSE;
  }
  // With all samples out this ends the loop, and ReturnSampleLocked starts it again when one comes
  // back.
  if (!mixer_ || samplePool_.empty()) return com::MF_E_INVALIDREQUEST;
  ComPtr<evr::IMFSample> sample = samplePool_.front();
  const bool repaint = repaint_;
  LONGLONG mixerStart = 0;
  if (repaint) {
    if (auto desired = com::QueryAs<evr::IMFDesiredSample>(sample.Get(), evr::IID_IMFDesiredSample))
      desired->SetDesiredSampleTimeAndDuration(scheduler_.FrameInterval(), 0);
    repaint_ = false;
    Log("ProcessOutput FRepaint");
  } else {
    // Removes the time a repaint may have left on this sample, so the mixer goes on with its next
    // picture.
    if (auto desired = com::QueryAs<evr::IMFDesiredSample>(sample.Get(), evr::IID_IMFDesiredSample)) desired->Clear();
    if (clock_) {
      evr::MFTIME system = 0;
      clock_->GetCorrelatedTime(0, &mixerStart, &system);
    }
  }
  evr::MFT_OUTPUT_DATA_BUFFER buffer;
  buffer.pSample = sample.Get();
  DWORD status = 0;
  HRESULT hr = mixer_->ProcessOutput(0, 1, &buffer, &status);
  if (FAILED(hr)) {
    if (hr == com::MF_E_TRANSFORM_TYPE_NOT_SET) {
      // On success the loop sees S_OK and asks the mixer again, now with a type and a new pool.
      hr = RenegotiateMediaType();
      Log("ProcessOutput MF_E_TRANSFORM_TYPE_NOT_SET");
    } else if (hr == com::MF_E_TRANSFORM_STREAM_CHANGE) {
      // Drops the type and its pool. The error is still returned and ends the loop.
      SetMediaType(nullptr);
      Log("ProcessOutput MF_E_TRANSFORM_STREAM_CHANGE");
    } else if (hr == com::MF_E_TRANSFORM_NEED_MORE_INPUT) {
      sampleNotify_ = false;
    }
    return hr;
  }
  {
    std::lock_guard pl(presentLock_);
    // Removed only after the mixer has filled it, so a failed attempt leaves the sample in the
    // pool.
    samplePool_.erase(samplePool_.begin());
  }
  if (clock_ && !repaint) {
    LONGLONG now = 0;
    evr::MFTIME system = 0;
    clock_->GetCorrelatedTime(0, &now, &system);
    // The latency itself rather than a pointer to it: sinks keep events after the call.
    Notify(evr::EC_PROCESSING_LATENCY, intptr_t(now - mixerStart), 0);
  }
  // Makes the sample call Invoke when its last reference goes. It has to be set before delivery,
  // since the scheduler may present and release the sample soon after.
  if (auto tracked = com::QueryAs<evr::IMFTrackedSample>(sample.Get(), evr::IID_IMFTrackedSample))
    tracked->SetAllocator(this, nullptr);
  // A repaint shows a picture again and must not count as a step.
  if (frameStepState_.load() != fsNone && !repaint)
    hr = DeliverFrameStepSample(sample.Get());
  else
    hr = DeliverSample(sample.Get(), repaint);
  if (SUCCEEDED(hr)) prerolled_ = true;
  return hr;
}

HRESULT TEVRCustomPresenter::DeliverSample(evr::IMFSample* sample, bool repaint) {
  // At rate 0 the clock does not advance and a repaint is due at once, so neither waits for its
  // time stamp.
  const bool presentNow = rate_ == 0 || repaint;
  const HRESULT hr = scheduler_.ScheduleSample(sample, presentNow);
  if (FAILED(hr)) {
    Log("DeliverSample ScheduleSample EC_ERRORABORT");
    Notify(dshow::EC_ERRORABORT, hr, 0);
  }
  return hr;
}

// ---------------------------------------------------------------- frame stepping

HRESULT TEVRCustomPresenter::PrepareFrameStep(DWORD steps) {
  // Requests add up: one step followed by two more makes three.
  frameStepCount_ += int32_t(steps);
  frameStepState_ = fsWaitingStart;
  // When the clock is not running, the step waits for OnClockStart or OnClockRestart, which both
  // call StartFrameStep.
  if (renderState_.load() == rsStarted) return StartFrameStep();
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::StartFrameStep() {
  HRESULT hr = com::S_OK;
  if (frameStepState_.load() == fsWaitingStart) {
    frameStepState_ = fsPending;
    // Held samples are used up until one has been scheduled as the step's target, which moves the
    // state on from fsPending; the rest stay for the next step.
    while (!frameStepQueue_.empty() && frameStepState_.load() == fsPending) {
      ComPtr<evr::IMFSample> s = frameStepQueue_.front();
      frameStepQueue_.erase(frameStepQueue_.begin());
      hr = DeliverFrameStepSample(s.Get());
      if (FAILED(hr)) break;
    }
  } else if (frameStepState_.load() == fsNone) {
    // No step is open, so held samples go out as ordinary ones.
    while (!frameStepQueue_.empty()) {
      ComPtr<evr::IMFSample> s = frameStepQueue_.front();
      frameStepQueue_.erase(frameStepQueue_.begin());
      hr = DeliverSample(s.Get(), false);
      if (FAILED(hr)) break;
    }
  }
  return hr;
}

HRESULT TEVRCustomPresenter::DeliverFrameStepSample(evr::IMFSample* sample) {
  if (rate_ == 0 && clock_) {
    LONGLONG time = 0, duration = 0, now = 0;
    evr::MFTIME system = 0;
    if (SUCCEEDED(sample->GetSampleTime(&time)) && SUCCEEDED(sample->GetSampleDuration(&duration)) &&
        SUCCEEDED(clock_->GetCorrelatedTime(0, &now, &system)) && time + duration < now)
      ++framesDropped_;
  }
  // The target of this step is already chosen, so later samples wait for the next step. This goes
  // on after completion, until a new step or a cancel.
  if (frameStepState_.load() >= fsScheduled) {
    frameStepQueue_.emplace_back(sample);
    return com::S_OK;
  }
  // With three steps asked for, the first two samples bring the count to 2 and 1 and are skipped;
  // the third brings it to 0 and is shown.
  if (frameStepCount_ > 0) --frameStepCount_;
  if (frameStepCount_ > 0) return com::S_OK;  // skipped
  if (frameStepState_.load() == fsWaitingStart) {
    frameStepQueue_.emplace_back(sample);
    return com::S_OK;
  }
  const HRESULT hr = DeliverSample(sample, false);
  if (FAILED(hr)) return hr;
  // Kept as a bare address for comparison only. A held reference would stop the sample from ever
  // being returned, and its return is what completes the step.
  frameStepSample_ = com::QueryAs<evr::IUnknown>(sample, com::IID_IUnknown).Get();
  frameStepState_ = fsScheduled;
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::CompleteFrameStep(evr::IMFSample* sample) {
  frameStepState_ = fsComplete;
  frameStepSample_ = nullptr;
  // The 0 says the step was carried out; CancelFrameStep sends 1.
  Notify(evr::EC_STEP_COMPLETE, 0, 0);
  if (rate_ == 0) {
    LONGLONG time = 0;
    // A sample without a time stamp is reported with the clock's current time.
    if (FAILED(sample->GetSampleTime(&time)) && clock_) {
      evr::MFTIME system = 0;
      clock_->GetCorrelatedTime(0, &time, &system);
    }
    // The 64-bit time is split into its low and high half: 0x100000002 is sent as 2 and 1.
    Notify(evr::EC_SCRUB_TIME, intptr_t(uint32_t(time)), intptr_t(time >> 32));
  }
  return com::S_OK;
}

HRESULT TEVRCustomPresenter::CancelFrameStep() {
  const uint8_t old = frameStepState_.exchange(fsNone);
  frameStepCount_ = 0;
  frameStepSample_ = nullptr;
  // Only a step still under way is reported as cancelled; a completed one has sent its event
  // already. The test relies on the order of the state values.
  if (old >= fsWaitingStart && old <= fsScheduled) Notify(evr::EC_STEP_COMPLETE, 1, 0);
  return com::S_OK;
}

// ---------------------------------------------------------------- end of stream

HRESULT TEVRCustomPresenter::CheckEndOfStream() {
  if (!endStreaming_) return com::S_OK;
  Log("CheckEndOfStream");
  // The mixer may still hold input that gives further pictures.
  if (sampleNotify_) return com::S_OK;
  // Complete only once every sample of the pool is back, so the last
  // pictures have been shown.
  if (poolSize_ != 0 && samplePool_.size() < poolSize_) return com::S_OK;
  Notify(dshow::EC_COMPLETE, 0, 0);
  // Cleared so that each end-of-stream message is answered by one completion event.
  endStreaming_ = false;
  Log("CheckEndOfStream EC_COMPLETE");
  return com::S_OK;
}

// ---------------------------------------------------------------- presentation

HRESULT TEVRCustomPresenter::PresentSample(evr::IMFSample* sample, LONGLONG) {
  std::lock_guard pl(presentLock_);
  // The pool or the device is being rebuilt, so its surfaces must not be used now.
  if (busy_.load()) return com::S_OK;
  ComPtr<d3d9::IDirect3DSurface9> surface;
  if (sample) {
    UINT32 generation = 0;
    if (FAILED(sample->GetUINT32(kSampleGenerationKey, &generation)) || int32_t(generation) != tokenCounter_.load())
      return com::S_OK;  // a sample of an older pool
    ComPtr<evr::IMFMediaBuffer> buffer;
    if (FAILED(sample->ConvertToContiguousBuffer(buffer.Put())) || !buffer) return com::S_OK;
    evr9::GetBufferService(buffer.Get(), evr::MR_BUFFER_SERVICE, d3d9::IID_IDirect3DSurface9,
                           reinterpret_cast<void**>(surface.Put()));
  } else {
    surface = lastSurface_;
  }
  if (!surface) return com::S_OK;
  ComPtr<d3d9::IDirect3DTexture9> texture;
  // The scene draws textures, so the way goes from the sample's surface back to the texture that
  // contains it.
  if (FAILED(surface->GetContainer(d3d9::IID_IDirect3DTexture9, reinterpret_cast<void**>(texture.Put()))) || !texture)
    return com::S_OK;
  scene_.MainTexture().SetTexture(texture.Get(), texCoords_, nativeSize_.cx, nativeSize_.cy);
  HRESULT hr = scene_.Render(true);
  UpdateStatistics();
  ++framesDrawn_;
  // Kept for redraws while stopped; the reference holds the surface after its sample has gone back
  // to the pool.
  lastSurface_ = surface;
  return hr == com::D3DERR_DEVICELOST ? com::S_OK : hr;  // the scene resets it
}

void TEVRCustomPresenter::UpdateStatistics() {
  // One clock tick is a millisecond, or 10000000 / 1000 = 10000 units of 100 ns.
  const int64_t t = int64_t(rtl::Clock().TickCount64()) * (10000000 / counterFrequency_);
  const int64_t interval = scheduler_.FrameInterval();
  // A gap of three intervals or more, as after a pause, is left out of the figures. At 25 frames
  // per second that means 120 ms and above.
  if (interval > 0 && std::llabs(t - lastPresentTime_) < 3 * interval) {
    frameIntervals_[size_t(intervalIndex_)] = t - lastPresentTime_;
    intervalIndex_ = (intervalIndex_ + 1) % kIntervalCount;
    double sum = 0;
    for (int64_t v : frameIntervals_) sum += double(v);
    const double mean = sum / kIntervalCount;
    double var = 0;
    for (int64_t v : frameIntervals_) var += (double(v) - mean) * (double(v) - mean);
    jitter_ = std::sqrt(var / kIntervalCount);
    // A mean of 400000 units gives 25 frames per second.
    avgFrameRate_ = mean > 0 ? 10000000.0 / mean : 0.0;
  }
  // Updated even when the gap was left out, so the next frame is measured from this one.
  lastPresentTime_ = t;
}

// ---------------------------------------------------------------- device reset

void TEVRCustomPresenter::DisplayUpdate(TD3DScene& scene) {
  Log("DisplayUpdate");
  {
    // Set before the lock is asked for, so drawing already stops while this thread waits.
    TEvrBusyScope busy(busy_);
    TLockGuard lk(*this);
    // The type goes too, so the renegotiation that follows builds a new pool.
    mediaType_.Reset();
    // Direct3D 9 cannot reset a device while textures of the default pool exist, so the samples,
    // the last surface and the scene's texture all go before the handler runs.
    ReleaseResources();
    {
      std::lock_guard pl(presentLock_);
      ReleaseLastSurface();
      scene.MainTexture().ReleaseTexture();
      if (defaultReset_) defaultReset_(scene);
      d3d9::IDirect3DDevice9* device = nullptr;
      if (deviceManager_ && SUCCEEDED(scene.LockDevice(&device))) {
        // Tells the manager that the device was reset, so that users of its handles open new ones.
        deviceManager_->ResetDevice(device, resetToken_);
        scene.UnlockDevice();
      }
    }
  }
  // Sent after both locks are released, as the receiver may answer by calling the presenter again.
  Notify(dshow::EC_DISPLAY_CHANGED, 0, 0);
}

// ---------------------------------------------------------------- for tests

size_t TEVRCustomPresenter::PoolCount() {
  TLockGuard lk(*this);
  return samplePool_.size();
}
int32_t TEVRCustomPresenter::TokenCounter() { return tokenCounter_.load(); }
uint8_t TEVRCustomPresenter::RenderState() { return renderState_.load(); }
uint8_t TEVRCustomPresenter::FrameStepState() { return frameStepState_.load(); }
evr::SIZE TEVRCustomPresenter::AspectSize() {
  std::lock_guard pl(presentLock_);
  return aspectSize_;
}

// ---------------------------------------------------------------- the renderer

HRESULT CreateEVRRenderer(ComPtr<dshow::IBaseFilter>& filter) {
  filter.Reset();
  HRESULT hr = com::S_OK;
  auto made = com::CreateInstance<dshow::IBaseFilter>(evr::CLSID_EnhancedVideoRenderer, dshow::IID_IBaseFilter, &hr);
  if (!made) return FAILED(hr) ? hr : com::REGDB_E_CLASSNOTREG;
  auto renderer = com::QueryAs<evr::IMFVideoRenderer>(made.Get(), evr::IID_IMFVideoRenderer);
  if (!renderer) return com::E_NOINTERFACE;
  auto presenter = com::Make<TEVRCustomPresenter>(GetD3DScene(), hr);
  if (FAILED(hr)) return hr;
  // The null mixer selects the renderer's standard one.
  hr = renderer->InitializeRenderer(nullptr, presenter.Get());
  if (FAILED(hr)) return hr;
  // Set only when every step succeeded, so the caller has either a working filter or null.
  filter = made;
  return com::S_OK;
}

void SelectEVRProcessorMode(dshow::IGraphBuilder* graph) {
  ComPtr<dshow::IBaseFilter> evrFilter;
  if (!graph || FAILED(graph::FindFilterByCLSID(graph, evr::CLSID_EnhancedVideoRenderer, evrFilter)) || !evrFilter)
    return;
  ComPtr<evr::IMFVideoProcessor> processor;
  if (FAILED(evr9::GetBufferService(evrFilter.Get(), evr::MR_VIDEO_MIXER_SERVICE, evr::IID_IMFVideoProcessor,
                                    reinterpret_cast<void**>(processor.Put()))) ||
      !processor)
    return;
  UINT32 count = 0;
  evr::GUID* modes = nullptr;
  // Takes the first mode on offer; with none, the processor keeps its own choice.
  if (SUCCEEDED(processor->GetAvailableVideoProcessorModes(&count, &modes)) && modes && count > 0)
    processor->SetVideoProcessorMode(&modes[0]);
  // The array was allocated for the caller. Freeing null is allowed, so the failure path needs no
  // check.
  com::CoTaskMemFree(modes);
}

graph::TMakerRegistration RegisterEVRRenderer() {
  return graph::RegisterFilterMaker(graph::TMakerKind::EVRRenderer, [] {
    ComPtr<dshow::IBaseFilter> filter;
    // The result is not passed on: after a failure the maker returns a null filter.
    CreateEVRRenderer(filter);
    return filter;
  });
}

}  // namespace playback
