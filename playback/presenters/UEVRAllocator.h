#pragma once
// The program's own presenter for the Enhanced Video Renderer: pulls pictures
// out of the renderer's mixer into a pool of five render-target textures on
// the scene's device, hands them to a TScheduler, which presents each at its
// time by putting its texture into the scene's main texture and rendering the
// scene. Answers the renderer's clock, rate, display-control, quality and
// device-manager requests, steps frames, signals the end of stream and
// rebuilds its textures when the scene's device is reset.
//
// Locks, in this order: the presenter lock (states, flags, pool, type), the
// present lock (what a presentation reads: the pool's textures, LastSurface,
// the device), then the scene lock and a texture's own lock. Presentation runs
// on the scheduler thread without the presenter lock; the rebuilds take the
// present lock only around releasing, never while they wait for that thread.
//
// A sample comes back through the tracked-sample callback on whatever thread
// released it, possibly while another thread holds the presenter lock and
// waits for the releasing one (a scheduler flush); such a return is queued and
// taken in by the lock's holder when it lets go.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/ULog.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/evr/MFPresenter.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/presenters/EVR9.h"
#include "playback/presenters/UEVRScheduler.h"
#include "playback/scene/USceneRender.h"

namespace playback {

// Sample attributes of our own: the pool generation and the sample's texture.
constexpr evr::GUID kSampleGenerationKey = {0xB0BB83CC, 0xF10F, 0x4E2E, {0xAA, 0x2B, 0x29, 0xEA, 0x5E, 0x92, 0xEF, 0x85}};
constexpr evr::GUID kSampleTextureKey = {0xAD885BD1, 0x7DEF, 0x414A, {0xB5, 0xB0, 0xD3, 0xD2, 0x63, 0xD6, 0xE9, 0x6D}};

class TEVRCustomPresenter final : public evr::IDirect3DDeviceManager9,
                                  public evr::IQualProp,
                                  public evr::IMFGetService,
                                  public evr::IMFVideoDisplayControl,
                                  public evr::IMFTopologyServiceLookupClient,
                                  public evr::IMFRateSupport,
                                  public evr::IMFAsyncCallback,
                                  public evr::IMFVideoPresenter,
                                  public evr::IMFVideoDeviceID,
                                  public com::TUnknown {
public:
  enum : uint8_t { rsStarted = 1, rsStopped = 2, rsPaused = 3, rsShutdown = 4 };
  enum : uint8_t { fsNone = 0, fsWaitingStart = 1, fsPending = 2, fsScheduled = 3, fsComplete = 4 };
  static constexpr int kPoolSize = 5;
  static constexpr int kIntervalCount = 125;

  // result: the construction's result. log null: the program log.
  TEVRCustomPresenter(TD3DScene& scene, evr::HRESULT& result, core::TBaseLogger* log = nullptr);
  ~TEVRCustomPresenter() override;
  COM_DECLARE_UNKNOWN(evr::IMFVideoPresenter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // IDirect3DDeviceManager9
  evr::HRESULT ResetDevice(d3d9::IDirect3DDevice9* device, evr::UINT32 resetToken) override;
  evr::HRESULT OpenDeviceHandle(evr::HANDLE* handle) override;
  evr::HRESULT CloseDeviceHandle(evr::HANDLE handle) override;
  evr::HRESULT TestDevice(evr::HANDLE handle) override;
  evr::HRESULT LockDevice(evr::HANDLE handle, d3d9::IDirect3DDevice9** device, evr::BOOL block) override;
  evr::HRESULT UnlockDevice(evr::HANDLE handle, evr::BOOL saveState) override;
  evr::HRESULT GetVideoService(evr::HANDLE handle, const evr::IID& iid, void** service) override;
  // IQualProp
  evr::HRESULT get_FramesDroppedInRenderer(int32_t* frames) override;
  evr::HRESULT get_FramesDrawn(int32_t* frames) override;
  evr::HRESULT get_AvgFrameRate(int32_t* rate) override;
  evr::HRESULT get_Jitter(int32_t* jitter) override;
  evr::HRESULT get_AvgSyncOffset(int32_t* offset) override;
  evr::HRESULT get_DevSyncOffset(int32_t* offset) override;
  // IMFGetService
  evr::HRESULT GetService(const evr::GUID& service, const evr::IID& iid, void** out) override;
  // IMFVideoDisplayControl
  evr::HRESULT GetNativeVideoSize(evr::SIZE* native, evr::SIZE* aspect) override;
  evr::HRESULT GetIdealVideoSize(evr::SIZE* minimum, evr::SIZE* maximum) override;
  evr::HRESULT SetVideoPosition(const evr::MFVideoNormalizedRect* source, const d3d9::RECT* dest) override;
  evr::HRESULT GetVideoPosition(evr::MFVideoNormalizedRect* source, d3d9::RECT* dest) override;
  evr::HRESULT SetAspectRatioMode(evr::DWORD mode) override;
  evr::HRESULT GetAspectRatioMode(evr::DWORD* mode) override;
  evr::HRESULT SetVideoWindow(win::HWND window) override;
  evr::HRESULT GetVideoWindow(win::HWND* window) override;
  evr::HRESULT RepaintVideo() override;
  evr::HRESULT GetCurrentImage(void* header, uint8_t** dib, evr::DWORD* size, evr::LONGLONG* timeStamp) override;
  evr::HRESULT SetBorderColor(evr::COLORREF color) override;
  evr::HRESULT GetBorderColor(evr::COLORREF* color) override;
  evr::HRESULT SetRenderingPrefs(evr::DWORD prefs) override;
  evr::HRESULT GetRenderingPrefs(evr::DWORD* prefs) override;
  evr::HRESULT SetFullscreen(evr::BOOL fullscreen) override;
  evr::HRESULT GetFullscreen(evr::BOOL* fullscreen) override;
  // IMFTopologyServiceLookupClient
  evr::HRESULT InitServicePointers(evr::IMFTopologyServiceLookup* lookup) override;
  evr::HRESULT ReleaseServicePointers() override;
  // IMFRateSupport
  evr::HRESULT GetSlowestRate(evr::MFRATE_DIRECTION direction, evr::BOOL thin, float* rate) override;
  evr::HRESULT GetFastestRate(evr::MFRATE_DIRECTION direction, evr::BOOL thin, float* rate) override;
  evr::HRESULT IsRateSupported(evr::BOOL thin, float rate, float* nearest) override;
  // IMFAsyncCallback
  evr::HRESULT GetParameters(evr::DWORD* flags, evr::DWORD* queue) override;
  evr::HRESULT Invoke(evr::IMFAsyncResult* result) override;
  // IMFClockStateSink, IMFVideoPresenter
  evr::HRESULT OnClockStart(evr::MFTIME systemTime, evr::LONGLONG startOffset) override;
  evr::HRESULT OnClockStop(evr::MFTIME systemTime) override;
  evr::HRESULT OnClockPause(evr::MFTIME systemTime) override;
  evr::HRESULT OnClockRestart(evr::MFTIME systemTime) override;
  evr::HRESULT OnClockSetRate(evr::MFTIME systemTime, float rate) override;
  evr::HRESULT ProcessMessage(evr::MFVP_MESSAGE_TYPE message, uintptr_t param) override;
  evr::HRESULT GetCurrentMediaType(evr::IMFVideoMediaType** type) override;
  // IMFVideoDeviceID
  evr::HRESULT GetDeviceID(evr::IID* device) override;

  // The scheduler's callback: presents a sample (null: LastSurface again).
  evr::HRESULT PresentSample(evr::IMFSample* sample, evr::LONGLONG target);

  // For tests.
  TScheduler& Scheduler() { return scheduler_; }
  size_t PoolCount();
  int32_t TokenCounter();
  uint8_t RenderState();
  uint8_t FrameStepState();
  evr::SIZE AspectSize();
  bool Busy() const { return busy_.load(); }
  int32_t FramesDrawn() const { return framesDrawn_.load(); }

private:
  class TLockGuard;
  friend class TLockGuard;

  void Log(const std::string& text);
  bool IsShutdown() const { return renderState_.load() == rsShutdown; }
  void LockPresenter();
  bool TryLockPresenter();
  void UnlockPresenter();
  void TakeInReturnsLocked();
  void ReturnSampleLocked(evr::IMFSample* sample);

  // Called with the presenter lock held.
  evr::HRESULT ConfigureMixer(evr::IMFTransform* mixer);
  void Flush();
  void ReleaseResources();
  evr::HRESULT RenegotiateMediaType();
  evr::HRESULT CreateOptimalVideoType(evr::IMFMediaType* proposed, com::ComPtr<evr::IMFMediaType>& optimal);
  evr::HRESULT SetMediaType(evr::IMFMediaType* type);
  evr::HRESULT CreateVideoSamples(evr::IMFMediaType* type);
  void ProcessOutputLoop();
  evr::HRESULT ProcessOutput();
  evr::HRESULT DeliverSample(evr::IMFSample* sample, bool repaint);
  evr::HRESULT PrepareFrameStep(evr::DWORD steps);
  evr::HRESULT StartFrameStep();
  evr::HRESULT DeliverFrameStepSample(evr::IMFSample* sample);
  evr::HRESULT CompleteFrameStep(evr::IMFSample* sample);
  evr::HRESULT CancelFrameStep();
  evr::HRESULT CheckEndOfStream();
  float MaxRate(bool thin);
  void Notify(int32_t code, intptr_t p1, intptr_t p2);
  void DisplayUpdate(TD3DScene& scene);
  void UpdateStatistics();
  void ReleaseLastSurface();  // present lock held

  TD3DScene& scene_;
  core::TBaseLogger* log_;

  std::atomic<uint8_t> renderState_{rsShutdown};
  std::atomic<uint8_t> frameStepState_{fsNone};
  std::vector<com::ComPtr<evr::IMFSample>> frameStepQueue_;
  int32_t frameStepCount_ = 0;
  // Identity only: a reference would keep the sample from coming back.
  evr::IUnknown* frameStepSample_ = nullptr;

  // The presenter lock; depth_ is written by its holder only.
  std::recursive_mutex lock_;
  int depth_ = 0;
  std::mutex returnLock_;  // leaf: returned_
  std::vector<com::ComPtr<evr::IMFSample>> returned_;

  TScheduler scheduler_;
  std::vector<com::ComPtr<evr::IMFSample>> samplePool_;
  size_t poolSize_ = 0;  // samples made for the current generation
  std::atomic<int32_t> tokenCounter_{0};
  bool sampleNotify_ = false;
  bool repaint_ = false;
  bool prerolled_ = false;
  bool endStreaming_ = false;
  evr::MFVideoNormalizedRect sourceRect_;
  float rate_ = 1.0f;
  com::ComPtr<evr::IMFClock> clock_;
  com::ComPtr<evr::IMFTransform> mixer_;
  std::mutex sinkLock_;  // leaf: eventSink_, so events go out without the presenter lock
  com::ComPtr<dshow::IMediaEventSink> eventSink_;
  com::ComPtr<evr::IMFMediaType> mediaType_;
  com::ComPtr<evr::IDirect3DDeviceManager9> deviceManager_;
  d3d9::RECT destRect_;
  evr::UINT32 resetToken_ = 0;

  // The present lock: what a presentation reads.
  std::mutex presentLock_;
  com::ComPtr<d3d9::IDirect3DSurface9> lastSurface_;
  TFloatRect texCoords_;
  evr::SIZE nativeSize_;

  evr::DWORD aspectRatioMode_ = 1, renderingPrefs_ = 0;
  evr::COLORREF borderColor_ = 0;
  evr::SIZE aspectSize_;
  std::atomic<int32_t> framesDrawn_{0}, framesDropped_{0};
  // Statistics, written by presentations under the present lock.
  std::array<int64_t, kIntervalCount> frameIntervals_{};
  std::atomic<double> avgFrameRate_{0};
  std::atomic<bool> busy_{false};
  std::atomic<double> jitter_{0};
  int64_t lastPresentTime_ = 0;
  int32_t intervalIndex_ = 0;
  int64_t counterFrequency_ = 1000;
  TD3DScene::TResetHandler defaultReset_;
  bool initialised_ = false;
};

// Creates the Enhanced Video Renderer with this presenter on the process
// scene. The first failure is returned.
evr::HRESULT CreateEVRRenderer(com::ComPtr<dshow::IBaseFilter>& filter);
// When the graph holds the Enhanced Video Renderer, sets its mixer's first
// available video-processor mode. Failures are left alone.
void SelectEVRProcessorMode(dshow::IGraphBuilder* graph);
// Makes CreateEVRRenderer the graph builder's EVR choice while the token lives.
[[nodiscard]] graph::TMakerRegistration RegisterEVRRenderer();

}  // namespace playback
