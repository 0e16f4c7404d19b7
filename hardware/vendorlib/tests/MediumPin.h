/*
 * Stands in for a tuner's output pin, so that code reading a pin's mediums, such as
 * GetTTHardwareIndex, can run without a device. A query for IKsPin leads to KsQueryMediums, which
 * lists the mediums given to the constructor.
 */
#pragma once
// An output pin whose kernel-streaming side lists given mediums, as a tuner
// filter's pin does.
#include <vector>

#include "platform/bda/PinMediums.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware_test {

class TMediumPin final : public com::TUnknown, public dshow::IPin, public bda::IKsPin {
public:
  // withKsPin false: the pin has no kernel-streaming side.
  explicit TMediumPin(std::vector<bda::REGPINMEDIUM> mediums, bool withKsPin = true)
      : mediums_(std::move(mediums)), withKsPin_(withKsPin) {}
  COM_DECLARE_UNKNOWN(dshow::IPin)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // The two interfaces are separate bases with their own addresses, so the cast must pick the
    // one asked for.
    if (iid == dshow::IID_IPin) return com::GetInterface(static_cast<dshow::IPin*>(this), out);
    // Without the kernel-streaming side the query falls through to the base class.
    if (iid == bda::IID_IKsPin && withKsPin_) return com::GetInterface(static_cast<bda::IKsPin*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Builds a new list on each call and hands it to the caller, who frees it as GetTTHardwareIndex
  // does with CoTaskMemFree.
  com::HRESULT KsQueryMediums(bda::KSMULTIPLE_ITEM** mediums) override {
    *mediums = bda::MakeMediumList(mediums_);
    return com::S_OK;
  }
  // Reports output, so that a search for an output pin can select this one.
  com::HRESULT QueryDirection(dshow::PIN_DIRECTION* dir) override {
    *dir = dshow::PINDIR_OUTPUT;
    return com::S_OK;
  }
  // This method and the ones below only refuse. They leave their out parameters unwritten, so a
  // caller must check the result first.
  com::HRESULT Connect(dshow::IPin*, const dshow::AM_MEDIA_TYPE*) override { return com::E_NOTIMPL; }
  com::HRESULT ReceiveConnection(dshow::IPin*, const dshow::AM_MEDIA_TYPE*) override { return com::E_NOTIMPL; }
  com::HRESULT Disconnect() override { return com::E_NOTIMPL; }
  com::HRESULT ConnectedTo(dshow::IPin**) override { return com::E_NOTIMPL; }
  com::HRESULT ConnectionMediaType(dshow::AM_MEDIA_TYPE*) override { return com::E_NOTIMPL; }
  com::HRESULT QueryPinInfo(dshow::PIN_INFO*) override { return com::E_NOTIMPL; }
  com::HRESULT QueryId(char16_t**) override { return com::E_NOTIMPL; }
  com::HRESULT QueryAccept(const dshow::AM_MEDIA_TYPE*) override { return com::E_NOTIMPL; }
  com::HRESULT EnumMediaTypes(dshow::IEnumMediaTypes**) override { return com::E_NOTIMPL; }
  com::HRESULT QueryInternalConnections(dshow::IPin**, uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT EndOfStream() override { return com::E_NOTIMPL; }
  com::HRESULT BeginFlush() override { return com::E_NOTIMPL; }
  com::HRESULT EndFlush() override { return com::E_NOTIMPL; }
  com::HRESULT NewSegment(dshow::REFERENCE_TIME, dshow::REFERENCE_TIME, double) override { return com::E_NOTIMPL; }

private:
  // Order matters: GetTTHardwareIndex takes dw1 of the first medium.
  std::vector<bda::REGPINMEDIUM> mediums_;
  bool withKsPin_;
};

}  // namespace hardware_test
