/*
 * Finds BDA devices by category, turns their monikers into filters and joins the first tuner and
 * receiver component with a network provider and a counting sink. Enumerate supplies the monikers,
 * Bind makes filters of them, and BuildSatGraph adds and connects these in stream order. TuneSat
 * then works on the provider of such a graph, while the sink's counters show what came through.
 * SatWorld only describes a world; BuildSatGraph takes none and uses whatever devices the
 * enumerator lists at that moment.
 */
#pragma once
// Reaching simulated BDA devices the way the program does: through the system
// device enumerator, monikers and filter graphs; and a sink that counts.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/bda/BdaInterfaces.h"
#include "platform/bda/KsProperty.h"
#include "platform/com/Guid.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/InputPin.h"
#include "sim/tuner/World.h"
#include "sim/tuner/tests/SimStreams.h"

namespace sim_test {

using com::ComPtr;
using com::HRESULT;
using namespace sim;

struct Listed {
  std::string name, path;
  ComPtr<com::IMoniker> moniker;
};

inline std::vector<Listed> Enumerate(const com::GUID& category) {
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  ComPtr<com::IEnumMoniker> monikers;
  std::vector<Listed> out;
  // An empty category gives S_FALSE, a success code, and no enumerator, so only S_OK may go on to
  // the loop.
  if (!devEnum || devEnum->CreateClassEnumerator(category, monikers.Put(), 0) != com::S_OK) return out;
  com::IMoniker* m = nullptr;
  uint32_t fetched = 0;
  while (monikers->Next(1, &m, &fetched) == com::S_OK) {
    // Next hands over a reference the caller owns, so the smart pointer takes it without adding
    // another, which would leak the moniker.
    ComPtr<com::IMoniker> moniker(m, false);
    ComPtr<com::IPropertyBag> bag;
    moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()));
    auto read = [&](const char16_t* name) {
      com::VARIANT v;
      // Initialised before Read so that VariantClear has a valid variant even when the property is
      // absent; the result is then an empty string.
      com::VariantInit(&v);
      std::string s;
      if (com::SUCCEEDED(bag->Read(name, &v, nullptr))) s = com::Utf8FromWide(v.bstrVal);
      com::VariantClear(&v);
      return s;
    };
    out.push_back({read(u"FriendlyName"), read(u"DevicePath"), moniker});
  }
  return out;
}

// Returns an empty pointer when binding fails; pass hr to learn the reason.
inline ComPtr<dshow::IBaseFilter> Bind(com::IMoniker* m, HRESULT* hr = nullptr) {
  ComPtr<dshow::IBaseFilter> f;
  const HRESULT r = m->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(f.Put()));
  if (hr) *hr = r;
  return f;
}

// Asks the filter's topology for the control node of the given type between pin ids 0 and 1. The
// result is empty if the filter has no topology, the node can't be had, or it lacks the interface
// asked for.
template <class T>
inline ComPtr<T> Node(dshow::IBaseFilter* filter, uint32_t type, const com::IID& iid) {
  auto topology = com::QueryAs<bda::IBDA_Topology>(filter, bda::IID_IBDA_Topology);
  ComPtr<com::IUnknown> node;
  if (!topology || com::FAILED(topology->GetControlNode(0, 1, type, node.Put()))) return {};
  return com::QueryAs<T>(node.Get(), iid);
}

inline std::vector<uint8_t> GuidBytes(const com::GUID& g) {
  rtl::ByteWriter w;
  com::WriteGUID(w, g);
  return w.take();
}

// Writes each value low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline std::vector<uint8_t> Le32(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A sink that takes any stream and counts what arrives.
class TCountingSink final : public dshow::TBCBaseFilter {
public:
  // The base class is built before pin_, so the pin's constructor can already take the filter lock
  // from this unfinished object.
  TCountingSink() : TBCBaseFilter("Counting sink", com::GUID_NULL), pin_(this) {}
  int GetPinCount() override { return 1; }
  dshow::TBCBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  // Atomic so that a test can poll the counters while samples arrive on another thread.
  std::atomic<size_t> bytes{0};
  std::atomic<size_t> samples{0};

private:
  class TPin final : public dshow::TBCRenderedInputPin {
  public:
    explicit TPin(TCountingSink* f) : TBCRenderedInputPin("in", f, &f->FilterLock(), u"In"), owner_(f) {}
    HRESULT CheckMediaType(const dshow::MediaType&) override { return com::S_OK; }
    HRESULT Receive(dshow::IMediaSample* s) override {
      const HRESULT hr = TBCRenderedInputPin::Receive(s);
      // Receive also returns S_FALSE, for instance while flushing, so only S_OK counts as arrived.
      // Bytes grow before samples, so with one streaming thread a reader that sees a new sample
      // also finds its bytes.
      if (hr == com::S_OK) owner_->bytes += size_t(s->GetActualDataLength()), ++owner_->samples;
      return hr;
    }

  private:
    // A plain back pointer: the pin is a member of its filter and can't outlive it, and a counted
    // reference would form a cycle.
    TCountingSink* owner_;
  };
  TPin pin_;
};

// The stream holds 200 packets, 100 for each of the two PIDs. Fast pacing and no lock delay keep
// tests from waiting on the signal.
inline std::shared_ptr<World> SatWorld() {
  auto w = std::make_shared<World>();
  w->Sat(192).Tp({11836, 'H', 27500}).TsData(sim_test::CyclingStream({0x100, 0x200}, 200)).Pace(Pacing::Fast).LockDelay(0);
  return w;
}

// Network provider -> tuner -> capture -> counting sink, connected as the
// program connects them (the first tuner and component of the installation).
struct SatGraph {
  // Members are released in reverse order, so the graph goes last, after this struct's own filter
  // references.
  ComPtr<dshow::IFilterGraph> graph;
  ComPtr<dshow::IBaseFilter> provider, tuner, capture;
  ComPtr<TCountingSink> sink;
};

// The pin is borrowed: don't release it or use it after its filter is gone. Null means no pin in
// that direction.
inline dshow::IPin* FirstPin(dshow::IBaseFilter* f, dshow::PIN_DIRECTION dir) {
  auto pins = dshow::PinsOf(f, dir);
  return pins.empty() ? nullptr : pins[0].Get();  // the filter keeps the pin alive
}

// Stops at the first failure and returns false, leaving g partly filled; its pointers still
// release what was made.
inline bool BuildSatGraph(SatGraph& g) {
  if (com::FAILED(dshow::CreateFilterGraph(nullptr, dshow::IID_IFilterGraph, reinterpret_cast<void**>(g.graph.Put()))))
    return false;
  g.provider = com::CreateInstance<dshow::IBaseFilter>(bda::DVB_SATELLITE_TV_NETWORK_TYPE, dshow::IID_IBaseFilter);
  const auto tuners = Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  const auto components = Enumerate(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT);
  if (!g.provider || tuners.empty() || components.empty()) return false;
  g.tuner = Bind(tuners[0].moniker.Get());
  g.capture = Bind(components[0].moniker.Get());
  g.sink = com::Make<TCountingSink>();
  // The first pair fixes the element type for the braced ones after it. The null test catches a
  // failed Bind, and all filters join the graph before any connection because ConnectDirect needs
  // both pins' filters in it.
  for (auto [f, name] : {std::pair{g.provider.Get(), u"Provider"}, {g.tuner.Get(), u"Tuner"},
                         {g.capture.Get(), u"Capture"}, {static_cast<dshow::IBaseFilter*>(g.sink.Get()), u"Sink"}})
    if (!f || com::FAILED(g.graph->AddFilter(f, name))) return false;
  // The provider's connection has a lazy tuner make its stream pin.
  auto connect = [&](dshow::IBaseFilter* a, dshow::IBaseFilter* b) {
    // Pins are looked up at each connection, not beforehand, since a pin may appear only after an
    // earlier connection.
    dshow::IPin* out = FirstPin(a, dshow::PINDIR_OUTPUT);
    dshow::IPin* in = FirstPin(b, dshow::PINDIR_INPUT);
    return out && in && g.graph->ConnectDirect(out, in, nullptr) == com::S_OK;
  };
  // The order matters: && makes the provider connection first, so a lazy tuner has its output pin
  // when the second call looks for it.
  return connect(g.provider.Get(), g.tuner.Get()) && connect(g.tuner.Get(), g.capture.Get()) &&
         connect(g.capture.Get(), g.sink.Get());
}

// A DVB-S tune request through the provider's ITuner.
inline HRESULT TuneSat(dshow::IBaseFilter* provider, int32_t carrierKHz, bda::Polarisation pol, int32_t symbolRate,
                       const com::CLSID& locatorClass = bda::CLSID_DVBSLocator) {
  auto space = com::CreateInstance<bda::IDVBSTuningSpace>(bda::CLSID_DVBSTuningSpace, bda::IID_IDVBSTuningSpace);
  auto locator = com::CreateInstance<bda::ILocator>(locatorClass, bda::IID_ILocator);
  auto tuner = com::QueryAs<bda::ITuner>(provider, bda::IID_ITuner);
  if (!space || !locator || !tuner) return com::E_FAIL;
  space->put_NetworkType(bda::DVB_SATELLITE_TV_NETWORK_TYPE);
  // Oscillators and switch are in kHz, like the carrier. A transponder at 11836 MHz is passed as
  // 11836000, above the switch, so the 10600000 oscillator applies and the intermediate frequency
  // is 1236000.
  space->put_LowOscillator(9750000);
  space->put_HighOscillator(10600000);
  space->put_LNBSwitch(11700000);
  locator->put_CarrierFrequency(carrierKHz);
  locator->put_SymbolRate(symbolRate);
  // A locator class without IDVBSLocator still gets tuned, just without a polarisation.
  if (auto s = com::QueryAs<bda::IDVBSLocator>(locator.Get(), bda::IID_IDVBSLocator)) s->put_SignalPolarisation(pol);
  ComPtr<bda::ITuneRequest> request;
  if (com::FAILED(space->CreateTuneRequest(request.Put()))) return com::E_FAIL;
  request->put_Locator(locator.Get());
  return tuner->put_TuneRequest(request.Get());
}

}  // namespace sim_test
