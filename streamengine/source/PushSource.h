#pragma once
// TBCPushSource: the "DVB Source" filter. Bytes come in through
// IDVBSourceSet::AddData, the demultiplexer splits them and the three pins
// ("Video", "Audio", "Data") deliver them downstream on their own threads.
// It offers the DVB clock as reference clock when UseDVBClock is set, and a
// property page. Lock order: filter lock, then the demultiplexer's.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/PropertyPageInterfaces.h"
#include "platform/dshow/Source.h"
#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/source/DVBSourceSettings.h"
#include "streamengine/demux/DemuxHost.h"
#include "streamengine/source/PCRRefClock.h"
#include "streamengine/source/PushPin.h"
#include "streamengine/demux/TSDemuxer.h"

namespace streamengine {

inline constexpr com::CLSID CLSID_DVBSource = {0xD8C561DE, 0x1A6C, 0x4F15, {0xBE, 0x71, 0x29, 0x47, 0xDB, 0xE2, 0x64, 0x19}};
inline constexpr com::CLSID CLSID_DVBSourcePropPage = {
    0x2306A53A, 0x522C, 0x4C39, {0x95, 0x27, 0xD7, 0x50, 0x32, 0x18, 0x26, 0x02}};

class TBCPushSource final : public dshow::TBCSource,
                            public dshow::IReferenceClock,
                            public IDVBSourceProperties,
                            public dshow::ISpecifyPropertyPages,
                            public dshow::IAMFilterMiscFlags,
                            public dshow::IPersistStream,
                            public IDVBSourceSet,
                            private IDemuxHost {
public:
  // E_OUTOFMEMORY in result when a part could not be made.
  static com::ComPtr<TBCPushSource> Create(HRESULT* result = nullptr);
  TBCPushSource();  // pins and demultiplexer come with Create
  ~TBCPushSource() override;

  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // Filter
  HRESULT GetClassID(com::CLSID* clsid) override { return TBCBaseFilter::GetClassID(clsid); }
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(dshow::REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t msTimeout, dshow::FILTER_STATE* state) override;
  HRESULT JoinFilterGraph(dshow::IFilterGraph* graph, const char16_t* name) override;

  // IReferenceClock: the DVB clock's
  HRESULT GetTime(dshow::REFERENCE_TIME* time) override;
  HRESULT AdviseTime(dshow::REFERENCE_TIME base, dshow::REFERENCE_TIME stream, dshow::HEVENT event,
                     uintptr_t* cookie) override;
  HRESULT AdvisePeriodic(dshow::REFERENCE_TIME start, dshow::REFERENCE_TIME period, dshow::HSEMAPHORE semaphore,
                         uintptr_t* cookie) override;
  HRESULT Unadvise(uintptr_t cookie) override;

  // ISpecifyPropertyPages, IAMFilterMiscFlags, IPersistStream
  HRESULT GetPages(dshow::CAUUID* pages) override;
  uint32_t GetMiscFlags() override { return dshow::AM_FILTER_MISC_FLAGS_IS_SOURCE; }
  HRESULT IsDirty() override { return com::S_FALSE; }
  HRESULT Load(dshow::IStream*) override { return com::S_OK; }
  HRESULT Save(dshow::IStream*, bool) override { return com::S_OK; }
  HRESULT GetSizeMax(uint64_t* size) override;

  // IDVBSourceSet
  HRESULT SetMediaType(const dshow::AM_MEDIA_TYPE* mt, int32_t position) override;
  HRESULT SetPids(TSourcePids* pids) override;
  HRESULT AddData(const uint8_t* data, uint32_t length) override;
  HRESULT WaitForFormats(uint32_t* flags, uint32_t timeoutMs) override;
  HRESULT GetMediaType(dshow::MediaType* out, int32_t position) override;
  HRESULT GetStatistics(TSourceStats* stats) override;
  HRESULT SetSampleCallbacks(TSampleCallback video, TSampleCallback audio) override;
  HRESULT SetFileMode(bool on) override;
  HRESULT ReconnectPin(int32_t position) override;
  HRESULT EnableStreams(uint32_t flags) override;
  HRESULT GetBitrates(uint32_t* video, uint32_t* audio) override;
  HRESULT GetTime(int32_t kind, int64_t* time) override;
  HRESULT SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask, uint32_t reserved) override;
  HRESULT Restart() override;

  // IDVBSourceProperties
  HRESULT SetPropertyPage(com::IUnknown* page) override;
  HRESULT GetMaxBufferMS(int32_t* tvRadioMs, int32_t* fileMs) override;
  HRESULT SetMaxBufferMS(int32_t tvRadioMs, int32_t fileMs) override;
  HRESULT GetLatency(int32_t* ms) override;
  HRESULT SetLatency(int32_t ms) override;
  HRESULT GetCheckTimeStamps(int32_t* on) override;
  HRESULT SetCheckTimeStamps(int32_t on) override;
  HRESULT GetUseDVBClock(int32_t* on) override;
  HRESULT SetUseDVBClock(int32_t on) override;
  HRESULT GetH264Aspect(int32_t* on) override;
  HRESULT SetH264Aspect(int32_t on) override;
  HRESULT GetMPEG2InDepth(int32_t* on) override;
  HRESULT SetMPEG2InDepth(int32_t on) override;

  // For the pins.
  int64_t StreamOffset();
  // Sets the offset unless a pin did first; returns the one in force.
  int64_t SetStreamOffsetOnce(int64_t offset);
  const std::shared_ptr<TTSDemuxer>& Demuxer() const { return demuxer_; }
  TDVBSourceSettings Settings();
  TBCPushPinMpeg* Pin(int32_t index) { return pins_[size_t(index)].get(); }
  // The settings file is DVBSource.ini in the configuration folder unless
  // another one is named before the first graph join.
  void SetSettingsPath(std::string path);
  bool UsesDVBClock() const { return useDVBClock_; }

  // IDemuxHost
  uint32_t ConnectedPins() override;
  TPinMediaType& PinMediaType(int32_t pin) override { return types_[size_t(pin < 0 || pin > 2 ? 2 : pin)]; }
  HRESULT SetMediaType(const dshow::AM_MEDIA_TYPE& mt, int32_t position) override;
  bool RendererReady() override;
  void FeedClock(int64_t pcr) override;

private:
  void LoadSettings();
  bool Stopped() { return State() == dshow::State_Stopped; }
  com::ComPtr<dshow::IBaseFilter> FindRenderer();
  HRESULT SettingsCall(const std::function<HRESULT(TDVBSourceIni&)>& call);

  std::array<TPinMediaType, 3> types_;
  std::array<std::unique_ptr<TBCPushPinMpeg>, 3> pins_;
  // Shared with the pins' allocators: a sample still downstream brings its
  // buffer back to this pool after the filter is gone.
  std::shared_ptr<TTSDemuxer> demuxer_;
  std::mutex offsetLock_;
  int64_t streamOffset_;
  std::mutex settingsLock_;  // guards settings_ (read by the pin threads)
  TDVBSourceSettings settings_;
  TDVBSourceIni ini_;
  std::string settingsPath_;
  com::IUnknown* page_ = nullptr;  // no reference: the page detaches itself
  com::ComPtr<TPCRRefClock> clock_;
  std::atomic<bool> useDVBClock_ = false;
  std::mutex rendererLock_;  // renderer_ is read on the feeder thread
  com::ComPtr<dshow::IBaseFilter> renderer_;
};

// Puts the "DVB Source" and its property page into the class table and the
// filter mapper (once per process).
void RegisterDVBSource();

}  // namespace streamengine
