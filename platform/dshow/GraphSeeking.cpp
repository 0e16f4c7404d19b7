// The graph-wide position, rate and volume of the filter graph: asked of the
// renderers that answer (sources, or splitters pulling from a reader, when no
// renderer does), else from the graph's own stream time.
#include <algorithm>
#include <cmath>

#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"

namespace dshow {

namespace {

// A splitter pulling its input from a reader drives the stream as a source does.
bool PullsLikeASource(IBaseFilter* f) {
  // A filter with no input pins passes the loop and counts as a source. Otherwise each input must
  // be connected to a pin that offers IAsyncReader; one unconnected or pushed input is enough to
  // say no.
  for (const auto& in : PinsOf(f, PINDIR_INPUT)) {
    const auto up = ConnectedPin(in.Get());
    if (!up || !com::QueryAs<IAsyncReader>(up.Get(), IID_IAsyncReader)) return false;
  }
  return true;
}

}  // namespace

// Collects the interface from the graph's filters, in downstream-first order. Callers that take
// the first answer, such as GetCurrentPosition and get_Volume, therefore prefer the filter
// furthest downstream.
template <class T>
std::vector<com::ComPtr<T>> TFilterGraph::Supporting(const IID& iid, bool renderersOnly) {
  std::vector<com::ComPtr<T>> found;
  const auto filters = FiltersDownstreamFirst();
  for (const auto& f : filters)
    if (!renderersOnly || IsRenderer(f.Get()))
      if (auto itf = com::QueryAs<T>(f.Get(), iid)) found.push_back(itf);
  // The fallback runs only when no renderer offered the interface, so renderers and sources are
  // never mixed in one result and a seek is not sent to both ends of the same stream.
  if (found.empty() && renderersOnly)
    for (const auto& f : filters)
      if (PullsLikeASource(f.Get()))
        if (auto itf = com::QueryAs<T>(f.Get(), iid)) found.push_back(itf);
  return found;
}

// Position is the base set by the last seek plus the stream time since then, scaled by the rate.
// With a base of 10 s, 2 s of running time and rate 2.0 the result is 14 s. When the graph is
// neither running nor holding a paused time, it is the base alone.
REFERENCE_TIME TFilterGraph::StreamPosition() {
  std::lock_guard lock(lock_);
  REFERENCE_TIME stream = 0;
  // start_ can lie ahead of the clock; the clamp keeps the position at the base until that moment
  // comes.
  if (state_ == State_Running) stream = std::max<REFERENCE_TIME>(0, ClockNow() - start_);
  else if (pausedAt_) stream = std::max<REFERENCE_TIME>(0, *pausedAt_);
  return positionBase_ + REFERENCE_TIME(double(stream) * rate_);
}

HRESULT TFilterGraph::GetCapabilities(uint32_t* caps) {
  if (!caps) return com::E_POINTER;
  // Starts from all bits set and keeps what all seekers share: 7 and 5 give 5. With no seeker,
  // only the current position is offered, since StreamPosition can supply it.
  const auto seekers = Supporting<IMediaSeeking>(IID_IMediaSeeking, true);
  *caps = seekers.empty() ? AM_SEEKING_CanGetCurrentPos : ~0u;
  for (const auto& s : seekers) {
    // Zero beforehand, so a seeker that fails without writing its capabilities removes them all
    // instead of leaving a stray value.
    uint32_t c = 0;
    s->GetCapabilities(&c);
    *caps &= c;
  }
  return com::S_OK;
}

// Narrows the request to what the graph has. Asking for 7 when 5 is available leaves 5 and returns
// S_FALSE; asking for 2 leaves 0 and returns E_FAIL. An empty request equals its result and gives
// S_OK.
HRESULT TFilterGraph::CheckCapabilities(uint32_t* caps) {
  if (!caps) return com::E_POINTER;
  uint32_t have = 0;
  GetCapabilities(&have);
  const uint32_t wanted = *caps;
  *caps &= have;
  if (*caps == wanted) return com::S_OK;
  return *caps ? com::S_FALSE : com::E_FAIL;
}

// Media time is the one format in use throughout, so an unsupported format is a plain S_FALSE
// answer here but an E_INVALIDARG error in SetTimeFormat.
HRESULT TFilterGraph::IsFormatSupported(const GUID* format) {
  if (!format) return com::E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? com::S_OK : com::S_FALSE;
}

HRESULT TFilterGraph::QueryPreferredFormat(GUID* format) {
  if (!format) return com::E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return com::S_OK;
}

HRESULT TFilterGraph::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT TFilterGraph::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT TFilterGraph::SetTimeFormat(const GUID* format) {
  if (!format) return com::E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? com::S_OK : com::E_INVALIDARG;
}

// The longest stream decides: 60 s of audio beside 58 s of video gives 60 s. One successful answer
// is enough for S_OK; if there is none, the caller gets 0 and E_NOTIMPL.
HRESULT TFilterGraph::GetDuration(int64_t* duration) {
  if (!duration) return com::E_POINTER;
  *duration = 0;
  HRESULT result = com::E_NOTIMPL;
  for (const auto& s : Supporting<IMediaSeeking>(IID_IMediaSeeking, true)) {
    int64_t d = 0;
    if (com::SUCCEEDED(s->GetDuration(&d))) {
      *duration = std::max(*duration, d);
      result = com::S_OK;
    }
  }
  return result;
}

HRESULT TFilterGraph::GetStopPosition(int64_t* stop) {
  if (!stop) return com::E_POINTER;
  for (const auto& s : Supporting<IMediaSeeking>(IID_IMediaSeeking, true))
    if (com::SUCCEEDED(s->GetStopPosition(stop))) return com::S_OK;
  // When no seeker reports a stop position, the stream is taken to play to its end.
  return GetDuration(stop);
}

// Once the pointer is valid this cannot fail, because the graph's own stream time stands in when
// no seeker answers.
HRESULT TFilterGraph::GetCurrentPosition(int64_t* current) {
  if (!current) return com::E_POINTER;
  for (const auto& s : Supporting<IMediaSeeking>(IID_IMediaSeeking, true))
    if (com::SUCCEEDED(s->GetCurrentPosition(current))) return com::S_OK;
  *current = StreamPosition();
  return com::S_OK;
}

HRESULT TFilterGraph::ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                                        const GUID* sourceFormat) {
  if (!target) return com::E_POINTER;
  // A null format stands for the current one, which is media time. Both sides are then the same
  // unit, and the conversion is a plain copy.
  const auto media = [](const GUID* f) { return !f || *f == TIME_FORMAT_MEDIA_TIME; };
  if (!media(targetFormat) || !media(sourceFormat)) return com::E_INVALIDARG;
  *target = source;
  return com::S_OK;
}

// Passes the seek to each seeker, then moves the graph's own stream time to match, so that
// StreamPosition agrees with the filters. A stop-only request leaves the graph's clock state
// alone.
HRESULT TFilterGraph::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) {
  const auto seekers = Supporting<IMediaSeeking>(IID_IMediaSeeking, true);
  HRESULT result = seekers.empty() ? com::E_NOTIMPL : com::S_OK;
  for (const auto& s : seekers) {
    // Fresh copies for each seeker: the pointers are writable, and a value written back by one
    // must not become the request to the next.
    int64_t c = current ? *current : 0, t = stop ? *stop : 0;
    const HRESULT hr = s->SetPositions(current ? &c : nullptr, currentFlags, stop ? &t : nullptr, stopFlags);
    // The loop goes on after a failure so the other seekers still get the request; the last
    // failure is the one reported.
    if (com::FAILED(hr)) result = hr;
  }
  const uint32_t how = currentFlags & AM_SEEKING_PositioningBitsMask;
  if (current && how != AM_SEEKING_NoPositioning) {
    // Any mode other than absolute counts as an offset from the present position: -5 s at 12 s
    // gives 7 s. It has to be worked out before positionBase_ changes, because StreamPosition
    // reads that field.
    const REFERENCE_TIME at = how == AM_SEEKING_AbsolutePositioning ? *current : StreamPosition() + *current;
    std::lock_guard lock(lock_);
    // Stream time restarts at the new position.
    positionBase_ = at;
    // The new base already holds the whole position, so the elapsed time must restart at zero.
    // Paused 5 s in at rate 1, a seek to 20 s would otherwise read as 25 s.
    if (state_ == State_Running) start_ = ClockNow();
    else if (pausedAt_) pausedAt_ = 0;
    // After a seek the renderers can reach the end again. Without a fresh count, the completion_
    // left from the previous end would make Notify drop their EC_COMPLETE.
    int renderers = 0;
    for (const TEntry& e : filters_) renderers += IsRenderer(e.filter.Get());
    events_.ResetCompletion(renderers);
    // With no seekers, moving the graph's own time is the whole seek, so the initial E_NOTIMPL
    // becomes success. A request that sets only the stop position keeps E_NOTIMPL.
    if (seekers.empty()) result = com::S_OK;
  }
  return result;
}

// Either pointer may be null to skip that value. The stop position is not asked for once the
// current one has failed.
HRESULT TFilterGraph::GetPositions(int64_t* current, int64_t* stop) {
  HRESULT hr = com::S_OK;
  if (current) hr = GetCurrentPosition(current);
  if (stop && com::SUCCEEDED(hr)) hr = GetStopPosition(stop);
  return hr;
}

HRESULT TFilterGraph::GetAvailable(int64_t* earliest, int64_t* latest) {
  if (earliest) *earliest = 0;
  if (latest) return GetDuration(latest);
  return com::S_OK;
}

HRESULT TFilterGraph::SetRate(double rate) {
  // At rate zero StreamPosition would stay at its base however long the graph ran.
  if (rate == 0.0) return com::E_INVALIDARG;
  HRESULT result = com::S_OK;
  for (const auto& s : Supporting<IMediaSeeking>(IID_IMediaSeeking, true)) {
    const HRESULT hr = s->SetRate(rate);
    if (com::FAILED(hr)) result = hr;
  }
  // rate_ scales StreamPosition, so it changes only when no seeker refused. With no seekers at
  // all, the rate applies to the graph's own time alone.
  if (com::SUCCEEDED(result)) {
    std::lock_guard lock(lock_);
    rate_ = rate;
  }
  return result;
}

HRESULT TFilterGraph::GetRate(double* rate) {
  if (!rate) return com::E_POINTER;
  std::lock_guard lock(lock_);
  *rate = rate_;
  return com::S_OK;
}

HRESULT TFilterGraph::GetPreroll(int64_t* preroll) {
  if (!preroll) return com::E_POINTER;
  *preroll = 0;
  return com::S_OK;
}

namespace {
// Rounds to the nearest unit, so a product that floating point leaves just under a whole number
// does not lose a unit to truncation. 1.5 s becomes 15000000.
REFERENCE_TIME ToTime(REFTIME seconds) { return REFERENCE_TIME(std::llround(seconds * double(UNITS))); }
REFTIME ToSeconds(int64_t t) { return double(t) / double(UNITS); }
}  // namespace

HRESULT TFilterGraph::get_Duration(REFTIME* length) {
  if (!length) return com::E_POINTER;
  // Starts at zero so that length is written with a defined value even when GetDuration fails; the
  // failure code still goes back to the caller.
  int64_t d = 0;
  const HRESULT hr = GetDuration(&d);
  *length = ToSeconds(d);
  return hr;
}

HRESULT TFilterGraph::put_CurrentPosition(REFTIME time) {
  int64_t t = ToTime(time);
  return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT TFilterGraph::get_CurrentPosition(REFTIME* time) {
  if (!time) return com::E_POINTER;
  int64_t t = 0;
  const HRESULT hr = GetCurrentPosition(&t);
  *time = ToSeconds(t);
  return hr;
}

HRESULT TFilterGraph::get_StopTime(REFTIME* time) {
  if (!time) return com::E_POINTER;
  int64_t t = 0;
  const HRESULT hr = GetStopPosition(&t);
  *time = ToSeconds(t);
  return hr;
}

// Leaves the current position alone: the null pointer and AM_SEEKING_NoPositioning make
// SetPositions skip the part that restarts stream time.
HRESULT TFilterGraph::put_StopTime(REFTIME time) {
  int64_t t = ToTime(time);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT TFilterGraph::get_PrerollTime(REFTIME* time) {
  if (!time) return com::E_POINTER;
  *time = 0;
  return com::S_OK;
}

// Accepts any value and drops it; get_PrerollTime goes on reporting 0.
HRESULT TFilterGraph::put_PrerollTime(REFTIME) { return com::S_OK; }
HRESULT TFilterGraph::put_Rate(double rate) { return SetRate(rate); }
HRESULT TFilterGraph::get_Rate(double* rate) { return GetRate(rate); }

HRESULT TFilterGraph::CanSeekForward(int32_t* can) {
  if (!can) return com::E_POINTER;
  uint32_t caps = 0;
  GetCapabilities(&caps);
  *can = (caps & AM_SEEKING_CanSeekForwards) ? OATRUE : OAFALSE;
  return com::S_OK;
}

HRESULT TFilterGraph::CanSeekBackward(int32_t* can) {
  if (!can) return com::E_POINTER;
  uint32_t caps = 0;
  GetCapabilities(&caps);
  *can = (caps & AM_SEEKING_CanSeekBackwards) ? OATRUE : OAFALSE;
  return com::S_OK;
}

HRESULT TFilterGraph::put_Volume(int32_t volume) {
  if (volume < -10000 || volume > 0) return com::E_INVALIDARG;
  // Asks all filters, not just renderers, because volume may be offered by a filter in mid-graph.
  // The source fallback in Supporting does not apply in this mode.
  const auto audio = Supporting<IBasicAudio>(IID_IBasicAudio, false);
  if (audio.empty()) return com::E_NOTIMPL;
  // Each audio filter gets the volume even if an earlier one refused it, and the last failure is
  // returned.
  HRESULT result = com::S_OK;
  for (const auto& a : audio)
    if (const HRESULT hr = a->put_Volume(volume); com::FAILED(hr)) result = hr;
  return result;
}

HRESULT TFilterGraph::get_Volume(int32_t* volume) {
  if (!volume) return com::E_POINTER;
  const auto audio = Supporting<IBasicAudio>(IID_IBasicAudio, false);
  if (audio.empty()) return com::E_NOTIMPL;
  // Several audio filters may differ; the first in downstream-first order speaks for the graph.
  return audio.front()->get_Volume(volume);
}

HRESULT TFilterGraph::put_Balance(int32_t balance) {
  // Balance runs to both sides of a centre at 0, unlike volume, which has no positive values.
  if (balance < -10000 || balance > 10000) return com::E_INVALIDARG;
  const auto audio = Supporting<IBasicAudio>(IID_IBasicAudio, false);
  if (audio.empty()) return com::E_NOTIMPL;
  HRESULT result = com::S_OK;
  for (const auto& a : audio)
    if (const HRESULT hr = a->put_Balance(balance); com::FAILED(hr)) result = hr;
  return result;
}

HRESULT TFilterGraph::get_Balance(int32_t* balance) {
  if (!balance) return com::E_POINTER;
  const auto audio = Supporting<IBasicAudio>(IID_IBasicAudio, false);
  if (audio.empty()) return com::E_NOTIMPL;
  return audio.front()->get_Balance(balance);
}

}  // namespace dshow
