/*
 * Implements the filter that owns the three pins, the demultiplexer, the settings file and the
 * optional DVB clock, and registers it with its property page. Data comes in through AddData and
 * goes to the demultiplexer, from which the pin threads fetch it; the state changes Pause, Run and
 * Stop are passed to both the demultiplexer and the base class in a fixed order. Calls that alter
 * pids, types or file mode are accepted only while stopped. The filter lock covers state and
 * settings file, while the published settings, the stream offset and the renderer each have a
 * small lock of their own for use from other threads.
 */
#include "streamengine/source/PushSource.h"

#include <mutex>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/PinUtil.h"
#include "streamengine/source/PinDefs.h"
#include "streamengine/source/SourcePropPage.h"
#include "streamengine/demux/TimeStamps.h"
#include "streamengine/demux/UTSDemuxer.h"

namespace streamengine {

using namespace dshow;

namespace {

constexpr CLSID CLSID_OverlayMixer = {0xCD8743A1, 0x3736, 0x11D0, {0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B}};
constexpr CLSID CLSID_OverlayMixer2 = {0xA0025E90, 0xE45B, 0x11D1, {0xAB, 0xE9, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};

}  // namespace

TBCPushSource::TBCPushSource() : TBCSource("DVB Source", CLSID_DVBSource), streamOffset_(kNoTime) {}

// When memory runs out the filter is still returned, only partly built, so the caller must look at
// result before using it. The Data pin gets its type here because it has just one; Video and Audio
// start with presets.
com::ComPtr<TBCPushSource> TBCPushSource::Create(HRESULT* result) {
  if (result) *result = com::S_OK;
  com::ComPtr<TBCPushSource> filter = com::Make<TBCPushSource>();
  try {
    for (int32_t i = 0; i < 3; ++i) filter->pins_[size_t(i)] = std::make_unique<TBCPushPinMpeg>(filter.Get(), i);
    filter->pins_[pinData]->GiveMediaType(TransportStreamType());
    filter->demuxer_ = std::make_shared<TTSDemuxer>(static_cast<IDemuxHost&>(*filter.Get()));
  } catch (const std::bad_alloc&) {
    if (result) *result = com::E_OUTOFMEMORY;
  }
  return filter;
}

TBCPushSource::~TBCPushSource() {
  // The pin threads end before the filter's parts go; a pin waiting for a
  // buffer is woken by the demultiplexer's stop.
  if (demuxer_) demuxer_->Stop();
  for (auto& pin : pins_) pin.reset();
  // This drops the filter's share only. An allocator holds another, so the pool survives until the
  // last sample still held downstream has come back.
  demuxer_.reset();
  clock_.Reset();
  renderer_.Reset();
}

HRESULT TBCPushSource::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == IID_IReferenceClock) {
    // Without the DVB clock the filter must not look like a clock at all, or the graph could
    // choose it and then get E_UNEXPECTED from GetTime.
    if (!useDVBClock_) return com::E_NOINTERFACE;
    return com::GetInterface(static_cast<IReferenceClock*>(this), out);
  }
  if (iid == IID_IDVBSourceProperties) return com::GetInterface(static_cast<IDVBSourceProperties*>(this), out);
  if (iid == IID_ISpecifyPropertyPages) {
    std::lock_guard lock(lock_);
    // One property page at a time: while one is attached, the filter does not offer a second, in
    // line with SetPropertyPage.
    if (page_) return com::E_NOINTERFACE;
    return com::GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
  }
  if (iid == IID_IAMFilterMiscFlags) return com::GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
  if (iid == IID_IPersistStream) return com::GetInterface(static_cast<IPersistStream*>(this), out);
  if (iid == IID_IDVBSourceSet) return com::GetInterface(static_cast<IDVBSourceSet*>(this), out);
  return TBCSource::NonDelegatingQueryInterface(iid, out);
}

void TBCPushSource::SetSettingsPath(std::string path) {
  std::lock_guard lock(lock_);
  settingsPath_ = std::move(path);
}

// Returns a copy under settingsLock_ alone. The pin threads call this for each buffer, and Stop
// holds the filter lock during the whole shutdown, so they should not depend on that lock here.
TDVBSourceSettings TBCPushSource::Settings() {
  std::lock_guard lock(settingsLock_);
  return settings_;
}

// Hands the values to the demultiplexer and the clock before publishing them to the pin threads.
// Without an open settings file or a demultiplexer it does nothing. Its callers hold the filter
// lock.
void TBCPushSource::LoadSettings() {
  if (!ini_.IsOpen() || !demuxer_) return;
  const TDVBSourceSettings s = ini_.Load();
  demuxer_->ApplySettings(s);
  if (clock_) clock_->SetWindowLength(s.PCRWindow);
  std::lock_guard lock(settingsLock_);
  settings_ = s;
}

HRESULT TBCPushSource::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
  std::lock_guard lock(lock_);
  HRESULT hr = TBCSource::JoinFilterGraph(graph, name);
  if (com::FAILED(hr)) return hr;
  // A null graph means the filter is being removed.
  if (!graph) {
    if (ini_.IsOpen()) ini_.Save();  // a failed write loses only this session's changes
    // The page has no sheet window here: closing it means disconnecting it.
    if (page_) {
      com::ComPtr<IPropertyPage> page;
      if (com::SUCCEEDED(page_->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(page.Put()))))
        page->SetObjects(0, nullptr);
    }
    return hr;
  }
  try {
    // The file is opened on the first join only; a filter that moves to another graph keeps the
    // open one with its values.
    if (!ini_.IsOpen()) {
      if (settingsPath_.empty())
        ini_.OpenDefault();
      else
        ini_.Open(settingsPath_);
    }
    useDVBClock_ = ini_.UseDVBClock();
    // An existing clock is kept when the filter joins again. If a new one cannot be made, the
    // filter carries on without a clock of its own and the join does not fail.
    if (useDVBClock_ && !clock_) {
      HRESULT made = com::S_OK;
      clock_ = TPCRRefClock::Create("DVB Clock", nullptr, &made);
      useDVBClock_ = bool(clock_);
      if (clock_) hr = com::S_OK;
    } else if (!useDVBClock_) {
      clock_.Reset();
    }
    LoadSettings();
  } catch (const std::exception&) {
    return com::E_UNEXPECTED;
  }
  return hr;
}

// Bit i stands for pin i, so Video and Audio connected give 1 | 2 = 3. GetStatistics masks this
// value directly with its connection flags, so the pin numbers and those flags must stay in step.
uint32_t TBCPushSource::ConnectedPins() {
  uint32_t bits = 0;
  for (int32_t i = 0; i < 3; ++i)
    if (pins_[size_t(i)] && pins_[size_t(i)]->IsConnected()) bits |= 1u << i;
  return bits;
}

// Checks neither state nor lock; the overload that takes a pointer does that for outside callers.
// Running out of memory is turned into a result code so that no exception crosses the interface.
HRESULT TBCPushSource::SetMediaType(const AM_MEDIA_TYPE& mt, int32_t position) {
  const int32_t pin = PinOfPosition(position);
  if (pin < 0) return com::E_INVALIDARG;
  try {
    return pins_[size_t(pin)]->GiveMediaType(mt);
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

// Walks downstream from the Video pin along the first connected output of each filter. The first
// filter without a connected output is taken as the renderer. The result is empty if Video is not
// connected or 32 hops were not enough, which also ends a circular walk.
com::ComPtr<IBaseFilter> TBCPushSource::FindRenderer() {
  com::ComPtr<IPin> in = ConnectedPin(pins_[pinVideo].get());
  for (int hops = 0; in && hops < 32; ++hops) {
    com::ComPtr<IBaseFilter> filter = FilterOf(in.Get());
    if (!filter) return {};
    CLSID clsid{};
    filter->GetClassID(&clsid);
    // An overlay mixer ends the search even if it has a connected output of its own, because it is
    // treated as the renderer.
    if (clsid == CLSID_OverlayMixer || clsid == CLSID_OverlayMixer2) return filter;
    com::ComPtr<IPin> next;
    for (auto& pin : PinsOf(filter.Get(), PINDIR_OUTPUT))
      if ((next = ConnectedPin(pin.Get()))) break;
    if (!next) return filter;
    in = next;
  }
  return {};
}

bool TBCPushSource::RendererReady() {
  if (State() != State_Paused) return false;
  com::ComPtr<IBaseFilter> renderer;
  {
    // Only the pointer is copied under the lock. GetState calls into a foreign filter, which
    // should not happen with rendererLock_ held.
    std::lock_guard lock(rendererLock_);
    renderer = renderer_;
  }
  FILTER_STATE state{};
  // With a timeout of 0 the call does not wait. A renderer that is still completing its pause
  // answers with a different success code, so only S_OK counts as ready.
  return renderer && renderer->GetState(0, &state) == com::S_OK;
}

void TBCPushSource::FeedClock(int64_t pcr) {
  if (useDVBClock_ && clock_) clock_->AddPCR(pcr);
}

HRESULT TBCPushSource::Pause() {
  std::unique_lock lock(lock_);
  // Settings changed since the last load are applied before the demultiplexer starts, so the
  // coming run uses them from its first buffer.
  if (ini_.Changed()) LoadSettings();
  if (demuxer_) {
    // The renderer is looked up at the first pause that needs it and then remembered. FindRenderer
    // runs before rendererLock_ is taken, so the calls into the graph do not happen under that
    // lock.
    if (demuxer_->Selection().SyncToRenderer && !renderer_) {
      com::ComPtr<IBaseFilter> found = FindRenderer();
      std::lock_guard renderer(rendererLock_);
      renderer_ = found;
    }
    demuxer_->Pause();
  }
  return TBCSource::Pause();
}

HRESULT TBCPushSource::Run(REFERENCE_TIME start) {
  std::lock_guard lock(lock_);
  // The base goes first because it takes in the start time, on which the stream time depends,
  // before the demultiplexer begins to run.
  const HRESULT hr = TBCSource::Run(start);
  if (demuxer_) demuxer_->Run();
  return hr;
}

HRESULT TBCPushSource::Stop() {
  std::lock_guard lock(lock_);
  // The demultiplexer first: it wakes the pin threads waiting for buffers.
  if (demuxer_ && !Stopped()) demuxer_->Stop();
  const HRESULT hr = TBCSource::Stop();
  // The pins and the offset are reset after the base has stopped the streaming. A pin still
  // delivering could otherwise fix a new offset from old data, and the next run would inherit it.
  for (auto& pin : pins_) pin->ResetAfterStop();
  {
    std::lock_guard offset(offsetLock_);
    streamOffset_ = kNoTime;
  }
  if (ini_.Changed()) LoadSettings();
  return hr;
}

HRESULT TBCPushSource::GetState(uint32_t msTimeout, FILTER_STATE* state) {
  const HRESULT hr = TBCSource::GetState(msTimeout, state);
  // Tells the graph that no data can be expected while paused, as is usual for a live source.
  // Otherwise the graph would wait for the renderers to receive a first sample.
  if (hr == com::S_OK && state && *state == State_Paused) return com::VFW_S_CANT_CUE;
  return hr;
}

int64_t TBCPushSource::StreamOffset() {
  std::lock_guard lock(offsetLock_);
  return streamOffset_;
}

// The first caller wins and later ones get the stored value back. Example: Video sets 95000000 and
// Audio comes a moment later with 95200000; both then use 95000000, which keeps sound and picture
// aligned.
int64_t TBCPushSource::SetStreamOffsetOnce(int64_t offset) {
  std::lock_guard lock(offsetLock_);
  if (streamOffset_ == kNoTime) streamOffset_ = offset;
  return streamOffset_;
}

// IReferenceClock: the DVB clock, when there is one.
HRESULT TBCPushSource::GetTime(REFERENCE_TIME* time) { return clock_ ? clock_->GetTime(time) : com::E_UNEXPECTED; }
HRESULT TBCPushSource::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, uintptr_t* cookie) {
  return clock_ ? clock_->AdviseTime(base, stream, event, cookie) : com::E_UNEXPECTED;
}
HRESULT TBCPushSource::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                      uintptr_t* cookie) {
  return clock_ ? clock_->AdvisePeriodic(start, period, semaphore, cookie) : com::E_UNEXPECTED;
}
HRESULT TBCPushSource::Unadvise(uintptr_t cookie) { return clock_ ? clock_->Unadvise(cookie) : com::E_UNEXPECTED; }

HRESULT TBCPushSource::GetPages(CAUUID* pages) {
  if (!pages) return com::E_POINTER;
  // The caller releases this array with CoTaskMemFree, so it has to come from the COM task
  // allocator.
  auto* ids = static_cast<GUID*>(com::CoTaskMemAlloc(sizeof(GUID)));
  if (!ids) return com::E_OUTOFMEMORY;
  ids[0] = CLSID_DVBSourcePropPage;
  *pages = {1, ids};
  return com::S_OK;
}

HRESULT TBCPushSource::GetSizeMax(uint64_t* size) {
  if (!size) return com::E_POINTER;
  *size = 0;
  return com::S_OK;
}

// IDVBSourceSet
HRESULT TBCPushSource::SetMediaType(const AM_MEDIA_TYPE* mt, int32_t position) {
  if (position < 0 || position > kMaxSourcePosition) return com::E_INVALIDARG;
  if (!mt) return com::E_POINTER;
  std::lock_guard lock(lock_);
  // A type can be set from outside only while stopped, when no pin thread is delivering in the old
  // format.
  if (!Stopped()) return com::E_FAIL;
  return SetMediaType(*mt, position);
}

HRESULT TBCPushSource::SetPids(TSourcePids* pids) {
  if (!pids) return com::E_POINTER;
  if (!demuxer_) return com::E_UNEXPECTED;
  std::lock_guard lock(lock_);
  if (!Stopped()) return com::E_FAIL;
  const HRESULT hr = demuxer_->SetPids(*pids);
  if (com::SUCCEEDED(hr)) {
    // The new size goes to the pins, but an allocator takes it up in DecideAllocator, that is,
    // when the pin is next connected.
    const uint32_t size = demuxer_->Selection().BufferSize;
    for (auto& pin : pins_) pin->SetSampleBufferSize(size);
  }
  // The low 16 bits stay as the caller or the demultiplexer left them and the high half carries
  // the version. If the version were 2, Flags 0x00050003 would become 0x00020003. This happens
  // even when the pids were refused, but not after the early returns above.
  pids->Flags = (pids->Flags & 0xFFFF) | kDVBSourceVersion << 16;
  return hr;
}

HRESULT TBCPushSource::AddData(const uint8_t* data, uint32_t length) {
  return demuxer_ ? demuxer_->AddData(data, length) : com::E_UNEXPECTED;
}

// Waits for the demultiplexer to recognise the formats and then adapts the connections. The result
// of the wait is what the caller gets, unless rebuilding a chain fails with E_UNEXPECTED.
HRESULT TBCPushSource::WaitForFormats(uint32_t* flags, uint32_t timeoutMs) {
  if (!flags) return com::E_POINTER;
  if (!demuxer_) return com::E_UNEXPECTED;
  if (!Stopped()) return com::E_FAIL;
  if ((*flags & (wfVideo | wfAudio)) == 0) return com::S_OK;
  // The wait runs before the filter lock is taken. GiveMediaType needs that lock, so holding it
  // here would shut out a type set during the wait.
  const HRESULT result = demuxer_->WaitForFormats(flags, timeoutMs);
  const TTSDemuxer::TSelection selection = demuxer_->Selection();
  std::lock_guard lock(lock_);
  // The pin is reconnected if video was asked for, the caller did not ask to keep the pin, and the
  // kind is unchanged. An S_FALSE from Reconnect, a type refused downstream, is not treated as an
  // error.
  if ((*flags & wfVideo) && !(*flags & wfKeepVideoPin) && !selection.VideoKindChanged)
    if (pins_[pinVideo]->Reconnect() == com::E_UNEXPECTED) return com::E_UNEXPECTED;
  // This must come before the audio reconnect, so that the pins negotiate only among subtypes of
  // the AAC framing in use. If the current subtype is in neither group, the offer stays as it was.
  if (selection.AudioKind == kindAac && !pins_[pinAudio]->NarrowTo(AacLatmGroup()))
    pins_[pinAudio]->NarrowTo(AacAdtsGroup());
  if ((*flags & wfAudio) && !(*flags & wfKeepAudioPin) && !selection.AudioKindChanged)
    if (pins_[pinAudio]->Reconnect() == com::E_UNEXPECTED) return com::E_UNEXPECTED;
  return result;
}

HRESULT TBCPushSource::GetMediaType(MediaType* out, int32_t position) {
  const int32_t pin = PinOfPosition(position);
  if (pin < 0) {
    if (out) *out = MediaType();
    return com::E_INVALIDARG;
  }
  if (!out) return com::E_POINTER;
  *out = types_[size_t(pin)].Get();
  if (!demuxer_) return com::E_UNEXPECTED;
  // The type has been copied out by now, whatever this result says; the result tells whether the
  // format is known.
  return demuxer_->FormatKnown(pin);
}

HRESULT TBCPushSource::GetStatistics(TSourceStats* stats) {
  if (!stats) return com::E_POINTER;
  if (!demuxer_) return com::E_UNEXPECTED;
  demuxer_->GetStatistics(*stats);
  stats->State = uint32_t(State());
  const uint32_t connected = ConnectedPins();
  stats->Flags |= connected & (ssVideoConnected | ssAudioConnected);
  if (pins_[pinVideo]->Reconnected()) stats->Flags |= ssVideoReconnected;
  if (pins_[pinAudio]->Reconnected()) stats->Flags |= ssAudioReconnected;
  // A pin that is not connected reports kNoTime, so a time from an earlier connection does not
  // show up here.
  stats->VideoSampleTime = connected & 1 ? pins_[pinVideo]->LastSampleStart() : kNoTime;
  stats->AudioSampleTime = connected & 2 ? pins_[pinAudio]->LastSampleStart() : kNoTime;
  // File input never feeds the clock: its stored sum would describe an earlier live run.
  stats->ClockCorrection =
      clock_ && useDVBClock_ && !demuxer_->Selection().FileMode ? clock_->Correction() : kNoClockCorrection;
  return com::S_OK;
}

HRESULT TBCPushSource::SetSampleCallbacks(TSampleCallback video, TSampleCallback audio) {
  if (!demuxer_) return com::E_UNEXPECTED;
  demuxer_->SetCallbacks(video, audio);
  return com::S_OK;
}

HRESULT TBCPushSource::SetFileMode(bool on) {
  if (!demuxer_) return com::E_UNEXPECTED;
  std::lock_guard lock(lock_);
  if (!Stopped()) return com::E_FAIL;
  demuxer_->SetFileMode(on);
  return com::S_OK;
}

HRESULT TBCPushSource::ReconnectPin(int32_t position) {
  const int32_t pin = PinOfPosition(position);
  if (pin < 0) return com::E_INVALIDARG;
  std::lock_guard lock(lock_);
  if (!Stopped()) return com::E_FAIL;
  return pins_[size_t(pin)]->Reconnect();
}

HRESULT TBCPushSource::EnableStreams(uint32_t flags) {
  if (!demuxer_) return com::E_UNEXPECTED;
  demuxer_->EnableStreams(flags);
  return com::S_OK;
}

HRESULT TBCPushSource::GetBitrates(uint32_t* video, uint32_t* audio) {
  if (!demuxer_) return com::E_UNEXPECTED;
  demuxer_->GetBitrates(video, audio);
  return com::S_OK;
}

// The output is set to kNoTime before anything can fail, so a caller that overlooks the result
// sees no stale time. Kinds not handled here are answered by the demultiplexer.
HRESULT TBCPushSource::GetTime(int32_t kind, int64_t* time) {
  if (!time) return com::E_POINTER;
  *time = kNoTime;
  // Relies on stAudioPts being the lowest kind and stStreamOffset the highest; a kind added
  // outside these bounds would be rejected.
  if (kind < stAudioPts || kind > stStreamOffset) return com::E_INVALIDARG;
  switch (kind) {
    case stStreamTime: {
      std::lock_guard lock(lock_);
      REFERENCE_TIME t = 0;
      const HRESULT hr = StreamTime(t);
      if (com::SUCCEEDED(hr)) *time = t;
      return hr;
    }
    case stReferenceTime: {
      // The local reference keeps the clock alive during the call, even if the graph switches to
      // another clock meanwhile.
      com::ComPtr<IReferenceClock> clock = Clock();
      if (!clock) return com::VFW_E_NO_CLOCK;
      REFERENCE_TIME t = 0;
      const HRESULT hr = clock->GetTime(&t);
      if (com::SUCCEEDED(hr)) *time = t;
      return hr;
    }
    case stRunStart: {
      std::lock_guard lock(lock_);
      if (State() != State_Running) return com::VFW_E_NO_CLOCK;
      *time = StartTime();
      return com::S_OK;
    }
    case stStreamOffset:
      *time = StreamOffset();
      return *time == kNoTime ? com::VFW_E_NO_CLOCK : com::S_OK;
    default:
      return demuxer_ ? demuxer_->GetTime(kind, time) : com::E_UNEXPECTED;
  }
}

HRESULT TBCPushSource::SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask, uint32_t) {
  return demuxer_ ? demuxer_->SetNotifyWindow(window, message, mask) : com::E_UNEXPECTED;
}

// Throws away what is queued and starts afresh without leaving the paused state for good. Stop and
// Pause take the filter lock again on this thread, so that lock must be recursive.
HRESULT TBCPushSource::Restart() {
  std::lock_guard lock(lock_);
  if (State() != State_Paused) return com::E_FAIL;
  // The flush begins before Stop so that downstream filters drop their samples and let go of a
  // delivery in progress; otherwise stopping could wait on a pin thread blocked there. It ends
  // after Stop, when no old sample can follow, and before Pause sends new ones.
  for (auto& pin : pins_) pin->DeliverBeginFlush();
  Stop();
  for (auto& pin : pins_) pin->DeliverEndFlush();
  return Pause();
}

// IDVBSourceProperties
HRESULT TBCPushSource::SetPropertyPage(com::IUnknown* page) {
  std::lock_guard lock(lock_);
  // A second page is refused while one is attached. Null is always accepted and detaches the
  // current page.
  if (page && page_) return com::E_INVALIDARG;
  page_ = page;
  return com::S_OK;
}

// The property calls below read and write the settings file object, not the settings in use. A
// changed value reaches the pins and the demultiplexer when the next Pause or Stop finds Changed()
// set and reloads.
HRESULT TBCPushSource::SettingsCall(const std::function<HRESULT(TDVBSourceIni&)>& call) {
  std::lock_guard lock(lock_);
  return call(ini_);
}

HRESULT TBCPushSource::GetMaxBufferMS(int32_t* tv, int32_t* file) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.GetMaxBufferMS(tv, file); });
}
HRESULT TBCPushSource::SetMaxBufferMS(int32_t tv, int32_t file) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.SetMaxBufferMS(tv, file); });
}
HRESULT TBCPushSource::GetLatency(int32_t* ms) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.GetLatency(ms); });
}
HRESULT TBCPushSource::SetLatency(int32_t ms) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.SetLatency(ms); });
}
HRESULT TBCPushSource::GetCheckTimeStamps(int32_t* on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.GetCheckTimeStamps(on); });
}
HRESULT TBCPushSource::SetCheckTimeStamps(int32_t on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.SetCheckTimeStamps(on); });
}
HRESULT TBCPushSource::GetUseDVBClock(int32_t* on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.GetUseDVBClock(on); });
}
// The switch between clocks is read in JoinFilterGraph, so a new value takes effect when the
// filter next joins a graph.
HRESULT TBCPushSource::SetUseDVBClock(int32_t on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.SetUseDVBClock(on); });
}
HRESULT TBCPushSource::GetH264Aspect(int32_t* on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.GetH264Aspect(on); });
}
HRESULT TBCPushSource::SetH264Aspect(int32_t on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.SetH264Aspect(on); });
}
HRESULT TBCPushSource::GetMPEG2InDepth(int32_t* on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.GetMPEG2InDepth(on); });
}
HRESULT TBCPushSource::SetMPEG2InDepth(int32_t on) {
  return SettingsCall([&](TDVBSourceIni& ini) { return ini.SetMPEG2InDepth(on); });
}

// Repeated calls are harmless, since the once_flag lets the body run a single time even with
// several threads.
void RegisterDVBSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClasses();
    com::RegisterClassObject(CLSID_DVBSource, [](com::IUnknown* outer, const com::IID& iid, void** out) -> HRESULT {
      if (outer) return com::CLASS_E_NOAGGREGATION;
      HRESULT made = com::S_OK;
      auto filter = TBCPushSource::Create(&made);
      if (com::FAILED(made)) return made;
      // QueryInterface takes a reference for the caller. The local one ends here, so a filter
      // without the requested interface is destroyed at once.
      return filter->QueryInterface(iid, out);
    }).Keep();
    com::RegisterClassObject(CLSID_DVBSourcePropPage, [](com::IUnknown* outer, const com::IID& iid, void** out) -> HRESULT {
      if (outer) return com::CLASS_E_NOAGGREGATION;
      return com::Make<TfrmPropPage>()->QueryInterface(iid, out);
    }).Keep();
    TRegFilter reg;
    reg.Clsid = CLSID_DVBSource;
    reg.Name = "DVB Source";
    // With this merit the graph builder does not pick the filter by itself; an application has to
    // add it explicitly.
    reg.Merit = MERIT_DO_NOT_USE;
    for (int32_t pin = 0; pin < 3; ++pin) {
      TRegFilterPin p;
      p.Direction = PINDIR_OUTPUT;
      // The registered types come from the same tables as the pins' initial offer, so the two
      // cannot drift apart.
      for (const TPinTypeEntry& e : PinTypeList(pin)) p.Types.push_back({PinMajorType(pin), e.Subtype});
      reg.Pins.push_back(std::move(p));
    }
    RegisterFilter(std::move(reg)).Keep();
  });
}

}  // namespace streamengine
