#pragma once
// The filter of a simulated BDA tuner as the system device enumerator binds
// it: antenna input pin and transport-stream output pin with their mediums
// (the output pin only once the topology creates it, for lazy devices), the
// topology with its control nodes, the change set, and kernel-streaming
// access on filter and pins. While the
// filter is active its output pin delivers what the frontend receives.
#include <memory>

#include "platform/bda/BdaInterfaces.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/OutputPin.h"
#include "sim/tuner/KsAccess.h"

namespace sim {

// How sim components recognise a simulated tuner filter.
class ISimBdaFilter : public com::IUnknown {
public:
  virtual TSimBdaDevice* SimDevice() = 0;
};
inline constexpr com::IID IID_ISimBdaFilter = {0x5C9E1D31, 0x7A41, 0x4B8E, {0x9A, 0x1F, 0x53, 0x49, 0x4D, 0x42, 0x44, 0x41}};

// The class of every kernel-streaming device filter.
inline constexpr com::CLSID CLSID_Proxy = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// An output pin that hands a device's bytes downstream in samples.
class TSimStreamOutputPin final : public TKsAccess<dshow::TBCBaseOutputPin> {
public:
  TSimStreamOutputPin(std::shared_ptr<TSimBdaDevice> device, KsTarget target, bda::REGPINMEDIUM medium,
                      dshow::TBCBaseFilter* filter, const char16_t* name);
  com::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  com::HRESULT GetMediaType(int position, dshow::MediaType* mt) override;
  com::HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override;
  // Streaming thread: the bytes in as many samples as they need.
  void DeliverBytes(const uint8_t* data, size_t length);
};

class TSimTunerFilter final : public TKsAccess<dshow::TBCBaseFilter>,
                              public bda::IBDA_Topology,
                              public bda::IBDA_DeviceControl,
                              public ISimBdaFilter {
public:
  explicit TSimTunerFilter(std::shared_ptr<TSimBdaDevice> device);
  ~TSimTunerFilter() override;

  com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return TKsAccess::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TKsAccess::AddRef(); }
  uint32_t Release() override { return TKsAccess::Release(); }
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  int GetPinCount() override;
  dshow::TBCBasePin* GetPin(int n) override;
  com::HRESULT Stop() override;
  com::HRESULT Pause() override;
  com::HRESULT Run(dshow::REFERENCE_TIME start) override;

  // IBDA_Topology
  com::HRESULT GetNodeTypes(uint32_t* count, uint32_t max, uint32_t* types) override;
  com::HRESULT GetNodeDescriptors(uint32_t* count, uint32_t max, bda::BDANODE_DESCRIPTOR* descriptors) override;
  com::HRESULT GetNodeInterfaces(uint32_t nodeType, uint32_t* count, uint32_t max, com::GUID* interfaces) override;
  com::HRESULT GetPinTypes(uint32_t* count, uint32_t max, uint32_t* types) override;
  com::HRESULT GetTemplateConnections(uint32_t* count, uint32_t max, bda::BDA_TEMPLATE_CONNECTION* connections) override;
  com::HRESULT CreatePin(uint32_t pinType, uint32_t* pinId) override;
  com::HRESULT DeletePin(uint32_t pinId) override;
  com::HRESULT SetMediaType(uint32_t pinId, dshow::AM_MEDIA_TYPE* mt) override;
  com::HRESULT SetMedium(uint32_t pinId, bda::REGPINMEDIUM* medium) override;
  com::HRESULT CreateTopology(uint32_t inputPinId, uint32_t outputPinId) override;
  com::HRESULT GetControlNode(uint32_t inputPinId, uint32_t outputPinId, uint32_t nodeType, com::IUnknown** node) override;
  // IBDA_DeviceControl
  com::HRESULT StartChanges() override;
  com::HRESULT CheckChanges() override;
  com::HRESULT CommitChanges() override;
  com::HRESULT GetChangeState(uint32_t* state) override;
  // ISimBdaFilter
  TSimBdaDevice* SimDevice() override { return &Device(); }

private:
  class TInputPin;
  com::HRESULT ChangeMethod(uint32_t id, uint32_t* state = nullptr);
  void StopStreaming();

  std::unique_ptr<TInputPin> in_;
  std::unique_ptr<TSimStreamOutputPin> out_;  // created by the topology on lazy devices
  bool streaming_ = false;
};

}  // namespace sim
