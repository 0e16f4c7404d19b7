/*
 * Connects two pins to one decoder and moves samples between them. The pins hold no decoding
 * state: they forward type changes, samples, flushes and the end of stream to the filter. A sample
 * passes from the input pin to Receive, through the decoder to the derived filter's DeliverFrame,
 * and from there through Deliver to the output pin. Since frames come back through a callback,
 * delivered_ carries a delivery result from Deliver to Receive. Where both locks are needed,
 * streamLock_ is taken before lock_.
 */
#include "platform/media/DecoderFilter.h"

#include <algorithm>

#include "platform/media/MediaLog.h"

namespace media {

using namespace dshow;

// Each subtype is paired with the one major type, and the input pin is listed first, in the same
// order as GetPin numbers them.
TRegFilter DecoderRegistration(const CLSID& clsid, const char* name, const GUID& major,
                               std::span<const GUID> inputs, std::span<const GUID> outputs, uint32_t merit) {
  TRegFilter f;
  f.Clsid = clsid;
  f.Name = name;
  f.Merit = merit;
  TRegFilterPin in, out;
  in.Direction = PINDIR_INPUT;
  out.Direction = PINDIR_OUTPUT;
  for (const GUID& sub : inputs) in.Types.push_back({major, sub});
  for (const GUID& sub : outputs) out.Types.push_back({major, sub});
  f.Pins = {in, out};
  return f;
}

bool IsOneOf(const GUID& guid, std::span<const GUID> list) {
  return std::find(list.begin(), list.end(), guid) != list.end();
}

TDecoderInputPin::TDecoderInputPin(TDecoderFilter* filter, std::recursive_mutex* lock)
    : TBCBaseInputPin("Decoder input pin", filter, lock, u"In"), owner_(filter) {}

HRESULT TDecoderInputPin::CheckMediaType(const MediaType& mt) { return owner_->CheckInputType(mt); }

// The decoder is opened before the base pin stores the type, so a type no decoder opens for is
// never recorded as the pin's type.
HRESULT TDecoderInputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = owner_->OpenFor(mt);
  return com::FAILED(hr) ? hr : TBCBaseInputPin::SetMediaType(mt);
}

HRESULT TDecoderInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = TBCBaseInputPin::Receive(sample);  // state, flushing and type checks
  // Any answer but S_OK, success codes included, keeps the sample from the decoder and goes back
  // to the caller unchanged.
  if (hr != com::S_OK) return hr;
  return owner_->Receive(sample);
}

HRESULT TDecoderInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != com::S_OK) return hr;
  return owner_->EndOfStream();
}

// The stream lock is not taken here: a Receive blocked downstream holds it, and this call is what
// frees that Receive.
HRESULT TDecoderInputPin::BeginFlush() {
  TBCBaseInputPin::BeginFlush();
  // Downstream lets go of a held sample, so a Receive blocked there returns.
  return owner_->Output()->DeliverBeginFlush();
}

HRESULT TDecoderInputPin::EndFlush() { return owner_->EndFlush(); }

HRESULT TDecoderInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  TBCBaseInputPin::NewSegment(start, stop, rate);
  return owner_->Output()->DeliverNewSegment(start, stop, rate);
}

TDecoderOutputPin::TDecoderOutputPin(TDecoderFilter* filter, std::recursive_mutex* lock)
    : TBCBaseOutputPin("Decoder output pin", filter, lock, u"Out"), owner_(filter) {}

HRESULT TDecoderOutputPin::CheckMediaType(const MediaType& mt) {
  // Output types are judged against what the input type has set up, so the input has to connect
  // first.
  if (!owner_->Input()->IsConnected()) return com::VFW_E_NOT_CONNECTED;
  return owner_->CheckOutputType(mt);
}

HRESULT TDecoderOutputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = TBCBaseOutputPin::SetMediaType(mt);
  // Runs after the base pin has accepted the type. Deliver comes through here too when the format
  // changes in mid-stream.
  if (com::SUCCEEDED(hr)) owner_->SetOutputType(mt);
  return hr;
}

HRESULT TDecoderOutputPin::GetMediaType(int position, MediaType* mt) {
  if (!mt) return com::E_POINTER;
  if (!owner_->Input()->IsConnected()) return com::VFW_S_NO_MORE_ITEMS;
  return owner_->GetOutputType(position, mt);
}

HRESULT TDecoderOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  if (!allocator || !props) return com::E_POINTER;
  const ALLOCATOR_PROPERTIES mine = owner_->OutputBuffers();
  // The larger wish wins for count and size: a request for 1 buffer of 8000 bytes against our 4 of
  // 4000 becomes 4 of 8000. An alignment of 0 is raised to 1.
  ALLOCATOR_PROPERTIES want{std::max(props->cBuffers, mine.cBuffers), std::max(props->cbBuffer, mine.cbBuffer),
                            std::max(props->cbAlign, 1), props->cbPrefix};
  ALLOCATOR_PROPERTIES got{};
  const HRESULT hr = allocator->SetProperties(&want, &got);
  if (com::FAILED(hr)) return hr;
  // The allocator may grant something else than was asked. Buffers smaller than our own need fail
  // the connection, while fewer of them, down to one, are accepted.
  return got.cbBuffer >= mine.cbBuffer && got.cBuffers >= 1 ? com::S_OK : com::E_FAIL;
}

TDecoderFilter::TDecoderFilter(std::string objectName, const CLSID& clsid)
    : TBCBaseFilter(std::move(objectName), clsid),
      input_(std::make_unique<TDecoderInputPin>(this, &lock_)),
      output_(std::make_unique<TDecoderOutputPin>(this, &lock_)) {}

TDecoderFilter::~TDecoderFilter() = default;

TBCBasePin* TDecoderFilter::GetPin(int n) {
  if (n == 0) return input_.get();
  if (n == 1) return output_.get();
  return nullptr;
}

HRESULT TDecoderFilter::Stop() {
  // Stopping decommits the allocators, which frees a Receive waiting for a
  // buffer; only then is the streaming thread's lock taken.
  const HRESULT hr = TBCBaseFilter::Stop();
  std::lock_guard lock(streamLock_);
  decoder_.Flush();
  ResetTimes();
  discontinuity_ = true;
  return hr;
}

// Shared by the connection and by a type change arriving with a sample. A type that CodecFor
// refuses leaves the open decoder as it was.
HRESULT TDecoderFilter::OpenFor(const MediaType& mt) {
  TCodecSetup setup;
  if (!CodecFor(mt, setup)) return com::VFW_E_TYPE_NOT_ACCEPTED;
  // An equal setup keeps the decoder and its state; reopening would throw away the frames it still
  // holds.
  if (!decoder_.IsOpen() || !(decoder_.Setup() == setup)) {
    if (!decoder_.Open(setup)) return com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  SetInputType(mt);
  return com::S_OK;
}

HRESULT TDecoderFilter::Receive(IMediaSample* sample) {
  std::lock_guard lock(streamLock_);
  AM_MEDIA_TYPE* changed = nullptr;
  // The sample hands out its own allocated copy of the type, which has to be freed here on every
  // path; S_OK means that one is attached.
  if (sample->GetMediaType(&changed) == com::S_OK && changed) {
    // The base pin has checked the new type; now the decoder follows it.
    const MediaType mt(*changed);
    DeleteMediaType(changed);
    std::lock_guard filter(lock_);
    if (com::FAILED(OpenFor(mt))) return com::VFW_E_INVALIDMEDIATYPE;
    // Calls the base version directly, because the pin's own SetMediaType would run OpenFor a
    // second time.
    input_->TBCBaseInputPin::SetMediaType(mt);
  }
  if (!decoder_.IsOpen()) return com::VFW_E_WRONG_STATE;
  uint8_t* data = nullptr;
  const int32_t length = sample->GetActualDataLength();
  if (com::FAILED(sample->GetPointer(&data)) || !data || length < 0 || length > sample->GetSize()) {
    MediaLog("input sample with a bad length dropped");
    // Answers S_OK so that one bad sample does not make the upstream filter stop sending.
    return com::S_OK;
  }
  delivered_ = com::S_OK;
  const auto deliver = [this](AVFrame& frame) {
    // One input sample can yield several frames. After the first delivery that is not S_OK, the
    // rest are still decoded but no longer delivered.
    if (delivered_ == com::S_OK) DeliverFrame(frame);
  };
  if (sample->IsDiscontinuity() == com::S_OK) {
    // What came before the gap goes out first.
    decoder_.Resync(deliver);
    ResetTimes();
    // Set after Resync, so that the frames from before the gap do not use up the mark meant for
    // the first one after it.
    discontinuity_ = true;
  }
  REFERENCE_TIME start = 0, stop = 0;
  // A sample without a time is passed on as AV_NOPTS_VALUE, not as 0, which would be a real time.
  const bool timed = com::SUCCEEDED(sample->GetTime(&start, &stop));
  decoder_.Decode({data, size_t(length)}, timed ? start : AV_NOPTS_VALUE, deliver);
  return delivered_;
}

HRESULT TDecoderFilter::EndOfStream() {
  std::lock_guard lock(streamLock_);
  delivered_ = com::S_OK;
  // Frames the decoder still holds must go out before the end is announced. The announcement
  // follows even when one of their deliveries failed.
  decoder_.Drain([this](AVFrame& frame) {
    if (delivered_ == com::S_OK) DeliverFrame(frame);
  });
  ResetTimes();
  return output_->DeliverEndOfStream();
}

HRESULT TDecoderFilter::EndFlush() {
  {
    // Waits for a running Receive to leave. The decoder is emptied before the base pin ends its
    // flush, so new samples meet a clean state.
    std::lock_guard lock(streamLock_);
    decoder_.Flush();
    ResetTimes();
    discontinuity_ = true;
  }
  input_->TBCBaseInputPin::EndFlush();
  return output_->DeliverEndFlush();
}

bool TDecoderFilter::DownstreamAccepts(const MediaType& mt) {
  com::ComPtr<IPin> downstream = output_->GetConnected();
  // Only S_OK counts as a yes: S_FALSE is a success code but means the type is refused.
  return downstream && downstream->QueryAccept(&mt) == com::S_OK;
}

// Makes sure the output allocator's buffers hold size bytes. Usually they already do and nothing
// changes; buffers are never made smaller.
bool TDecoderFilter::EnsureBufferSize(size_t size) {
  IMemAllocator* allocator = output_->Allocator();
  if (!allocator || size > size_t(INT32_MAX)) return false;
  ALLOCATOR_PROPERTIES have{};
  allocator->GetProperties(&have);
  if (size_t(have.cbBuffer) >= size) return true;
  // A bigger picture: new buffers, once every old one is back. Under the
  // filter lock, so a stop cannot come between.
  std::lock_guard filter(lock_);
  // Once the filter is stopped its allocator must stay decommitted, and the Commit below would
  // undo that.
  if (!IsActive()) return false;
  allocator->Decommit();
  ALLOCATOR_PROPERTIES want = have, got{};
  want.cbBuffer = int32_t(size);
  const HRESULT hr = allocator->SetProperties(&want, &got);
  // Commits again even when the new size was refused, so that later frames that fit the old
  // buffers can still go out.
  allocator->Commit();
  if (com::FAILED(hr)) MediaLog("output buffers cannot grow while samples are out; frame dropped");
  return com::SUCCEEDED(hr) && size_t(got.cbBuffer) >= size;
}

// A frame dropped for its size or an empty Fill returns false but leaves delivered_ alone, so the
// stream goes on. A failed buffer request also sets delivered_, which ends delivery for this input
// sample.
bool TDecoderFilter::Deliver(const TOutput& out) {
  if (out.Size == 0 || !EnsureBufferSize(out.Size)) return false;
  com::ComPtr<IMediaSample> sample;
  HRESULT hr = output_->GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0);
  if (com::FAILED(hr) || !sample) {
    delivered_ = com::FAILED(hr) ? hr : com::E_FAIL;
    return false;
  }
  uint8_t* buffer = nullptr;
  if (com::FAILED(sample->GetPointer(&buffer)) || !buffer || size_t(sample->GetSize()) < out.Size) return false;
  const size_t written = out.Fill(buffer, size_t(sample->GetSize()));
  if (written == 0) return false;
  sample->SetActualDataLength(int32_t(written));
  REFERENCE_TIME start = out.Start, stop = out.Stop;
  sample->SetTime(out.HasTime ? &start : nullptr, out.HasTime ? &stop : nullptr);
  sample->SetSyncPoint(true);
  sample->SetDiscontinuity(discontinuity_);
  // Cleared only once a frame has been written; a dropped frame leaves the mark for the next one.
  discontinuity_ = false;
  if (out.NewType) {
    MediaType copy(*out.NewType);
    // The type travels on the very sample it first applies to, and the pin's own type is switched
    // before that sample is delivered.
    sample->SetMediaType(&copy);
    std::lock_guard filter(lock_);
    output_->SetMediaType(copy);
  }
  hr = output_->Deliver(sample.Get());
  // The result is true even if downstream refused the sample; the refusal is found in delivered_.
  if (hr != com::S_OK) delivered_ = hr;
  return true;
}

}  // namespace media
