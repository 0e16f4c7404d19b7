/*
 * Passes samples straight through a two-pin filter: the input pin accepts stream media, lets its
 * base class check each sample and hands it to the output pin in the same call. The filter owns
 * both pins, and all three share the tuner's device.
 */
#include "sim/tuner/ComponentFilter.h"

#include "platform/com/HResult.h"

namespace sim {

class TSimComponentFilter::TInputPin final : public TKsAccess<dshow::TBCBaseInputPin> {
public:
  TInputPin(std::shared_ptr<TSimBdaDevice> device, size_t component, TSimComponentFilter* filter)
      : TKsAccess(device, KsTarget::Component, device->ComponentInputMedium(component), "Sim capture input", filter,
                  &filter->FilterLock(), u"Input0"),
        owner_(filter) {}
  com::HRESULT CheckMediaType(const dshow::MediaType& mt) override {
    return mt.majortype == bda::KSDATAFORMAT_TYPE_STREAM ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Only S_OK goes on; another success code such as S_FALSE returns upstream with nothing
  // delivered. Otherwise the caller sees the result of the delivery.
  com::HRESULT Receive(dshow::IMediaSample* sample) override {
    const com::HRESULT hr = TBCBaseInputPin::Receive(sample);
    return hr == com::S_OK ? owner_->out_->Deliver(sample) : hr;
  }

private:
  TSimComponentFilter* owner_;
};

TSimComponentFilter::TSimComponentFilter(std::shared_ptr<TSimBdaDevice> device, size_t component)
    : TKsAccess(device, KsTarget::Component, std::nullopt, "Sim BDA capture", CLSID_Proxy) {
  in_ = std::make_unique<TInputPin>(device, component, this);
  out_ = std::make_unique<TSimStreamOutputPin>(device, KsTarget::Component, device->ComponentOutputMedium(component),
                                               this, u"MPEG2 Transport");
}

dshow::TBCBasePin* TSimComponentFilter::GetPin(int n) {
  if (n == 0) return in_.get();
  if (n == 1) return out_.get();
  return nullptr;
}

}  // namespace sim
