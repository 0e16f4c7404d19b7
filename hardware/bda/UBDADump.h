#pragma once
// The sample sink at the end of a tuner's BDA graph ("Data Dump"): its input
// pin takes whatever the last receiver component delivers and hands each
// sample's bytes to one callback, the owning tuner's ProcessBuffer, on the
// graph's streaming thread. TBDADumper adds the interfaces a network provider
// asks of a transport-information filter, as inert stubs.
//
// Threads: the capture thread calls Receive; the user-interface thread sets
// the callback and stops the graph. The pin's receive lock serialises them:
// a callback change waits for a running delivery, and no delivery starts
// while the callback is replaced.
#include <atomic>
#include <memory>
#include <mutex>

#include "hardware/tuner/PidCallbacks.h"
#include "platform/bda/TifInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"

namespace hardware {

inline constexpr com::CLSID CLSID_BDADump = {0xAB03ED29, 0xFE70, 0x49D7, {0xB5, 0xFD, 0x27, 0x35, 0xCA, 0x34, 0x5C, 0x06}};

class TBDADumpPin final : public dshow::TBCRenderedInputPin {
public:
  TBDADumpPin(dshow::TBCBaseFilter* filter, std::recursive_mutex* filterLock);

  void SetCallback(TTSBufferCallback callback);
  com::HRESULT CheckMediaType(const dshow::MediaType&) override { return com::S_OK; }
  com::HRESULT Receive(dshow::IMediaSample* sample) override;
  com::HRESULT Inactive() override;
  com::HRESULT ReceiveCanBlock() override { return com::S_OK; }

private:
  std::mutex receiveLock_;
  TTSBufferCallback callback_;  // guarded by receiveLock_
};

class TBDADump : public dshow::TBCBaseFilter {
public:
  TBDADump();
  ~TBDADump() override;

  int GetPinCount() override { return 1; }
  dshow::TBCBasePin* GetPin(int n) override;
  // An empty callback detaches; E_FAIL when the pin does not exist.
  com::HRESULT SetCallback(TTSBufferCallback callback);

  // Sinks alive in the process (leak checks).
  static int LiveCount() { return live_.load(); }

private:
  std::unique_ptr<TBDADumpPin> pin_;
  static inline std::atomic<int> live_{0};
};

class TBDADumper final : public TBDADump,
                         public bda::IFrequencyMap,
                         public bda::ITIFNotify,
                         public bda::ITIFMarker,
                         public bda::ITuneRequestInfo,
                         public com::IConnectionPointContainer {
public:
  TBDADumper();
  ~TBDADumper() override;
  com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return TBDADump::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBDADump::AddRef(); }
  uint32_t Release() override { return TBDADump::Release(); }
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // IFrequencyMap: no mapping, S_FALSE throughout.
  com::HRESULT get_FrequencyMapping(uint32_t* count, uint32_t** list) override;
  com::HRESULT put_FrequencyMapping(uint32_t, const uint32_t*) override { return com::S_FALSE; }
  com::HRESULT get_CountryCode(uint32_t* code) override;
  com::HRESULT put_CountryCode(uint32_t) override { return com::S_FALSE; }
  com::HRESULT get_DefaultFrequencyMapping(uint32_t, uint32_t* count, uint32_t** list) override;
  com::HRESULT get_CountryCodeList(uint32_t* count, uint32_t** list) override;
  // ITIFNotify
  com::HRESULT Notify1() override { return com::S_FALSE; }
  com::HRESULT Notify2() override { return com::S_FALSE; }
  com::HRESULT Notify3() override { return com::S_FALSE; }
  com::HRESULT Notify4() override { return com::S_FALSE; }
  com::HRESULT Notify5(void*) override { return com::S_OK; }
  // ITuneRequestInfo
  com::HRESULT GetLocatorData(bda::ITuneRequest*) override { return com::S_OK; }
  com::HRESULT GetComponentData(bda::ITuneRequest*) override { return com::S_OK; }
  com::HRESULT CreateComponentList(bda::ITuneRequest*) override { return com::S_OK; }
  com::HRESULT GetNextProgram(bda::ITuneRequest*, bda::ITuneRequest** out) override { return NoRequest(out); }
  com::HRESULT GetPreviousProgram(bda::ITuneRequest*, bda::ITuneRequest** out) override { return NoRequest(out); }
  com::HRESULT GetNextLocator(bda::ITuneRequest*, bda::ITuneRequest** out) override { return NoRequest(out); }
  com::HRESULT GetPreviousLocator(bda::ITuneRequest*, bda::ITuneRequest** out) override { return NoRequest(out); }

  // IConnectionPointContainer: two points that take any number of sinks and never call them.
  com::HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** out) override;
  com::HRESULT FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) override;

private:
  static com::HRESULT NoRequest(bda::ITuneRequest** out);

  com::TConnectionPoint events1_{bda::IID_ITIFEvents1, this};
  com::TConnectionPoint events2_{bda::IID_ITIFEvents2, this};
};

}  // namespace hardware
