/*
 * Presents a simulated BDA tuner as a DirectShow filter with an antenna input pin and a
 * transport-stream output pin. Pausing from stopped attaches the output pin to the device's tuner
 * and starts it; the tuner then pushes bytes through DeliverBytes, which cuts them into media
 * samples. Stopping lets the base class stop the pins, then stops the tuner and detaches the pin.
 * Topology queries are answered from the device's node list, and change-set calls go to the device
 * as kernel-streaming methods. The filter lock guards the output pin's creation and the streaming
 * flag.
 */
#include "sim/tuner/TunerFilter.h"

#include <algorithm>

#include "platform/com/HResult.h"
#include "sim/tuner/ControlNode.h"

namespace sim {

namespace {

using dshow::MediaType;

constexpr int32_t kOutputBuffers = 8;
constexpr uint32_t kInputPinType = 0, kOutputPinType = 1;

// The largest size a sample may need: the random range counts only for the Random kind, listed
// sizes count for every kind, and the floor is one 188-byte packet. Sizes 100 and 4096 give 4096;
// no sizes give 188.
int32_t LargestSample(const SampleSizes& s) {
  uint32_t n = s.kind == SampleSizes::Random ? std::max(s.min, s.max) : 0;
  for (uint32_t size : s.sizes) n = std::max(n, size);
  return int32_t(std::max<uint32_t>(n, 188));
}

// Fills an array the caller sized; *count says how many there are.
template <class T, class Range, class Make>
com::HRESULT FillList(uint32_t* count, uint32_t max, T* out, const Range& items, Make make) {
  if (!count) return com::E_POINTER;
  *count = uint32_t(items.size());
  // The total is already written here, so a caller can pass max 0 to learn the size and then call
  // again with an array. With five items and max 2, two are copied and the count still says 5.
  if (max && !out) return com::E_POINTER;
  for (uint32_t i = 0; i < max && i < items.size(); ++i) out[i] = make(items[i]);
  return com::S_OK;
}

}  // namespace

// ---- the transport-stream output pin ----

TSimStreamOutputPin::TSimStreamOutputPin(std::shared_ptr<TSimBdaDevice> device, KsTarget target,
                                         bda::REGPINMEDIUM medium, dshow::TBCBaseFilter* filter, const char16_t* name)
    : TKsAccess(std::move(device), target, medium, "Sim transport stream", filter, &filter->FilterLock(), name) {}

com::HRESULT TSimStreamOutputPin::CheckMediaType(const MediaType& mt) {
  // Only the major type is compared, so any stream subtype is accepted, although GetMediaType
  // offers just the MPEG-2 transport one.
  return mt.majortype == bda::KSDATAFORMAT_TYPE_STREAM ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
}

com::HRESULT TSimStreamOutputPin::GetMediaType(int position, MediaType* mt) {
  if (position != 0) return com::VFW_S_NO_MORE_ITEMS;
  *mt = MediaType(bda::KSDATAFORMAT_TYPE_STREAM, bda::KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT);
  return com::S_OK;
}

com::HRESULT TSimStreamOutputPin::DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) {
  // The downstream pin's wishes are raised, not replaced: at least 8 buffers, each large enough
  // for the largest configured sample. Alignment is 1 and there is no prefix.
  dshow::ALLOCATOR_PROPERTIES want{std::max(props->cBuffers, kOutputBuffers),
                                   std::max(props->cbBuffer, LargestSample(Device().Spec().samples)), 1, 0};
  dshow::ALLOCATOR_PROPERTIES got{};
  return allocator->SetProperties(&want, &got);
}

// Spreads a block over as many samples as it needs: 10,000 bytes in 4096-byte buffers go out as
// 4096, 4096 and 1808. The rest of the block is dropped once a buffer or a delivery is refused.
void TSimStreamOutputPin::DeliverBytes(const uint8_t* data, size_t length) {
  while (length > 0) {
    dshow::IMediaSample* sample = nullptr;
    // May wait for a free buffer, and fails once the allocator is decommitted; that is how a
    // stopping pin lets the delivering thread go.
    if (com::FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    const size_t n = std::min(length, size_t(std::max(sample->GetSize(), 0)));
    std::copy_n(data, n, p);
    sample->SetActualDataLength(int32_t(n));
    const com::HRESULT hr = Deliver(sample);
    // This drops only the reference GetDeliveryBuffer gave; a receiver that keeps the sample holds
    // its own.
    sample->Release();
    // S_FALSE from downstream also means no more data is wanted, hence the exact test for S_OK. A
    // buffer of size zero would otherwise loop forever.
    if (hr != com::S_OK || n == 0) return;
    data += n;
    length -= n;
  }
}

// ---- the antenna input pin ----

class TSimTunerFilter::TInputPin final : public TKsAccess<dshow::TBCBaseInputPin> {
public:
  TInputPin(std::shared_ptr<TSimBdaDevice> device, TSimTunerFilter* filter)
      : TKsAccess(device, KsTarget::InputPin, device->InputMedium(), "Sim antenna input", filter,
                  &filter->FilterLock(), u"Input0") {}
  com::HRESULT CheckMediaType(const MediaType& mt) override {
    return mt.majortype == bda::KSDATAFORMAT_TYPE_BDA_ANTENNA ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
};

// ---- the filter ----

TSimTunerFilter::TSimTunerFilter(std::shared_ptr<TSimBdaDevice> device)
    : TKsAccess(device, KsTarget::Filter, std::nullopt, "Sim BDA tuner", CLSID_Proxy) {
  in_ = std::make_unique<TInputPin>(device, this);
  // With lazyPins the output pin does not exist until the host calls CreatePin, and the filter
  // shows one pin until then.
  if (!device->Spec().bda.lazyPins)
    out_ = std::make_unique<TSimStreamOutputPin>(device, KsTarget::OutputPin, device->OutputMedium(), this,
                                                 u"MPEG2 Transport");
}

// The tuner's callback holds a raw pointer to the output pin, so it must be detached before the
// members are destroyed.
TSimTunerFilter::~TSimTunerFilter() { StopStreaming(); }

com::HRESULT TSimTunerFilter::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == bda::IID_IBDA_Topology) return com::GetInterface(static_cast<bda::IBDA_Topology*>(this), out);
  if (iid == bda::IID_IBDA_DeviceControl) return com::GetInterface(static_cast<bda::IBDA_DeviceControl*>(this), out);
  if (iid == IID_ISimBdaFilter) return com::GetInterface(static_cast<ISimBdaFilter*>(this), out);
  return TKsAccess::NonDelegatingQueryInterface(iid, out);
}

int TSimTunerFilter::GetPinCount() {
  std::lock_guard g(FilterLock());
  return out_ ? 2 : 1;
}

dshow::TBCBasePin* TSimTunerFilter::GetPin(int n) {
  std::lock_guard g(FilterLock());
  if (n == 0) return in_.get();
  // Null while a lazy output pin has not been created. The filter keeps ownership of the pin.
  if (n == 1) return out_.get();
  return nullptr;
}

com::HRESULT TSimTunerFilter::Pause() {
  if (Device().Gone()) return kDeviceNotConnected;
  // Read before the base class changes the state: a pause from running must not attach and start
  // the tuner again.
  const bool starting = IsStopped();
  const com::HRESULT hr = TKsAccess::Pause();
  if (com::FAILED(hr) || !starting) return hr;
  // The frontend delivers into the output pin while the filter is active.
  std::lock_guard g(FilterLock());
  // An unconnected output pin gets no callback, but the tuner is started all the same.
  if (out_ && out_->IsConnected()) {
    // The raw pointer stays valid because the output pin is never replaced once made, and
    // StopStreaming detaches the callback before the pin goes away.
    TSimStreamOutputPin* pin = out_.get();
    Device().Tuner().Attach([pin](const uint8_t* d, size_t n) { pin->DeliverBytes(d, n); });
  }
  Device().Tuner().Start();
  streaming_ = true;
  return hr;
}

com::HRESULT TSimTunerFilter::Run(dshow::REFERENCE_TIME start) {
  // One snapshot serves both tests, and a device that is gone takes precedence over a scripted run
  // failure.
  const BdaFailures f = Device().Failures();
  if (f.gone) return kDeviceNotConnected;
  if (f.run) return com::E_FAIL;
  return TKsAccess::Run(start);
}

com::HRESULT TSimTunerFilter::Stop() {
  // Inactive pins first: a delivery waiting for a buffer then returns.
  const com::HRESULT hr = TKsAccess::Stop();
  // Runs whatever the base class returned, so the tuner does not go on after a failed stop; the
  // caller still gets the base result.
  StopStreaming();
  return hr;
}

void TSimTunerFilter::StopStreaming() {
  {
    std::lock_guard g(FilterLock());
    // Clearing the flag under the lock lets only one caller go on to the tuner, so the destructor
    // does nothing after a normal Stop. The lock is released before the tuner is stopped, so a
    // delivery that needs it cannot block the stop.
    if (!streaming_) return;
    streaming_ = false;
  }
  // The thread first: nothing is delivered to nobody in between.
  Device().Tuner().Stop();
  Device().Tuner().Detach();
}

// ---- topology ----

com::HRESULT TSimTunerFilter::GetNodeTypes(uint32_t* count, uint32_t max, uint32_t* types) {
  return FillList(count, max, types, Device().Nodes(), [](const BdaNode& n) { return n.type; });
}

com::HRESULT TSimTunerFilter::GetNodeDescriptors(uint32_t* count, uint32_t max, bda::BDANODE_DESCRIPTOR* d) {
  return FillList(count, max, d, Device().Nodes(), [](const BdaNode& n) {
    return bda::BDANODE_DESCRIPTOR{n.type, n.function, com::GUID_NULL};
  });
}

com::HRESULT TSimTunerFilter::GetNodeInterfaces(uint32_t nodeType, uint32_t* count, uint32_t max, com::GUID* out) {
  const BdaNode* node = Device().Node(nodeType);
  // An unknown node type fails before count is touched, unlike a node without interfaces, which
  // succeeds with a count of 0.
  if (!node) return com::E_INVALIDARG;
  return FillList(count, max, out, node->interfaces, [](const com::GUID& g) { return g; });
}

com::HRESULT TSimTunerFilter::GetPinTypes(uint32_t* count, uint32_t max, uint32_t* types) {
  static const std::vector<uint32_t> kTypes{kInputPinType, kOutputPinType};
  return FillList(count, max, types, kTypes, [](uint32_t t) { return t; });
}

com::HRESULT TSimTunerFilter::GetTemplateConnections(uint32_t* count, uint32_t max, bda::BDA_TEMPLATE_CONNECTION* c) {
  // Antenna pin -> RF node -> each further node -> stream pin.
  std::vector<bda::BDA_TEMPLATE_CONNECTION> list;
  // 0xFFFFFFFF stands in for a node type where a link ends at a pin of the filter itself. Node
  // types 1 and 2 give three links: antenna pin to 1, 1 to 2, and 2 to the stream pin. Without
  // nodes a single link joins the two pins.
  uint32_t from = 0xFFFFFFFF, fromPin = kInputPinType;
  for (const BdaNode& n : Device().Nodes()) {
    list.push_back({from, fromPin, n.type, 0});
    from = n.type;
    fromPin = 1;
  }
  list.push_back({from, fromPin, 0xFFFFFFFF, kOutputPinType});
  return FillList(count, max, c, list, [](const bda::BDA_TEMPLATE_CONNECTION& x) { return x; });
}

com::HRESULT TSimTunerFilter::CreatePin(uint32_t pinType, uint32_t* pinId) {
  if (!pinId) return com::E_POINTER;
  if (Device().Gone()) return kDeviceNotConnected;
  std::lock_guard g(FilterLock());
  // Asking again for an existing pin succeeds with the same id and leaves the pin alone, since a
  // connection or the tuner's callback may depend on it.
  if (pinType == kOutputPinType && !out_)
    out_ = std::make_unique<TSimStreamOutputPin>(DevicePtr(), KsTarget::OutputPin, Device().OutputMedium(), this,
                                                 u"MPEG2 Transport");
  else if (pinType != kInputPinType && pinType != kOutputPinType)
    return com::E_INVALIDARG;
  *pinId = pinType;  // one pin of each type: its id is its type
  return com::S_OK;
}

com::HRESULT TSimTunerFilter::DeletePin(uint32_t) { return com::E_NOTIMPL; }
com::HRESULT TSimTunerFilter::SetMediaType(uint32_t, dshow::AM_MEDIA_TYPE*) { return com::E_NOTIMPL; }
com::HRESULT TSimTunerFilter::SetMedium(uint32_t, bda::REGPINMEDIUM*) { return com::E_NOTIMPL; }

com::HRESULT TSimTunerFilter::CreateTopology(uint32_t inputPinId, uint32_t outputPinId) {
  // Both pins are fixed, so this only checks the ids, 0 and 1, and builds nothing.
  return inputPinId == kInputPinType && outputPinId == kOutputPinType ? com::S_OK : com::E_INVALIDARG;
}

com::HRESULT TSimTunerFilter::GetControlNode(uint32_t, uint32_t, uint32_t nodeType, com::IUnknown** node) {
  if (!node) return com::E_POINTER;
  *node = nullptr;
  if (!Device().Node(nodeType)) return com::E_INVALIDARG;
  // Each call makes a new node object on the shared device; the two pin ids play no part. The
  // caller owns the reference that QueryInterface adds.
  return com::Make<TSimControlNode>(DevicePtr(), nodeType)->QueryInterface(com::IID_IUnknown,
                                                                          reinterpret_cast<void**>(node));
}

// ---- change set ----

com::HRESULT TSimTunerFilter::ChangeMethod(uint32_t id, uint32_t* state) {
  const std::vector<uint8_t> request = bda::KsRequestBytes(bda::KSMETHODSETID_BdaChangeSync, id, bda::KSMETHOD_TYPE_NONE);
  uint8_t answer[4] = {};
  const com::HRESULT hr = Device().Call(KsKind::Method, KsTarget::Filter, bda::KSMETHODSETID_BdaChangeSync, id,
                                        bda::KSMETHOD_TYPE_NONE, kNoNode, request.data(), uint32_t(request.size()),
                                        state ? answer : nullptr, state ? 4 : 0);
  // Assembled low byte first: 01 00 00 00 gives 1. It is written on failure too, where an
  // untouched answer reads as 0.
  if (state) *state = uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 | uint32_t(answer[3]) << 24;
  return hr;
}

com::HRESULT TSimTunerFilter::StartChanges() { return ChangeMethod(bda::KSMETHOD_BDA_START_CHANGES); }
com::HRESULT TSimTunerFilter::CheckChanges() { return ChangeMethod(bda::KSMETHOD_BDA_CHECK_CHANGES); }
com::HRESULT TSimTunerFilter::CommitChanges() { return ChangeMethod(bda::KSMETHOD_BDA_COMMIT_CHANGES); }
com::HRESULT TSimTunerFilter::GetChangeState(uint32_t* state) {
  // Checked here because ChangeMethod takes a null state as a call without an answer.
  if (!state) return com::E_POINTER;
  return ChangeMethod(bda::KSMETHOD_BDA_GET_CHANGE_STATE, state);
}

}  // namespace sim
