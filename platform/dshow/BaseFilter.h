#pragma once
// TBCBaseFilter: the filter half of a filter made of base classes: state
// (stopped, paused, running), reference clock and start time, graph and name,
// pin enumeration. State changes go to the connected pins (Active, Inactive,
// Run). Pins are owned by the derived filter and share its reference count.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/dshow/ClockInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"

namespace dshow {

class TBCBasePin;

// IBaseFilter comes first, so a filter's address is its IBaseFilter (callers
// that hand filters across as plain pointers rely on it).
class TBCBaseFilter : public IBaseFilter, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t msTimeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** out) override;
  HRESULT FindPin(const char16_t* id, IPin** out) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;
  HRESULT QueryVendorInfo(char16_t** info) override;

  virtual int GetPinCount() = 0;
  virtual TBCBasePin* GetPin(int n) = 0;

  // Clock time minus the run start; VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(REFERENCE_TIME& time);
  // Sends an event to the graph (EC_COMPLETE carries this filter as param2).
  HRESULT NotifyEvent(int32_t code, intptr_t param1, intptr_t param2);

  FILTER_STATE State();
  bool IsStopped() { return State() == State_Stopped; }
  bool IsActive() { return State() != State_Stopped; }
  IFilterGraph* FilterGraph();  // no reference: the graph owns the filter
  std::u16string Name();
  REFERENCE_TIME StartTime();
  // The filter lock: held for state changes and connections.
  std::recursive_mutex& FilterLock() { return lock_; }

protected:
  TBCBaseFilter(std::string objectName, const CLSID& clsid);

  // The clock, start time, state and event sink are read by streaming
  // threads, which never take the filter lock.
  com::ComPtr<IReferenceClock> Clock();
  void SetState(FILTER_STATE s) { state_.store(s); }

  std::recursive_mutex lock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};

private:
  std::mutex clockLock_;  // leaf: clock_ and start_
  com::ComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;
  std::string objectName_;
  CLSID clsid_;
  IFilterGraph* graph_ = nullptr;
  std::atomic<IMediaEventSink*> sink_{nullptr};  // the graph's, no reference either
  std::u16string name_;
};

}  // namespace dshow
