// Building a tuner's graph: connections by pin medium, the receiver
// components behind the tuner, the tuning space, and the control nodes.
#include <algorithm>

#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UFilterPins.h"
#include "hardware/bda/USysDevEnum.h"
#include "hardware/bda/UVendorDetect.h"
#include "platform/bda/PinMediums.h"
#include "platform/bda/VendorCi.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/HResult.h"
#include "platform/com/TaskMem.h"
#include "platform/rtl/CodePage.h"

namespace hardware {

namespace {

// These limits size the arrays handed to the driver and also cap the counts it reports back.
constexpr uint32_t kMaxNodeTypes = 10;
constexpr uint32_t kMaxNodeDescriptors = 20;

// The mediums of a pin; empty when it has none or does not say.
std::vector<bda::REGPINMEDIUM> PinMediums(dshow::IPin* pin) {
  auto ks = com::QueryAs<bda::IKsPin>(pin, bda::IID_IKsPin);
  bda::KSMULTIPLE_ITEM* block = nullptr;
  if (!ks || com::FAILED(ks->KsQueryMediums(&block)) || !block) return {};
  auto mediums = bda::ReadMediumList(block);
  // The driver allocated the block and the caller owns it, so it is freed here once the mediums
  // have been read out.
  com::CoTaskMemFree(block);
  return mediums;
}

}  // namespace

// Keeps the part that names the device and drops the interface class, which differs between a
// tuner and its receiver component. For example "@device:pnp:\\?\pci#a#b#{c}\d" becomes
// "\\?\pci#a#b". Without the "\\?\" mark the text is kept from its start, and without "#{" to its
// end.
std::string TrimDevicePath(const std::string& path) {
  const size_t start = path.find("\\\\?\\");
  const size_t from = start == std::string::npos ? 0 : start;
  const size_t end = path.find("#{", from);
  return path.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Gives the text that a component's path must contain to count as part of this device. A path with
// "\\?\" is trimmed; "@device:sw:{A}\Name" gives "Name"; any other text loses its first character,
// and an empty one stays empty.
std::string ComponentKey(const std::string& deviceID) {
  if (deviceID.find("\\\\?\\") != std::string::npos) return TrimDevicePath(deviceID);
  const size_t brace = deviceID.find("}\\");
  if (brace != std::string::npos) return deviceID.substr(brace + 2);
  return deviceID.empty() ? deviceID : deviceID.substr(1);
}

bool TBDADevice::MediumsMatch(dshow::IPin* outPin, dshow::IPin* inPin) {
  if (!outPin || !inPin) return false;
  const auto outs = PinMediums(outPin);
  const auto ins = PinMediums(inPin);
  // A pin that names no medium connects to anything.
  if (outs.empty() || ins.empty()) return true;
  // One common pair is enough. Class and dw1 must both agree, so pins that share a medium class
  // but differ in dw1 are not joined.
  for (const auto& o : outs)
    for (const auto& i : ins)
      if (o.clsMedium == i.clsMedium && o.dw1 == i.dw1) return true;
  return false;
}

// Appends one filter to the graph, or leaves it out of the graph when the pins do not fit or the
// connection fails. The mediums are compared before the graph is touched.
com::HRESULT TBDADevice::ConnectByMedium(dshow::IBaseFilter* upstream, dshow::IBaseFilter* downstream,
                                         const std::string& filterName) {
  com::ComPtr<dshow::IPin> outPin, inPin;
  if (!Graph || !GetOutputPin(upstream, outPin) || !GetInputPin(downstream, inPin) ||
      !MediumsMatch(outPin.Get(), inPin.Get()))
    return com::E_FAIL;
  // ConnectDirect works only on pins whose filters are already in the graph, so the filter is
  // added first and removed again on failure.
  if (com::FAILED(Graph->AddFilter(downstream, rtl::Utf8ToUtf16(filterName).c_str()))) return com::E_FAIL;
  com::HRESULT hr = Graph->ConnectDirect(outPin.Get(), inPin.Get(), nullptr);
  // A connection that is to be skipped is made, undone and reported as a failure, so the caller
  // moves on to the next component. Both pins are disconnected because the graph's Disconnect
  // breaks one side only.
  if (skipLeft_ > 0 && com::SUCCEEDED(hr)) {
    Graph->Disconnect(inPin.Get());
    Graph->Disconnect(outPin.Get());
    --skipLeft_;
    hr = com::E_FAIL;
  }
  if (com::FAILED(hr)) Graph->RemoveFilter(downstream);
  return hr;
}

// Extends the chain from its last filter, by at most one component per attempt. The chain must
// already hold a filter, since each connection starts from its end.
void TBDADevice::AddReceiverComponents() {
  const std::string key = ComponentKey(DeviceID);
  const int attempts = Vendor == bvDigitalDevices ? 5 : 2;
  const TSysDevEnum components(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT);
  // Read once, with the same index as the device list, because every pass goes through all paths
  // again.
  std::vector<std::string> paths;
  for (int i = 0; i < components.DeviceCount(); ++i) {
    TFilCatNode node;
    components.GetDevice(i, node);
    std::string path = node.DevicePath;
    if (path.empty()) path = com::MonikerDisplayName(components.GetDeviceMoniker(i).Get());
    paths.push_back(std::move(path));
  }
  // Pass A takes the device's own components, pass B those of other devices.
  auto pass = [&](bool own) {
    for (int i = 0; i < components.DeviceCount(); ++i) {
      if ((paths[size_t(i)].find(key) != std::string::npos) != own) continue;
      TFilCatNode node;
      components.GetDevice(i, node);
      auto filter = components.CreateDeviceFilter(i);
      // The end of the chain is read afresh here, so a component added by one attempt is the
      // upstream filter of the next.
      if (!filter || com::FAILED(ConnectByMedium(FilterChain.back().Get(), filter.Get(), node.FriendlyName))) continue;
      FilterChain.push_back(std::move(filter));
      return true;
    }
    return false;
  };
  for (int attempt = 0; attempt < attempts; ++attempt) {
    skipLeft_ = 0;
    bool found = pass(true);
    if (!found) {
      // Skipping applies to components of other devices alone. With SkipComponents at 1, the first
      // one that connects is undone and the second is kept; the next attempt starts with the full
      // count again.
      skipLeft_ = SkipComponents;
      found = pass(false);
    }
    if (!found) break;
  }
  skipLeft_ = 0;
}

com::ComPtr<bda::ITuningSpace> TBDADevice::CreateTuningSpace(uint8_t networkType) {
  struct TSpaceKind {
    com::CLSID space, locator;
    com::GUID networkType;
    const char16_t* name;
    int32_t systemType;  // -1: not set
  };
  // The row order is the networkType value: 0 cable, 1 satellite, 2 terrestrial, 3 ATSC.
  // Reordering the rows would change what callers get.
  static const TSpaceKind kKinds[] = {
      {bda::CLSID_DVBTuningSpace, bda::CLSID_DVBCLocator, bda::DVB_CABLE_TV_NETWORK_TYPE, u"Lumivarta-Cable", bda::DVB_Cable},
      {bda::CLSID_DVBSTuningSpace, bda::CLSID_DVBSLocator, bda::DVB_SATELLITE_TV_NETWORK_TYPE, u"Lumivarta-Satellite",
       bda::DVB_Satellite},
      {bda::CLSID_DVBTuningSpace, bda::CLSID_DVBTLocator, bda::DVB_TERRESTRIAL_TV_NETWORK_TYPE,
       u"Lumivarta-Terrestrial", bda::DVB_Terrestrial},
      {bda::CLSID_ATSCTuningSpace, bda::CLSID_ATSCLocator, bda::ATSC_TERRESTRIAL_TV_NETWORK_TYPE, u"Lumivarta-ATSC", -1},
  };
  if (networkType > 3) return {};
  const TSpaceKind& kind = kKinds[networkType];
  auto space = com::CreateInstance<bda::ITuningSpace>(kind.space, bda::IID_ITuningSpace);
  if (!space) return {};
  space->put_UniqueName(kind.name);
  space->put_FriendlyName(kind.name);
  space->put_FrequencyMapping(u"-1");
  if (kind.systemType >= 0)
    if (auto dvb = com::QueryAs<bda::IDVBTuningSpace>(space.Get(), bda::IID_IDVBTuningSpace))
      dvb->put_SystemType(bda::DVBSystemType(kind.systemType));
  space->put_NetworkType(kind.networkType);
  // A locator that cannot be created is not an error: the space is returned without a default one.
  if (auto locator = com::CreateInstance<bda::ILocator>(kind.locator, bda::IID_ILocator))
    space->put_DefaultLocator(locator.Get());
  if (networkType == 1)
    if (auto sat = com::QueryAs<bda::IDVBSTuningSpace>(space.Get(), bda::IID_IDVBSTuningSpace)) {
      // Universal LNB values in kHz. Below 11.7 GHz the low oscillator applies, so 10.744 GHz
      // arrives at 994 MHz; above it the high one, so 12.0 GHz arrives at 1400 MHz.
      sat->put_LowOscillator(9750000);
      sat->put_LNBSwitch(11700000);
      sat->put_HighOscillator(10600000);
    }
  return space;
}

// Calls fn for the control nodes between pin 0 and pin 1 of every filter in the chain; filters
// without a topology are passed over. The node is released after the call, so fn must take its own
// reference to keep it.
void TBDADevice::ForEachControlNode(const std::function<void(com::IUnknown*)>& fn) {
  for (const auto& filter : FilterChain) {
    auto topology = com::QueryAs<bda::IBDA_Topology>(filter.Get(), bda::IID_IBDA_Topology);
    if (!topology) continue;
    uint32_t types[kMaxNodeTypes] = {}, count = 0;
    if (com::FAILED(topology->GetNodeTypes(&count, kMaxNodeTypes, types))) continue;
    for (uint32_t i = 0; i < std::min(count, kMaxNodeTypes); ++i) {
      com::ComPtr<com::IUnknown> node;
      if (com::SUCCEEDED(topology->GetControlNode(0, 1, types[i], node.Put())) && node) fn(node.Get());
    }
  }
}

std::vector<bda::BDANODE_DESCRIPTOR> NodeDescriptors(dshow::IBaseFilter* filter) {
  auto topology = com::QueryAs<bda::IBDA_Topology>(filter, bda::IID_IBDA_Topology);
  bda::BDANODE_DESCRIPTOR nodes[kMaxNodeDescriptors] = {};
  uint32_t count = 0;
  if (!topology || com::FAILED(topology->GetNodeDescriptors(&count, kMaxNodeDescriptors, nodes))) return {};
  return {nodes, nodes + std::min(count, kMaxNodeDescriptors)};
}

// The first PID filter node decides: if its control node cannot be had, the result is empty and
// later descriptors are not tried.
com::ComPtr<com::IUnknown> TBDADevice::PidFilterNode() {
  for (const auto& d : NodeDescriptors(TunerFilter.Get())) {
    if (d.guidFunction != bda::KSNODE_BDA_PID_FILTER) continue;
    auto topology = com::QueryAs<bda::IBDA_Topology>(TunerFilter.Get(), bda::IID_IBDA_Topology);
    com::ComPtr<com::IUnknown> node;
    if (com::SUCCEEDED(topology->GetControlNode(0, 1, d.ulBdaNodeType, node.Put()))) return node;
    return {};
  }
  return {};
}

com::ComPtr<dshow::IBaseFilter> TBDADevice::FindDDCIFilter() {
  // Starts at 1, so the first filter of the chain is never asked. Success of the property request
  // marks the filter; the answer's bytes are not looked at.
  for (size_t i = 1; i < FilterChain.size(); ++i) {
    auto control = com::QueryAs<bda::IKsControl>(FilterChain[i].Get(), bda::IID_IKsControl);
    if (!control) continue;
    std::vector<uint8_t> request =
        bda::KsRequestBytes(bda::KSPROPSETID_DD_CIProbe, bda::DD_CI_PROBE, bda::KSPROPERTY_TYPE_GET);
    uint8_t answer[4] = {};
    uint32_t returned = 0;
    if (com::SUCCEEDED(control->KsProperty(request.data(), uint32_t(request.size()), answer, 4, &returned)))
      return FilterChain[i];
  }
  return {};
}

template <class Fn>
com::HRESULT TBDADevice::ForAllControls(Fn fn) {
  // Having no control at all is an error of its own, so that callers do not take it for a
  // completed step.
  if (DeviceControls.empty()) return com::E_NOTIMPL;
  com::HRESULT hr = com::S_OK;
  for (const auto& control : DeviceControls) {
    hr = fn(control.Get());
    // The first failure ends the round: later controls are not called, and the earlier ones are
    // not rolled back here.
    if (com::FAILED(hr)) break;
  }
  return hr;
}

// A change runs as start, check and commit, in that order; settings made in between take effect
// with the commit.
com::HRESULT TBDADevice::StartAllChanges() {
  return ForAllControls([](bda::IBDA_DeviceControl* c) { return c->StartChanges(); });
}
com::HRESULT TBDADevice::CheckAllChanges() {
  return ForAllControls([](bda::IBDA_DeviceControl* c) { return c->CheckChanges(); });
}
com::HRESULT TBDADevice::CommitAllChanges() {
  return ForAllControls([](bda::IBDA_DeviceControl* c) { return c->CommitChanges(); });
}

// Direction 0 asks the first input pin, 1 the first output pin, and anything higher the filter
// itself. A pin without the interface also falls back to the filter. On false, out is empty.
bool TBDADevice::GetKsPropertySet(dshow::IBaseFilter* filter, com::ComPtr<bda::IKsPropertySet>& out,
                                  uint8_t pinDirection) {
  out.Reset();
  if (!filter) return false;
  if (pinDirection <= 1) {
    com::ComPtr<dshow::IPin> pin;
    const auto dir = pinDirection == 0 ? dshow::PINDIR_INPUT : dshow::PINDIR_OUTPUT;
    if (GetPinByDirection(filter, dir, 0, pin) == com::S_OK)
      out = com::QueryAs<bda::IKsPropertySet>(pin.Get(), bda::IID_IKsPropertySet);
  }
  if (!out) out = com::QueryAs<bda::IKsPropertySet>(filter, bda::IID_IKsPropertySet);
  return bool(out);
}

}  // namespace hardware
