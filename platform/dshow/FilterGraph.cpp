// The filter graph manager: filters, clock, state changes and events.
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <functional>
#include <set>

#include "platform/com/Enumerator.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/RefClock.h"
#include "platform/rtl/Clock.h"

namespace dshow {

TFilterGraph::TFilterGraph() = default;

TFilterGraph::~TFilterGraph() {
  // The last release stops the graph before the filters go.
  Stop();
  // The list is taken out under the lock and worked on outside it. The local references keep each
  // filter alive until both loops are done.
  std::vector<TEntry> filters;
  {
    std::lock_guard lock(lock_);
    filters.swap(filters_);
  }
  // All pins are disconnected before the first filter leaves, so no filter is told to leave while
  // still joined to a neighbour.
  for (const TEntry& e : filters)
    for (const auto& pin : PinsOf(e.filter.Get())) pin->Disconnect();
  for (const TEntry& e : filters) {
    e.filter->SetSyncSource(nullptr);
    e.filter->JoinFilterGraph(nullptr, nullptr);
  }
}

// Each interface base has its own part of the object, so the cast must name the one that belongs
// to iid. The three graph interfaces share one pointer, and IPersist is answered through
// IMediaFilter, which derives from it.
HRESULT TFilterGraph::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2)
    return com::GetInterface(static_cast<IFilterGraph2*>(this), out);
  if (iid == IID_IMediaControl) return com::GetInterface(static_cast<IMediaControl*>(this), out);
  if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
    return com::GetInterface(static_cast<IMediaEventEx*>(this), out);
  if (iid == IID_IMediaEventSink) return com::GetInterface(static_cast<IMediaEventSink*>(this), out);
  if (iid == IID_IMediaFilter || iid == IID_IPersist) return com::GetInterface(static_cast<IMediaFilter*>(this), out);
  if (iid == IID_IMediaSeeking) return com::GetInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IMediaPosition) return com::GetInterface(static_cast<IMediaPosition*>(this), out);
  if (iid == IID_IBasicAudio) return com::GetInterface(static_cast<IBasicAudio*>(this), out);
  return TUnknown::NonDelegatingQueryInterface(iid, out);
}

// Compares by SameObject rather than by raw pointer, since one COM object may show different
// pointers for different interfaces. It takes lock_ again when called from AddFilter, which the
// recursive mutex allows.
bool TFilterGraph::Contains(IBaseFilter* filter) {
  std::lock_guard lock(lock_);
  return std::any_of(filters_.begin(), filters_.end(), [&](const TEntry& e) { return SameObject(e.filter.Get(), filter); });
}

// Returns the wanted name, or "Filter" when it is null or empty, if no filter has it. Otherwise it
// sets renamed and tries numbered endings: with "Filter" taken, the next candidate is "Filter
// 0001". An empty result means that all 9999 endings are taken. The caller holds lock_.
std::u16string TFilterGraph::UniqueName(const char16_t* wanted, bool& renamed) {
  const std::u16string base = wanted && *wanted ? std::u16string(wanted) : u"Filter";
  const auto taken = [&](const std::u16string& n) {
    return std::any_of(filters_.begin(), filters_.end(), [&](const TEntry& e) { return e.name == n; });
  };
  renamed = false;
  if (!taken(base)) return base;
  renamed = true;
  for (int i = 1; i < 10000; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, " %04d", i);
    std::u16string candidate = base;
    for (const char* c = text; *c; ++c) candidate += char16_t(*c);
    if (!taken(candidate)) return candidate;
  }
  return u"";
}

HRESULT TFilterGraph::AddFilter(IBaseFilter* filter, const char16_t* name) {
  if (!filter) return com::E_POINTER;
  std::lock_guard lock(lock_);
  if (Contains(filter)) return com::VFW_E_DUPLICATE_NAME;
  bool renamed = false;
  std::u16string unique = UniqueName(name, renamed);
  if (unique.empty()) return com::VFW_E_DUPLICATE_NAME;
  // Truncated to what FILTER_INFO holds, as the filter will report it.
  if (unique.size() >= MAX_FILTER_NAME) unique.resize(MAX_FILTER_NAME - 1);
  // The filter joins before it is listed, so one that refuses leaves the graph's list as it was.
  const HRESULT hr = filter->JoinFilterGraph(Self(), unique.c_str());
  if (com::FAILED(hr)) return hr;
  filters_.push_back({com::ComPtr<IBaseFilter>(filter), unique});
  // A filter added after the clock was set would otherwise run without it.
  if (clock_) filter->SetSyncSource(clock_.Get());
  return renamed ? com::VFW_S_DUPLICATE_NAME : com::S_OK;
}

HRESULT TFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return com::E_POINTER;
  std::lock_guard lock(lock_);
  const auto it = std::find_if(filters_.begin(), filters_.end(),
                               [&](const TEntry& e) { return SameObject(e.filter.Get(), filter); });
  if (it == filters_.end()) return com::VFW_E_NOT_FOUND;
  // This reference keeps the filter alive after erase drops the one in the list; the calls below
  // still need it.
  const com::ComPtr<IBaseFilter> gone = it->filter;
  if (state_ != State_Stopped) gone->Stop();
  for (const auto& pin : PinsOf(gone.Get())) {
    // The far end is looked up and disconnected first, because the pin can no longer name its
    // partner once it is disconnected itself.
    if (auto other = ConnectedPin(pin.Get())) other->Disconnect();
    pin->Disconnect();
  }
  filters_.erase(it);
  // A clock that came from this filter goes with it.
  if (clock_ && SameObject(clock_.Get(), gone.Get())) {
    // Clearing clockChosen_ as well lets the next pause from stopped pick a new clock. Until then
    // the remaining filters are told to use none, so they do not hold on to the clock of a filter
    // that has left.
    clock_.Reset();
    clockChosen_ = false;
    for (const TEntry& e : filters_) e.filter->SetSyncSource(nullptr);
  }
  gone->SetSyncSource(nullptr);
  gone->JoinFilterGraph(nullptr, nullptr);
  return com::S_OK;
}

HRESULT TFilterGraph::EnumFilters(IEnumFilters** out) {
  if (!out) return com::E_POINTER;
  // The enumerator works on this snapshot, so filters added or removed later do not disturb a
  // caller that is partway through it.
  std::vector<com::ComPtr<IBaseFilter>> list;
  {
    std::lock_guard lock(lock_);
    // The most recently added first, as the platform lists them.
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) list.push_back(it->filter);
  }
  using TEnum = com::TInterfaceEnum<IEnumFilters, IBaseFilter, IID_IEnumFilters>;
  return com::Make<TEnum>(std::move(list))->QueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(out));
}

// Matches the stored name exactly. A filter that AddFilter renamed is found under its numbered
// name, not under the one that was asked for.
HRESULT TFilterGraph::FindFilterByName(const char16_t* name, IBaseFilter** out) {
  if (!name || !out) return com::E_POINTER;
  *out = nullptr;
  std::lock_guard lock(lock_);
  for (const TEntry& e : filters_)
    if (e.name == name) {
      e.filter.CopyTo(out);
      return com::S_OK;
    }
  return com::VFW_E_NOT_FOUND;
}

// Walks depth first and lists a filter after everything downstream of it. For source, decoder and
// renderer connected in that order, visiting the source goes down to the renderer first, which
// gives renderer, decoder, source. Filters with no connections are still listed, through the loop
// over all.
std::vector<com::ComPtr<IBaseFilter>> TFilterGraph::FiltersDownstreamFirst() {
  std::vector<com::ComPtr<IBaseFilter>> all;
  {
    std::lock_guard lock(lock_);
    for (const TEntry& e : filters_) all.push_back(e.filter);
  }
  std::vector<com::ComPtr<IBaseFilter>> order;
  std::set<IBaseFilter*> seen;
  std::function<void(const com::ComPtr<IBaseFilter>&)> visit = [&](const com::ComPtr<IBaseFilter>& f) {
    // Marking a filter on entry, before going deeper, lists it once when several branches meet in
    // it and ends the recursion if the connections form a loop.
    if (!seen.insert(f.Get()).second) return;
    for (const auto& down : DownstreamFilters(f.Get())) {
      // Only filters of this graph, by identity.
      for (const auto& mine : all)
        if (SameObject(mine.Get(), down.Get())) visit(mine);
    }
    order.push_back(f);
  };
  for (const auto& f : all) visit(f);
  return order;
}

// Gives 0 when the graph has no clock.
REFERENCE_TIME TFilterGraph::ClockNow() {
  REFERENCE_TIME now = 0;
  if (clock_) clock_->GetTime(&now);
  return now;
}

// Does nothing once a choice stands, so a null clock set through SetSyncSource is not replaced
// here. Otherwise the first filter in downstream-first order that offers IReferenceClock wins,
// which puts a renderer's clock ahead of one from its source. The system clock is used when no
// filter has one.
HRESULT TFilterGraph::ChooseDefaultClock() {
  if (clockChosen_) return com::S_OK;
  com::ComPtr<IReferenceClock> chosen;
  for (const auto& f : FiltersDownstreamFirst())
    if ((chosen = com::QueryAs<IReferenceClock>(f.Get(), IID_IReferenceClock))) break;
  if (!chosen) chosen = com::ComPtr<IReferenceClock>(com::Make<TBCSystemClock>());
  clock_ = chosen;
  clockChosen_ = true;
  for (const TEntry& e : filters_) e.filter->SetSyncSource(clock_.Get());
  return com::S_OK;
}

HRESULT TFilterGraph::SetDefaultSyncSource() {
  std::lock_guard lock(lock_);
  // Dropping the earlier choice makes ChooseDefaultClock search again instead of returning at
  // once.
  clockChosen_ = false;
  return ChooseDefaultClock();
}

HRESULT TFilterGraph::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard lock(lock_);
  // start_ and pausedAt_ are measured on the current clock, so another clock is refused until the
  // graph is stopped. Setting the same one again is allowed.
  if (state_ != State_Stopped && !SameObject(clock, clock_.Get())) return com::VFW_E_NOT_STOPPED;
  clock_ = com::ComPtr<IReferenceClock>(clock);
  clockChosen_ = true;
  for (const TEntry& e : filters_) e.filter->SetSyncSource(clock);
  events_.Notify(EC_CLOCK_CHANGED, 0, 0);
  return com::S_OK;
}

HRESULT TFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return com::E_POINTER;
  std::lock_guard lock(lock_);
  clock_.CopyTo(clock);
  return clock_ ? com::S_OK : com::S_FALSE;
}

HRESULT TFilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  *clsid = CLSID_FilterGraph;
  return com::S_OK;
}

// The caller holds lock_. The work depends on the state being left: from stopped it settles the
// clock and arms the completion count, from running it saves the stream time.
HRESULT TFilterGraph::PauseLocked() {
  if (state_ == State_Paused) return com::S_OK;
  if (state_ == State_Stopped) {
    ChooseDefaultClock();
    int renderers = 0;
    for (const TEntry& e : filters_) renderers += IsRenderer(e.filter.Get());
    // The count is taken afresh at each start from stopped, so filters added or removed in between
    // are reflected.
    events_.ResetCompletion(renderers);
  } else {
    // Stream time is clock time minus start_. With start_ 1000 and the clock at 1500 this saves
    // 500; a run at clock 3000 then sets start_ to 2500, and stream time goes on from 500.
    pausedAt_ = ClockNow() - start_;
  }
  HRESULT result = com::S_OK;
  for (const auto& f : FiltersDownstreamFirst()) {
    const HRESULT hr = f->Pause();
    // The first failure is the one reported, but the remaining filters are still paused. The state
    // becomes paused either way, so a later Stop does reach the filters.
    if (com::FAILED(hr) && com::SUCCEEDED(result)) result = hr;
  }
  state_ = State_Paused;
  return result;
}

HRESULT TFilterGraph::RunLocked(std::optional<REFERENCE_TIME> start) {
  if (state_ == State_Running) return com::S_OK;
  // Filters go through pause on the way from stopped to running. When the graph is already paused
  // this returns at once and keeps pausedAt_.
  HRESULT result = PauseLocked();
  if (com::FAILED(result)) return result;
  // Stream time goes on from where a pause held it.
  start_ = start ? *start : pausedAt_ ? ClockNow() - *pausedAt_ : ClockNow() + kRunLead;
  // The saved time is used up. A start given by the caller overrides it, and after a stop there is
  // none, so the run begins with the lead.
  pausedAt_.reset();
  for (const auto& f : FiltersDownstreamFirst()) {
    const HRESULT hr = f->Run(start_);
    if (com::FAILED(hr) && com::SUCCEEDED(result)) result = hr;
  }
  state_ = State_Running;
  return result;
}

HRESULT TFilterGraph::Run() {
  std::lock_guard lock(lock_);
  return RunLocked(std::nullopt);
}

HRESULT TFilterGraph::Run(REFERENCE_TIME start) {
  std::lock_guard lock(lock_);
  return RunLocked(start);
}

HRESULT TFilterGraph::Pause() {
  std::lock_guard lock(lock_);
  return PauseLocked();
}

HRESULT TFilterGraph::Stop() {
  std::lock_guard lock(lock_);
  HRESULT result = com::S_OK;
  // Filters are called only if the graph is not already stopped, but the resets below happen
  // regardless. Clearing pausedAt_ makes the next run start at stream time 0 instead of resuming.
  if (state_ != State_Stopped)
    for (const auto& f : FiltersDownstreamFirst()) {
      const HRESULT hr = f->Stop();
      if (com::FAILED(hr) && com::SUCCEEDED(result)) result = hr;
    }
  state_ = State_Stopped;
  pausedAt_.reset();
  positionBase_ = 0;
  return result;
}

// Reports the state the graph is heading for at once; the return code tells whether the filters
// have reached it. The waiting is done after this function's own lock is released, so other
// threads can still change the state.
HRESULT TFilterGraph::GetState(uint32_t msTimeout, FILTER_STATE* state) {
  if (!state) return com::E_POINTER;
  std::vector<com::ComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(lock_);
    *state = state_;
    if (state_ == State_Stopped) return com::S_OK;
    filters = FiltersDownstreamFirst();
  }
  // A source that cannot cue (live, no data yet) answers for the whole graph.
  for (const auto& f : filters) {
    FILTER_STATE fs;
    // This first pass uses a zero timeout, so such a source is found before time is spent waiting
    // on a renderer that its missing data holds up.
    if (f->GetState(0, &fs) == com::VFW_S_CANT_CUE) return com::VFW_S_CANT_CUE;
  }
  // One deadline covers all filters together. With a timeout of 100 ms, if the first filter takes
  // 60, the next may take 40. Once the time is used up, the rest are still asked, with a wait of
  // 0.
  const uint64_t deadline =
      msTimeout == rtl::INFINITE_WAIT ? UINT64_MAX : rtl::Clock().TickCount64() + uint64_t(msTimeout);
  HRESULT result = com::S_OK;
  for (const auto& f : filters) {
    const uint64_t now = rtl::Clock().TickCount64();
    const uint32_t left = deadline == UINT64_MAX ? rtl::INFINITE_WAIT : uint32_t(deadline > now ? deadline - now : 0);
    FILTER_STATE fs;
    const HRESULT hr = f->GetState(left, &fs);
    if (com::FAILED(hr)) return hr;
    // An unfinished filter does not end the loop, and a later S_OK does not hide it. A failure
    // does end it at once.
    if (hr == com::VFW_S_STATE_INTERMEDIATE || hr == com::VFW_S_CANT_CUE) result = hr;
  }
  return result;
}

HRESULT TFilterGraph::GetState(int32_t msTimeout, OAFilterState* state) {
  if (!state) return com::E_POINTER;
  FILTER_STATE fs;
  // A negative timeout means wait without limit.
  const HRESULT hr = GetState(msTimeout < 0 ? rtl::INFINITE_WAIT : uint32_t(msTimeout), &fs);
  *state = fs;
  return hr;
}

HRESULT TFilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  if (com::FAILED(hr)) return hr;
  FILTER_STATE fs;
  // Waits until the filters have finished pausing, so they have had the chance to cue data before
  // the stop. The outcome of the wait does not change what follows.
  GetState(rtl::INFINITE_WAIT, &fs);
  return Stop();
}

HRESULT TFilterGraph::GetEventHandle(uintptr_t* handle) {
  if (handle) *handle = 0;
  return com::E_NOTIMPL;
}

HRESULT TFilterGraph::GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t msTimeout) {
  return events_.GetEvent(code, param1, param2, msTimeout);
}

HRESULT TFilterGraph::WaitForCompletion(int32_t msTimeout, int32_t* code) {
  {
    std::lock_guard lock(lock_);
    // Only the state check is made under lock_. Holding it through the wait would block another
    // thread's Stop until the wait ended.
    if (state_ != State_Running) return com::VFW_E_WRONG_STATE;
  }
  return events_.WaitForCompletion(msTimeout, code);
}

HRESULT TFilterGraph::SetNotifyWindow(uintptr_t hwnd, int32_t msg, intptr_t instance) {
  return events_.SetNotifyWindow(hwnd, msg, instance);
}

HRESULT TFilterGraph::GetNotifyFlags(int32_t* flags) {
  if (!flags) return com::E_POINTER;
  *flags = events_.NotifyFlags();
  return com::S_OK;
}

HRESULT TFilterGraph::Notify(int32_t code, intptr_t param1, intptr_t param2) {
  events_.Notify(code, param1, param2);
  return com::S_OK;
}

HRESULT CreateFilterGraph(IUnknown* outer, const IID& iid, void** out) {
  if (outer) return com::CLASS_E_NOAGGREGATION;
  return com::Make<TFilterGraph>()->QueryInterface(iid, out);
}

}  // namespace dshow
