/*
 * Gives code that walks a filter's pins something to walk, with no graph and no media behind it.
 * The filter holds a fixed list of pins and hands out an enumerator over them; a pin made here can
 * tell its direction and nothing more. The remaining interface methods answer E_NOTIMPL and leave
 * their outputs untouched, so code under test must not read those after a call.
 */
#pragma once
// A filter that has nothing but pins of given directions, for code that finds
// filters and walks their pins.
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Enumerator.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware_test {

using com::E_NOTIMPL;
using com::HRESULT;

class TFakePin final : public com::TUnknown, public dshow::IPin {
public:
  explicit TFakePin(dshow::PIN_DIRECTION dir) : dir_(dir) {}
  COM_DECLARE_UNKNOWN(dshow::IPin)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // The object has two bases, so the cast picks the IPin part, whose address the caller will use
    // as an IPin.
    if (iid == dshow::IID_IPin) return com::GetInterface(static_cast<dshow::IPin*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT QueryDirection(dshow::PIN_DIRECTION* dir) override {
    *dir = dir_;
    return com::S_OK;
  }
  HRESULT Connect(dshow::IPin*, const dshow::AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(dshow::IPin*, const dshow::AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return E_NOTIMPL; }
  HRESULT ConnectedTo(dshow::IPin**) override { return E_NOTIMPL; }
  HRESULT ConnectionMediaType(dshow::AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // Nothing is filled in, neither name nor owning filter; code that needs them wants a pin of the
  // test's own, passed through the filter's second constructor.
  HRESULT QueryPinInfo(dshow::PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryId(char16_t**) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const dshow::AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(dshow::IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(dshow::IPin**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return E_NOTIMPL; }
  HRESULT BeginFlush() override { return E_NOTIMPL; }
  HRESULT EndFlush() override { return E_NOTIMPL; }
  HRESULT NewSegment(dshow::REFERENCE_TIME, dshow::REFERENCE_TIME, double) override { return E_NOTIMPL; }

private:
  dshow::PIN_DIRECTION dir_;
};

// With enumerable = false, EnumPins fails.
class TFakeFilter final : public com::TUnknown, public dshow::IBaseFilter {
public:
  explicit TFakeFilter(std::vector<dshow::PIN_DIRECTION> pins = {}, bool enumerable = true) : enumerable_(enumerable) {
    // The pointer returned by Make is a temporary that lets go at the end of the statement; the
    // entry in the list is what keeps the pin alive.
    for (auto dir : pins) pins_.emplace_back(com::Make<TFakePin>(dir).Get());
  }
  // A filter with pins of the test's own making.
  explicit TFakeFilter(std::vector<com::ComPtr<dshow::IPin>> pins) : pins_(std::move(pins)), enumerable_(true) {}
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer serves
    // all three.
    if (iid == dshow::IID_IBaseFilter || iid == dshow::IID_IMediaFilter || iid == dshow::IID_IPersist)
      return com::GetInterface(static_cast<dshow::IBaseFilter*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT EnumPins(dshow::IEnumPins** out) override {
    // Fails before touching the output, so the caller's pointer keeps whatever it held.
    if (!enumerable_) return com::E_FAIL;
    using TPinEnum = com::TInterfaceEnum<dshow::IEnumPins, dshow::IPin, dshow::IID_IEnumPins>;
    // The enumerator starts out owned by a temporary. QueryInterface gives the caller a reference
    // of its own, which keeps the enumerator alive once the temporary is gone.
    return com::Make<TPinEnum>(pins_)->QueryInterface(dshow::IID_IEnumPins, reinterpret_cast<void**>(out));
  }
  // Borrowed: no reference is added for the caller, so the pointer is good only while something
  // else holds the pin. An index past the end throws.
  dshow::IPin* Pin(size_t i) const { return pins_.at(i).Get(); }

  HRESULT GetClassID(com::CLSID*) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Run(dshow::REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT GetState(uint32_t, dshow::FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT SetSyncSource(dshow::IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT GetSyncSource(dshow::IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT FindPin(const char16_t*, dshow::IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(dshow::FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(dshow::IFilterGraph*, const char16_t*) override { return E_NOTIMPL; }
  HRESULT QueryVendorInfo(char16_t**) override { return E_NOTIMPL; }

private:
  std::vector<com::ComPtr<dshow::IPin>> pins_;
  bool enumerable_;
};

}  // namespace hardware_test
