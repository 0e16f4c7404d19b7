// The in-place transform filter.
#include "platform/dshow/TransInPlace.h"

#include <algorithm>

namespace dshow {

// Both pins get the address of this filter's lock_ and a raw back pointer to the filter. The
// unique_ptr members own the pins, so that pointer stays valid as long as a pin exists.
TBCTransInPlaceFilter::TBCTransInPlaceFilter(std::string objectName, const CLSID& clsid)
    : TBCBaseFilter(std::move(objectName), clsid),
      input_(std::make_unique<TBCTransInPlaceInputPin>(this, &lock_)),
      output_(std::make_unique<TBCTransInPlaceOutputPin>(this, &lock_)) {}

TBCTransInPlaceFilter::~TBCTransInPlaceFilter() = default;

// Index 0 is the input and 1 the output, in step with GetPinCount. Any other index, negative ones
// included, gives nullptr. No reference is added for the caller.
TBCBasePin* TBCTransInPlaceFilter::GetPin(int n) {
  if (n == 0) return input_.get();
  if (n == 1) return output_.get();
  return nullptr;
}

// Called by the input pin once the base class has accepted the sample. Transform works in the
// sample's own buffer, and the same pointer is then delivered, so no second sample is needed.
HRESULT TBCTransInPlaceFilter::Receive(IMediaSample* sample) {
  const HRESULT hr = Transform(sample);
  // S_FALSE is a success code, so FAILED would let it through to Deliver. Upstream gets S_OK and
  // carries on with the next sample.
  if (hr == com::S_FALSE) return com::S_OK;  // dropped
  if (com::FAILED(hr)) return hr;
  return output_->Deliver(sample);
}

TBCTransInPlaceInputPin::TBCTransInPlaceInputPin(TBCTransInPlaceFilter* filter, std::recursive_mutex* lock)
    : TBCBaseInputPin("Transform in-place input pin", filter, lock, u"Input"), owner_(filter) {}

// Asks the derived filter first, then the pin downstream. With the output unconnected the filter's
// answer alone decides.
HRESULT TBCTransInPlaceInputPin::CheckMediaType(const MediaType& mt) {
  HRESULT hr = owner_->CheckInputType(mt);
  if (hr != com::S_OK) return hr;
  // Downstream must take the same type, as samples pass through unchanged in kind.
  com::ComPtr<IPin> downstream = owner_->Output()->GetConnected();
  // Anything but S_OK from QueryAccept counts as a refusal, S_FALSE included.
  if (downstream && downstream->QueryAccept(&mt) != com::S_OK) return com::VFW_E_TYPE_NOT_ACCEPTED;
  return com::S_OK;
}

// The base pin takes the type first. If that fails, the derived filter is not told, so it doesn't
// set itself up for a type the pin lacks.
HRESULT TBCTransInPlaceInputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = TBCBaseInputPin::SetMediaType(mt);
  return com::FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_INPUT, mt);
}

// Each call opens a fresh enumerator downstream and skips to the position: for position 2 it skips
// two types and reads the third. Failures on the way are reported as the end of the list, so the
// caller just stops asking.
HRESULT TBCTransInPlaceInputPin::GetMediaType(int position, MediaType* mt) {
  // The types downstream takes, once the output is connected.
  com::ComPtr<IPin> downstream = owner_->Output()->GetConnected();
  if (!downstream) return com::VFW_S_NO_MORE_ITEMS;
  com::ComPtr<IEnumMediaTypes> types;
  if (com::FAILED(downstream->EnumMediaTypes(types.Put())) || !types) return com::VFW_S_NO_MORE_ITEMS;
  if (position > 0 && types->Skip(uint32_t(position)) != com::S_OK) return com::VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE* got = nullptr;
  if (types->Next(1, &got, nullptr) != com::S_OK) return com::VFW_S_NO_MORE_ITEMS;
  *mt = *got;
  // Next handed over ownership of this block, so it is freed here once its content has been
  // assigned to *mt.
  DeleteMediaType(got);
  return com::S_OK;
}

// Falls back to the base pin's allocator when the output is unconnected, when downstream has no
// IMemInputPin, or when downstream can't supply one.
HRESULT TBCTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return com::E_POINTER;
  // Hand upstream the downstream allocator, so samples pass through uncopied.
  com::ComPtr<IPin> downstream = owner_->Output()->GetConnected();
  if (downstream) {
    auto memInput = com::QueryAs<IMemInputPin>(downstream.Get(), IID_IMemInputPin);
    if (memInput && com::SUCCEEDED(memInput->GetAllocator(allocator))) return com::S_OK;
  }
  return TBCBaseInputPin::GetAllocator(allocator);
}

// Any result but S_OK from the base pin, S_FALSE included, keeps the sample away from Transform
// and goes back upstream as it is.
HRESULT TBCTransInPlaceInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = TBCBaseInputPin::Receive(sample);
  if (hr != com::S_OK) return hr;
  return owner_->Receive(sample);
}

HRESULT TBCTransInPlaceInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != com::S_OK) return hr;
  return owner_->Output()->DeliverEndOfStream();
}

// The base pin handles the flush first, then the output passes it on. The caller gets the
// downstream result; EndFlush and NewSegment work the same way.
HRESULT TBCTransInPlaceInputPin::BeginFlush() {
  TBCBaseInputPin::BeginFlush();
  return owner_->Output()->DeliverBeginFlush();
}

HRESULT TBCTransInPlaceInputPin::EndFlush() {
  TBCBaseInputPin::EndFlush();
  return owner_->Output()->DeliverEndFlush();
}

HRESULT TBCTransInPlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  TBCBaseInputPin::NewSegment(start, stop, rate);
  return owner_->Output()->DeliverNewSegment(start, stop, rate);
}

TBCTransInPlaceOutputPin::TBCTransInPlaceOutputPin(TBCTransInPlaceFilter* filter, std::recursive_mutex* lock)
    : TBCBaseOutputPin("Transform in-place output pin", filter, lock, u"Output"), owner_(filter) {}

// One check serves both pins, because both carry the same type. Without a connected input there is
// no type to pass on, so the output refuses.
HRESULT TBCTransInPlaceOutputPin::CheckMediaType(const MediaType& mt) {
  if (!owner_->Input()->IsConnected()) return com::VFW_E_NOT_CONNECTED;
  return owner_->CheckInputType(mt);
}

HRESULT TBCTransInPlaceOutputPin::SetMediaType(const MediaType& mt) {
  const HRESULT hr = TBCBaseOutputPin::SetMediaType(mt);
  return com::FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_OUTPUT, mt);
}

// The list has a single entry, at position 0, and is empty until the input is connected.
HRESULT TBCTransInPlaceOutputPin::GetMediaType(int position, MediaType* mt) {
  // Offers what the input connected with.
  if (position != 0 || !owner_->Input()->IsConnected()) return com::VFW_S_NO_MORE_ITEMS;
  *mt = owner_->Input()->CurrentMediaType();
  return com::S_OK;
}

// Reuses the allocator the input pin holds instead of choosing one with downstream. If the input
// has none, the base class decides. The output reference is written only when sizing and
// notification have both succeeded.
HRESULT TBCTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return com::E_POINTER;
  IMemAllocator* upstream = owner_->Input()->Allocator();
  if (!upstream) return TBCBaseOutputPin::DecideAllocator(pin, allocator);
  // Samples arrive in the upstream allocator: downstream receives the same.
  ALLOCATOR_PROPERTIES props{};
  // The result is ignored on purpose of the zeroed props: a pin that states no requirements leaves
  // zeros, and the alignment is then raised to 1.
  pin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;
  HRESULT hr = DecideBufferSize(upstream, &props);
  // Downstream hears of the allocator after its size is settled, along with the input's read-only
  // flag, since it will see the very same buffers.
  if (com::SUCCEEDED(hr)) hr = pin->NotifyAllocator(upstream, owner_->Input()->IsReadOnly());
  if (com::FAILED(hr)) return hr;
  *allocator = upstream;
  // Allocator() gave a borrowed pointer; the caller must get a reference of its own to release.
  upstream->AddRef();
  return com::S_OK;
}

// Takes the larger of the two values field by field, so upstream never gets less than it had. With
// have {4, 1000, 1, 0} and props {2, 4096, 1, 0}, want becomes {4, 4096, 1, 0}.
HRESULT TBCTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  ALLOCATOR_PROPERTIES have{}, got{};
  allocator->GetProperties(&have);
  ALLOCATOR_PROPERTIES want{std::max({props->cBuffers, have.cBuffers, 1}), std::max({props->cbBuffer, have.cbBuffer, 1}),
                            std::max({props->cbAlign, have.cbAlign, 1}), std::max(props->cbPrefix, have.cbPrefix)};
  // If upstream's settings already cover the request, they are left alone. This matters because an
  // allocator refuses SetProperties while it is committed or has buffers out.
  if (want.cBuffers == have.cBuffers && want.cbBuffer == have.cbBuffer && want.cbAlign == have.cbAlign &&
      want.cbPrefix == have.cbPrefix)
    return com::S_OK;
  return allocator->SetProperties(&want, &got);
}

}  // namespace dshow
