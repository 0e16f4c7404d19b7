// The base filter: state, clock, graph membership and pins.
#include "platform/dshow/BaseFilter.h"

#include <vector>

#include "platform/com/Enumerator.h"
#include "platform/dshow/BasePin.h"

namespace dshow {

// Drives a filter's connected pins through stopped, paused and running, and answers questions
// about its clock, graph, name and pins. Pause activates the pins when leaving the stopped state,
// Run goes through Pause first if needed, and Stop deactivates them. lock_ guards state changes,
// graph and name, and is recursive because Run calls Pause with it held. clock_ and start_ sit
// under clockLock_, which may be taken inside lock_ but not the other way round. StreamTime and
// NotifyEvent do without lock_, so streaming threads can call them during a state change.
TBCBaseFilter::TBCBaseFilter(std::string objectName, const CLSID& clsid)
    : objectName_(std::move(objectName)), clsid_(clsid) {}

HRESULT TBCBaseFilter::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
    return com::GetInterface(static_cast<IBaseFilter*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT TBCBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  *clsid = clsid_;
  return com::S_OK;
}

HRESULT TBCBaseFilter::Stop() {
  std::lock_guard lock(lock_);
  HRESULT result = com::S_OK;
  if (state_ != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      TBCBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Inactive();
        // Keeps the first failure but goes on, so that one failing pin does not leave the others
        // active. The filter ends up stopped either way.
        if (com::FAILED(hr) && com::SUCCEEDED(result)) result = hr;
      }
    }
  }
  state_ = State_Stopped;
  return result;
}

HRESULT TBCBaseFilter::Pause() {
  std::lock_guard lock(lock_);
  // Only a stopped filter activates its pins. Coming from running, the state alone changes and the
  // pins get no call.
  if (state_ == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      TBCBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Active();
        if (com::FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Paused;
  return com::S_OK;
}

HRESULT TBCBaseFilter::Run(REFERENCE_TIME start) {
  std::lock_guard lock(lock_);
  {
    std::lock_guard clock(clockLock_);
    // Stored before the pins are called, so that a pin asking for StartTime or StreamTime in its
    // Active or Run hook gets the new value.
    start_ = start;
  }
  if (state_ == State_Stopped) {
    const HRESULT hr = Pause();
    if (com::FAILED(hr)) return hr;
  }
  if (state_ != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      TBCBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Run(start);
        if (com::FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Running;
  return com::S_OK;
}

HRESULT TBCBaseFilter::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return com::E_POINTER;
  *state = State();
  return com::S_OK;
}

HRESULT TBCBaseFilter::SetSyncSource(IReferenceClock* clock) {
  com::ComPtr<IReferenceClock> old;  // released outside the lock
  std::lock_guard lock(clockLock_);
  old = std::exchange(clock_, com::ComPtr<IReferenceClock>(clock));
  return com::S_OK;
}

HRESULT TBCBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return com::E_POINTER;
  std::lock_guard lock(clockLock_);
  clock_.CopyTo(clock);
  return com::S_OK;
}

com::ComPtr<IReferenceClock> TBCBaseFilter::Clock() {
  std::lock_guard lock(clockLock_);
  return clock_;
}

HRESULT TBCBaseFilter::EnumPins(IEnumPins** out) {
  if (!out) return com::E_POINTER;
  // The enumerator walks this snapshot, so it needs no filter lock later and does not show pins
  // added afterwards.
  std::vector<com::ComPtr<IPin>> pins;
  {
    std::lock_guard lock(lock_);
    for (int i = 0; i < GetPinCount(); ++i)
      if (TBCBasePin* pin = GetPin(i)) pins.emplace_back(pin);
  }
  using TEnum = com::TInterfaceEnum<IEnumPins, IPin, IID_IEnumPins>;
  return com::Make<TEnum>(std::move(pins))->QueryInterface(IID_IEnumPins, reinterpret_cast<void**>(out));
}

HRESULT TBCBaseFilter::FindPin(const char16_t* id, IPin** out) {
  if (!id || !out) return com::E_POINTER;
  *out = nullptr;
  std::lock_guard lock(lock_);
  for (int i = 0; i < GetPinCount(); ++i) {
    TBCBasePin* pin = GetPin(i);
    if (pin && pin->Name() == id) {
      *out = pin;
      // Counts on the filter, since a pin has no count of its own. The caller releases it.
      pin->AddRef();
      return com::S_OK;
    }
  }
  return com::VFW_E_NOT_FOUND;
}

HRESULT TBCBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return com::E_POINTER;
  std::lock_guard lock(lock_);
  CopyName(info->achName, name_.c_str());
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return com::S_OK;
}

HRESULT TBCBaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
  std::lock_guard lock(lock_);
  graph_ = graph;
  // Cleared first, so that a null graph, or one without an event sink, leaves NotifyEvent
  // answering E_NOTIMPL. A graph has to join with null before it goes away, as both pointers to it
  // are plain.
  sink_.store(nullptr);
  if (graph) {
    // Kept without a reference: the graph holds the filter, not the other way.
    IMediaEventSink* sink = nullptr;
    if (com::SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      sink_.store(sink);
      sink->Release();
    }
  }
  name_ = name ? std::u16string(name) : std::u16string();
  return com::S_OK;
}

HRESULT TBCBaseFilter::QueryVendorInfo(char16_t** info) {
  if (info) *info = nullptr;
  return com::E_NOTIMPL;
}

HRESULT TBCBaseFilter::StreamTime(REFERENCE_TIME& time) {
  com::ComPtr<IReferenceClock> clock;
  REFERENCE_TIME start;
  {
    // Clock and start are read together, and the clock is asked only after the lock is dropped, so
    // a slow GetTime holds up nobody. With the clock at 50,000,000 and a start of 30,000,000 the
    // result is 20,000,000, or 2 s; ahead of the start it is negative.
    std::lock_guard lock(clockLock_);
    clock = clock_;
    start = start_;
  }
  if (!clock) return com::VFW_E_NO_CLOCK;
  const HRESULT hr = clock->GetTime(&time);
  if (com::FAILED(hr)) return hr;
  time -= start;
  return com::S_OK;
}

HRESULT TBCBaseFilter::NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
  IMediaEventSink* sink = sink_.load();
  if (!sink) return com::E_NOTIMPL;
  if (code == EC_COMPLETE) param2 = reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

FILTER_STATE TBCBaseFilter::State() { return state_.load(); }

IFilterGraph* TBCBaseFilter::FilterGraph() {
  std::lock_guard lock(lock_);
  return graph_;
}

std::u16string TBCBaseFilter::Name() {
  std::lock_guard lock(lock_);
  return name_;
}

REFERENCE_TIME TBCBaseFilter::StartTime() {
  std::lock_guard lock(clockLock_);
  return start_;
}

}  // namespace dshow
