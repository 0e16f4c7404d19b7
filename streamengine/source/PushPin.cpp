/*
 * Negotiates types and memory for one output pin and runs the loop that turns demultiplexer
 * buffers into samples. In each round the loop takes an empty sample from the allocator, pops a
 * buffer, and DeliverBuffer stamps the sample, lends it the buffer's memory and sends it
 * downstream; the last release of the sample leads to ReleaseBuffer, which gives the memory back.
 * Sample times are stream times minus an offset that the filter holds for all its pins. The
 * offered subtypes are guarded by the filter lock, while the values the streaming thread shares
 * with other callers are atomic.
 */
#include "streamengine/source/PushPin.h"

#include <algorithm>

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ThreadPriority.h"
#include "streamengine/headers/MediaTypePresets.h"
#include "streamengine/source/PinDefs.h"
#include "streamengine/source/PushSource.h"
#include "streamengine/demux/TimeStamps.h"
#include "streamengine/demux/UTSDemuxer.h"

namespace streamengine {

using namespace dshow;

namespace {

const char16_t* const kPinNames[] = {u"Video", u"Audio", u"Data"};
// 385024 bytes, which holds exactly 2048 transport packets of 188 bytes.
constexpr uint32_t kDataSampleSize = 0x5E000;
constexpr int kMaxChainLinks = 15;

// 90 kHz to 100 ns.
constexpr int64_t PtsToRefTime(int64_t pts) { return pts * 1000 / 9; }

}  // namespace

HRESULT TBCAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return com::E_POINTER;
  ALLOCATOR_PROPERTIES wanted = *request;
  wanted.cbPrefix = 0;  // the samples point at pooled data: no room in front
  return TBCBaseAllocator::SetProperties(&wanted, actual);
}

// A success code other than S_OK from the base means the present samples still fit, so they are
// kept and plain S_OK is reported. Otherwise the set is rebuilt with null data pointers; memory is
// attached later, one delivery at a time.
HRESULT TBCAllocator::Alloc() {
  const HRESULT hr = TBCBaseAllocator::Alloc();
  if (hr != com::S_OK) return com::FAILED(hr) ? hr : com::S_OK;
  DeleteSamples();
  for (int32_t i = 0; i < count_; ++i) AddSample(std::make_unique<TBCMediaSample>(this, nullptr, size_));
  return com::S_OK;
}

// A null pointer marks a sample that never got a buffer, as when the loop found nothing to pop.
// The pointer is cleared before the base takes the sample back, because the sample can be handed
// out again from then on and the same buffer must not be returned twice.
HRESULT TBCAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  auto* s = static_cast<TBCMediaSample*>(sample);
  if (uint8_t* data = s->Pointer()) {
    demuxer_->ReturnBuffer(TPESBufferPtr(TPESBuffer::FromData(data)));
    s->SetPointer(nullptr, size_);
  }
  return TBCBaseAllocator::ReleaseBuffer(sample);
}

TBCPushPinMpeg::TBCPushPinMpeg(TBCPushSource* filter, int32_t index)
    : TBCSourceStream("DVB Source", filter, kPinNames[index]),
      owner_(filter),
      index_(index),
      sampleBufferSize_(index == pinData ? kDataSampleSize : kDefaultBufferSize),
      lastSampleStart_(kNoTime) {
  for (const TPinTypeEntry& e : PinTypeList(index)) subtypes_.push_back(e.Subtype);
}

HRESULT TBCPushPinMpeg::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  // IAMPushSource derives from IAMLatency, so one interface pointer serves both requests.
  if (iid == IID_IAMPushSource || iid == IID_IAMLatency)
    return com::GetInterface(static_cast<IAMPushSource*>(this), out);
  return TBCSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT TBCPushPinMpeg::GetLatency(REFERENCE_TIME* latency) {
  if (latency) *latency = 10000;
  return com::E_NOTIMPL;
}

// The pin counts as live only if three things hold: input is not a file, the DVB clock is in use,
// and the graph has really chosen this filter as its clock. SameObject is needed because the graph
// may hand back a different interface pointer of the same object.
HRESULT TBCPushPinMpeg::GetPushSourceFlags(uint32_t* flags) {
  if (!flags) return com::E_POINTER;
  *flags = AM_PUSHSOURCECAPS_NOT_LIVE;
  const auto& demuxer = owner_->Demuxer();
  if (demuxer && !demuxer->Selection().FileMode && owner_->UsesDVBClock()) {
    com::ComPtr<IReferenceClock> clock;
    owner_->GetSyncSource(clock.Put());
    if (clock && SameObject(clock.Get(), static_cast<IReferenceClock*>(owner_))) *flags = 0;
  }
  return com::S_OK;
}

std::vector<GUID> TBCPushPinMpeg::OfferedSubtypes() {
  std::lock_guard lock(*lock_);
  return subtypes_;
}

HRESULT TBCPushPinMpeg::GetMediaType(int position, MediaType* mt) {
  if (!mt) return com::E_POINTER;
  if (position < 0) return com::E_INVALIDARG;
  std::lock_guard lock(*lock_);
  // This is a success code, so a caller that enumerates types must compare with S_OK and not
  // merely test for failure.
  if (size_t(position) >= subtypes_.size()) return com::VFW_S_NO_MORE_ITEMS;
  // Always a copy: the templates and the pin's record stay as they are.
  MediaType out = typeGiven_ ? owner_->PinMediaType(index_).Get() : PresetMediaType(PinTypeList(index_)[size_t(position)].Kind);
  out.majortype = PinMajorType(index_);
  out.subtype = subtypes_[size_t(position)];
  // An audio format block starts with the 16-bit format tag, low byte first, and it has to agree
  // with the subtype being offered. Example: for kLatm, Data1 is 0x01FF, so the first two bytes
  // become FF and 01. The tag 0xFFFE marks the extensible layout, which names its format in a GUID
  // further on, so it is left alone.
  if (index_ == pinAudio && com::IsFourCCGUID(out.subtype) && out.pbFormat && out.cbFormat >= 2) {
    const uint16_t tag = uint16_t(out.pbFormat[0] | out.pbFormat[1] << 8);
    if (tag != 0xFFFE) {
      out.pbFormat[0] = uint8_t(out.subtype.Data1);
      out.pbFormat[1] = uint8_t(out.subtype.Data1 >> 8);
    }
  }
  *mt = std::move(out);
  return com::S_OK;
}

HRESULT TBCPushPinMpeg::CheckMediaType(const MediaType& mt) {
  std::lock_guard lock(*lock_);
  if (mt.majortype != PinMajorType(index_)) return com::E_INVALIDARG;
  if (std::find(subtypes_.begin(), subtypes_.end(), mt.subtype) == subtypes_.end()) return com::E_INVALIDARG;
  // The Data pin is exempt because its transport stream type carries no format block.
  if (index_ != pinData && (!mt.pbFormat || mt.cbFormat == 0)) return com::E_INVALIDARG;
  return com::S_OK;
}

HRESULT TBCPushPinMpeg::SetMediaType(const MediaType& mt) {
  std::lock_guard lock(*lock_);
  const HRESULT hr = TBCSourceStream::SetMediaType(mt);
  if (com::FAILED(hr)) return hr;
  // A type already on record keeps its format block; the connection decides only the major type
  // and subtype.
  owner_->PinMediaType(index_).Update([&](MediaType& own) {
    if (!own.IsValid()) own = mt;  // nothing given yet: the connection's type is the pin's
    own.majortype = mt.majortype;
    own.subtype = mt.subtype;
  });
  return hr;
}

// The record is stored first and the offer then follows from its subtype: the whole group that
// holds it, or the subtype alone. Setting typeGiven_ makes GetMediaType copy this record from now
// on instead of a preset.
HRESULT TBCPushPinMpeg::GiveMediaType(const AM_MEDIA_TYPE& mt) {
  std::lock_guard lock(*lock_);
  MediaType own(mt);
  if (own.cbFormat && !own.pbFormat) own.cbFormat = 0;  // announced but missing
  owner_->PinMediaType(index_).Set(own);
  const auto group = PinTypeGroup(index_, own.subtype);
  if (group.empty())
    subtypes_ = {own.subtype};
  else
    subtypes_.assign(group.begin(), group.end());
  typeGiven_ = true;
  return com::S_OK;
}

// A false result leaves the offer untouched, which lets WaitForFormats try the LATM group and then
// the ADTS group.
bool TBCPushPinMpeg::NarrowTo(std::span<const GUID> group) {
  std::lock_guard lock(*lock_);
  const GUID current = owner_->PinMediaType(index_).Get().subtype;
  if (std::find(group.begin(), group.end(), current) == group.end()) return false;
  subtypes_.assign(group.begin(), group.end());
  return true;
}

HRESULT TBCPushPinMpeg::InitAllocator(IMemAllocator** allocator) {
  if (!allocator) return com::E_POINTER;
  if (!owner_->Demuxer()) return com::E_UNEXPECTED;
  auto own = com::Make<TBCAllocator>(owner_->Demuxer());
  *allocator = own.Detach();
  return com::S_OK;
}

// The allocator of the downstream pin is never asked for, since the samples must come from
// TBCAllocator. Its requirements can only raise the minimum: a request for 1 buffer with alignment
// 0 becomes 4 buffers with alignment 1. If the pin leaves the zeroed props untouched, these
// minimums apply.
HRESULT TBCPushPinMpeg::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return com::E_POINTER;
  *allocator = nullptr;
  com::ComPtr<IMemAllocator> own;
  HRESULT hr = InitAllocator(own.Put());
  if (com::FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES props{};
  pin->GetAllocatorRequirements(&props);
  props.cBuffers = std::max(props.cBuffers, 4);
  props.cbBuffer = std::max(props.cbBuffer, int32_t(sampleBufferSize_.load()));
  if (props.cbAlign == 0) props.cbAlign = 1;
  props.cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  hr = own->SetProperties(&props, &actual);
  if (com::SUCCEEDED(hr)) hr = pin->NotifyAllocator(own.Get(), false);
  if (com::FAILED(hr)) return hr;
  *allocator = own.Detach();
  return com::S_OK;
}

void TBCPushPinMpeg::ResetAfterStop() {
  reconnected_ = false;
  lastSampleStart_ = kNoTime;
}

// Runs until a stop request, the end of the stream or a failed delivery. Selection and priority
// are read once per run, so a change to them takes effect with the next one.
HRESULT TBCPushPinMpeg::DoBufferProcessingLoop() {
  lastSampleStart_ = kNoTime;
  DeliverNewSegment(0, MAX_TIME, 1.0);
  const TDVBSourceSettings settings = owner_->Settings();
  // Lowering is always allowed; raising only with the privilege for it.
  if (settings.Priority < 0) rtl::SetThreadPriority(rtl::CurrentThreadId(), rtl::tpLower);
  if (settings.Priority > 0) rtl::RaiseCurrentThreadPriority(settings.Priority);
  const std::shared_ptr<TTSDemuxer> demuxer = owner_->Demuxer();
  const uint8_t videoKind = demuxer ? demuxer->Selection().VideoKind : 0;
  uint32_t cmd = 0;
  for (;;) {
    if (CheckRequest(&cmd)) {
      // The request is left unanswered here on purpose; a Reply at this point would leave the
      // outer command loop nothing to answer.
      if (cmd == CMD_STOP) return com::S_FALSE;  // answered by the thread's command loop
      Reply(cmd == CMD_RUN || cmd == CMD_PAUSE ? com::S_OK : uint32_t(com::E_UNEXPECTED));
      continue;
    }
    // The sample is fetched before the buffer is popped, so a popped buffer has a sample to travel
    // in. In the other order a failed fetch would leave a buffer in hand that had already left its
    // queue.
    IMediaSample* sample = nullptr;
    if (com::FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
      RetrySleep();
      continue;
    }
    TPESBufferPtr buffer = demuxer ? demuxer->PopBuffer(index_) : nullptr;
    if (!buffer) {
      sample->Release();
      RetrySleep();
      continue;
    }
    if (buffer->EndOfStream) {
      sample->Release();
      DeliverEndOfStream();
      demuxer->ReturnBuffer(std::move(buffer));
      return com::S_OK;
    }
    if (!DeliverBuffer(std::move(buffer), sample, videoKind)) return com::S_OK;
  }
}

bool TBCPushPinMpeg::DeliverBuffer(TPESBufferPtr buffer, IMediaSample* sample, uint8_t videoKind) {
  const TDVBSourceSettings settings = owner_->Settings();
  const bool h264 = videoKind == kindH264;
  int64_t offset = owner_->StreamOffset();
  // The first buffer with a clock stamp fixes the offset for all pins. Example: stamp 900000 is
  // 100000000 units (10 s); with stream time 0 and a latency of 5000000 the offset is 95000000. A
  // Pts of 945000 is 105000000 units, so its sample starts at 10000000, one second into the
  // stream.
  if (offset == kNoTime && buffer->ClockStamp != kNoTime) {
    // A negative H264Latency falls back to the general one. The choice depends on the video kind
    // and not on this pin, so audio that arrives first uses the same latency.
    const int64_t latency = settings.H264Latency >= 0 && h264 ? settings.H264Latency : settings.Latency;
    REFERENCE_TIME now = 0;
    if (owner_->State() == State_Running && com::FAILED(owner_->StreamTime(now))) now = 0;
    offset = owner_->SetStreamOffsetOnce(PtsToRefTime(buffer->ClockStamp) - now - latency);
  }
  auto* s = static_cast<TBCMediaSample*>(sample);
  if (buffer->Pts != kNoTime && offset != kNoTime) {
    REFERENCE_TIME start = PtsToRefTime(buffer->Pts) - offset, stop = start + 1;
    if (!(index_ == pinVideo && h264 && settings.IgnoreH264PTS)) s->SetTime(&start, &stop);
    s->SetSyncPoint(true);
    lastSampleStart_ = start;
  }
  s->SetDiscontinuity(buffer->Discontinuity);
  // Length is read here because release() on the next line empties the smart pointer.
  const int32_t length = int32_t(buffer->Length);
  TPESBuffer* raw = buffer.release();  // the sample holds it now; its release gives it back
  s->SetPointer(raw->Data(), int32_t(raw->Capacity));
  s->SetActualDataLength(length);
  const HRESULT hr = Deliver(sample);
  sample->Release();
  // S_FALSE counts as an end too: a downstream pin uses it to say that it wants no more data.
  return hr == com::S_OK;
}

// S_OK also means there was nothing to do, and S_FALSE that the next filter refused the type, in
// which case the graph is untouched. Otherwise the whole path is taken apart and joined again,
// because filters further down may have to renegotiate as well.
HRESULT TBCPushPinMpeg::Reconnect() {
  if (index_ == pinData || !IsConnected()) return com::S_OK;
  com::ComPtr<IPin> connected = GetConnected();
  const MediaType current = owner_->PinMediaType(index_).Get();
  if (connected->QueryAccept(&current) != com::S_OK) return com::S_FALSE;
  struct TLink {
    com::ComPtr<IPin> Out, In;
  };
  std::vector<TLink> chain{{com::ComPtr<IPin>(static_cast<IPin*>(this)), connected}};
  // Follows the first connected output of each filter. The limit of 15 links also ends the walk if
  // the connections form a circle.
  while (int(chain.size()) < kMaxChainLinks) {
    com::ComPtr<IBaseFilter> filter = FilterOf(chain.back().In.Get());
    if (!filter) break;
    com::ComPtr<IPin> next, nextIn;
    for (auto& pin : PinsOf(filter.Get(), PINDIR_OUTPUT))
      if ((nextIn = ConnectedPin(pin.Get()))) {
        next = pin;
        break;
      }
    if (!next) break;
    chain.push_back({next, nextIn});
  }
  IFilterGraph* graph = owner_->FilterGraph();
  if (!graph) return com::E_UNEXPECTED;
  for (const TLink& link : chain) {
    // Disconnect on the graph breaks just one end, so both pins of a link need their own call. The
    // ComPtrs in chain keep the pins alive meanwhile.
    graph->Disconnect(link.Out.Get());
    graph->Disconnect(link.In.Get());
  }
  HRESULT result = com::S_OK;
  // Links are joined from this pin downward, so a filter has its input type before its output is
  // negotiated. No type is passed, which leaves the choice to the two pins. After a failure the
  // remaining links are still tried.
  for (const TLink& link : chain)
    if (com::FAILED(graph->ConnectDirect(link.Out.Get(), link.In.Get(), nullptr))) result = com::E_UNEXPECTED;
  reconnected_ = true;
  return result;
}

}  // namespace streamengine
