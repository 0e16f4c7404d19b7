// The base renderer: samples presented at their time on the reference clock.
#include "platform/dshow/Renderer.h"

#include "platform/rtl/Clock.h"

namespace dshow {

TBCRendererInputPin::TBCRendererInputPin(TBCBaseRenderer* renderer, std::recursive_mutex* lock,
                                         const char16_t* name)
    : TBCBaseInputPin("Renderer input pin", renderer, lock, name), renderer_(renderer) {}

HRESULT TBCRendererInputPin::CheckMediaType(const MediaType& mt) { return renderer_->CheckMediaType(mt); }

// The base pin must accept the type first; if it fails, the renderer's hook never sees the type.
HRESULT TBCRendererInputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = TBCBaseInputPin::SetMediaType(mt);
  return com::FAILED(hr) ? hr : renderer_->SetMediaType(mt);
}

HRESULT TBCRendererInputPin::CompleteConnect(IPin* receive) { return renderer_->CompleteConnect(receive); }

HRESULT TBCRendererInputPin::BreakConnect() {
  renderer_->BreakConnect();
  return TBCBaseInputPin::BreakConnect();
}

// Any base result other than S_OK, S_FALSE included, goes straight back upstream and the sample
// does not reach the renderer.
HRESULT TBCRendererInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = TBCBaseInputPin::Receive(sample);
  if (hr != com::S_OK) return hr;
  return renderer_->Receive(sample);
}

HRESULT TBCRendererInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != com::S_OK) return hr;
  return renderer_->EndOfStream();
}

HRESULT TBCRendererInputPin::BeginFlush() {
  TBCBaseInputPin::BeginFlush();
  return renderer_->BeginFlush();
}

HRESULT TBCRendererInputPin::EndFlush() {
  renderer_->EndFlush();
  return TBCBaseInputPin::EndFlush();
}

TBCBaseRenderer::TBCBaseRenderer(std::string objectName, const CLSID& clsid, const char16_t* pinName)
    : TBCBaseFilter(std::move(objectName), clsid), pin_(std::make_unique<TBCRendererInputPin>(this, &lock_, pinName)) {}

TBCBaseRenderer::~TBCBaseRenderer() = default;

HRESULT TBCBaseRenderer::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IAMFilterMiscFlags) return com::GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
  return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
}

TBCBasePin* TBCBaseRenderer::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

HRESULT TBCBaseRenderer::Stop() {
  std::lock_guard filter(lock_);
  // The state changes first: a sample arriving between the wake-up and the
  // state change would otherwise wait for a paused state that never ends.
  const HRESULT hr = TBCBaseFilter::Stop();
  {
    std::lock_guard lock(renderLock_);
    // WaitForRenderTime compares this count with the one it took on entry, so a sample that
    // entered at 4 and wakes at 5 is dropped even if the filter has been paused or run again by
    // then.
    ++generation_;
    ready_ = endOfStream_ = completeSent_ = false;
  }
  // Both wake-ups are needed: a scheduled sample waits on renderEvent_, while a sample held in
  // pause and a GetState caller wait on changed_.
  renderEvent_.SetEvent();
  changed_.notify_all();
  return hr;
}

HRESULT TBCBaseRenderer::Pause() {
  std::lock_guard filter(lock_);
  // Read before the base call changes it. Only a pause from stopped starts a new stream; a pause
  // from running keeps ready_, endOfStream_ and completeSent_, so a resumed stream does not report
  // its end twice.
  const FILTER_STATE was = State();
  const HRESULT hr = TBCBaseFilter::Pause();
  if (com::FAILED(hr)) return hr;
  {
    std::lock_guard lock(renderLock_);
    ++pauses_;
    if (was == State_Stopped) {
      ready_ = endOfStream_ = completeSent_ = flushing_ = false;
      // Without a connection there is nothing to wait for.
      if (!pin_->IsConnected()) ready_ = true;
    }
  }
  // A sample waiting for its time goes back to waiting for the run.
  renderEvent_.SetEvent();
  changed_.notify_all();
  return hr;
}

HRESULT TBCBaseRenderer::Run(REFERENCE_TIME start) {
  std::lock_guard filter(lock_);
  const HRESULT hr = TBCBaseFilter::Run(start);
  if (com::FAILED(hr)) return hr;
  {
    std::lock_guard lock(renderLock_);
    // An end of stream that came during the pause is announced here. If a sample is still held,
    // Receive announces it after rendering that sample.
    if (endOfStream_ && !holding_) SendComplete();
  }
  changed_.notify_all();
  return hr;
}

HRESULT TBCBaseRenderer::GetState(uint32_t msTimeout, FILTER_STATE* state) {
  if (!state) return com::E_POINTER;
  *state = State();
  if (*state != State_Paused) return com::S_OK;
  std::unique_lock lock(renderLock_);
  const bool ready = rtl::Clock().WaitFor(lock, changed_, msTimeout, [this] { return ready_ || State() != State_Paused; });
  return ready ? com::S_OK : com::VFW_S_STATE_INTERMEDIATE;
}

HRESULT TBCBaseRenderer::Receive(IMediaSample* sample) {
  std::unique_lock lock(renderLock_);
  if (State() == State_Stopped) return com::VFW_E_WRONG_STATE;
  if (flushing_) return com::S_FALSE;
  // Only the first sample since ready_ was cleared gets here. The hook runs with renderLock_ held,
  // so it must not call EndOfStream, EndFlush or anything else that takes that lock.
  if (!ready_) {
    ready_ = true;
    OnReceiveFirstSample(sample);
  }
  // While this is set, Run and EndOfStream leave EC_COMPLETE to this method, so it cannot overtake
  // the waiting sample.
  holding_ = true;
  changed_.notify_all();
  const TWait result = WaitForRenderTime(lock, sample);
  holding_ = false;
  if (result != TWait::Render) return State() == State_Stopped ? com::VFW_E_WRONG_STATE : com::S_FALSE;
  // Rendering may take long; without the lock, Stop, Pause and a flush can go on meanwhile.
  lock.unlock();
  const HRESULT hr = DoRenderSample(sample);
  lock.lock();
  // Covers an end of stream that arrived while this sample was held or rendered.
  if (endOfStream_ && State() == State_Running) SendComplete();
  return hr;
}

TBCBaseRenderer::TWait TBCBaseRenderer::WaitForRenderTime(std::unique_lock<std::mutex>& lock, IMediaSample* sample) {
  const uint64_t generation = generation_;
  for (;;) {
    // Paused: hold the sample until running (or stopped, or flushed).
    changed_.wait(lock, [&] { return generation_ != generation || State() != State_Paused; });
    if (generation_ != generation || State() == State_Stopped) return TWait::Abort;

    REFERENCE_TIME start = 0, stop = 0;
    com::ComPtr<IReferenceClock> clock = Clock();
    if (!clock || com::FAILED(sample->GetTime(&start, &stop))) return TWait::Render;  // no time: at once
    uintptr_t cookie = 0;
    // With StartTime() 50,000,000, a sample start of 400,000 and RenderAhead() 100,000, the advise
    // is due at 50,300,000. If the clock refuses it, the sample is rendered at once.
    if (com::FAILED(clock->AdviseTime(StartTime(), start - RenderAhead(), &renderEvent_, &cookie))) return TWait::Render;
    // Taken under the lock before waiting, so that a pause followed quickly by a run still shows:
    // the count has moved from 2 to 3, and the loop advises again with the new StartTime().
    const uint64_t pauses = pauses_;
    // Stop, Pause and BeginFlush need renderLock_ before they set the event, so holding it here
    // would keep them from waking this thread.
    lock.unlock();
    renderEvent_.WaitFor(rtl::INFINITE_WAIT);
    // After a wake by stop, pause or flush the advise may still be pending; withdrawn, it cannot
    // set renderEvent_ later.
    clock->Unadvise(cookie);
    lock.lock();
    if (generation_ != generation || State() == State_Stopped) return TWait::Abort;
    // Woken by the advise itself: its time has come. After a pause, wait again.
    if (pauses_ == pauses && State() == State_Running) return TWait::Render;
  }
}

HRESULT TBCBaseRenderer::EndOfStream() {
  OnEndOfStream();
  std::lock_guard lock(renderLock_);
  if (flushing_) return com::S_OK;
  endOfStream_ = true;
  // A stream that ends without a sample also completes the pause; otherwise GetState would stay
  // intermediate.
  ready_ = true;
  if (State() == State_Running && !holding_) SendComplete();
  changed_.notify_all();
  return com::S_OK;
}

HRESULT TBCBaseRenderer::BeginFlush() {
  OnBeginFlush();
  {
    std::lock_guard lock(renderLock_);
    flushing_ = true;
    ++generation_;
    endOfStream_ = completeSent_ = false;
  }
  renderEvent_.SetEvent();
  changed_.notify_all();
  return com::S_OK;
}

HRESULT TBCBaseRenderer::EndFlush() {
  std::lock_guard lock(renderLock_);
  flushing_ = false;
  // Paused again without a sample: not ready until the next one.
  if (State() == State_Paused) ready_ = false;
  return com::S_OK;
}

// Run, Receive and EndOfStream can each get here for the same end of stream; completeSent_ lets
// one event through until a stop, a flush or a pause from stopped clears it.
void TBCBaseRenderer::SendComplete() {
  if (completeSent_) return;
  completeSent_ = true;
  NotifyEvent(EC_COMPLETE, com::S_OK, 0);
}

}  // namespace dshow
