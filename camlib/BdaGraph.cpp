/*
 * Builds a filter graph holding a DVB-S network provider and the caller's tuner, and joins their
 * pins. Build asks CreateDVBSNetworkProvider for the provider, which in turn gets its tuning space
 * from GetDVBSTuningSpace; that one looks in the system container first and creates and adds a
 * space only when none is found. The functions that return objects answer a failed step with a
 * null pointer, while ConnectPins reports through an HRESULT and the log.
 */
#include "camlib/BdaGraph.h"

#include "camlib/Log.h"
#include "platform/bda/TuningSpaceContainer.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PinUtil.h"

using com::ComPtr;
using com::HRESULT;

namespace {

bool HasUniqueName(bda::ITuningSpace* space, const char16_t* name) {
  com::BSTR b = nullptr;
  if (com::FAILED(space->get_UniqueName(&b))) return false;
  const bool same = b && std::u16string(b) == name;
  // The getter hands ownership of the string to the caller, so it is freed here after the
  // comparison, on a match or not.
  com::SysFreeString(b);
  return same;
}

// The first pin of the filter that is free, of the direction and, when a name
// is given, of exactly that name.
ComPtr<dshow::IPin> FreePin(dshow::IBaseFilter* filter, dshow::PIN_DIRECTION dir, const char16_t* name) {
  for (auto& pin : dshow::PinsOf(filter, dir))
    if (!dshow::ConnectedPin(pin.Get()) && (!name || dshow::PinName(pin.Get()) == name)) return pin;
  return {};
}

}  // namespace

// Only creates and fills the object; GetDVBSTuningSpace is what puts it into the system container.
ComPtr<bda::ITuningSpace> CreateDVBSTuningSpace() {
  auto space = com::CreateInstance<bda::IDVBSTuningSpace>(bda::CLSID_DVBSTuningSpace, bda::IID_IDVBSTuningSpace);
  auto locator = com::CreateInstance<bda::ILocator>(bda::CLSID_DVBSLocator, bda::IID_IDVBSLocator);
  if (!space || !locator) return {};
  space->put_DefaultLocator(locator.Get());
  space->put_NetworkType(bda::CLSID_DVBSNetworkProvider);
  space->put_SystemType(bda::DVB_Satellite);
  space->put_FrequencyMapping(u"");
  space->put_FriendlyName(u"Local DVBS Tuner");
  // HasUniqueName searches for exactly this name later. If the two differed, each lookup would
  // miss the stored space and try to add another.
  space->put_UniqueName(kDvbsTuningSpaceName);
  space->put_HighOscillator(-1);
  space->put_InputRange(u"-1");
  space->put_LNBSwitch(-1);
  space->put_LowOscillator(-1);
  space->put_SpectralInversion(bda::BDA_SPECTRAL_INVERSION_NOT_SET);
  return com::QueryAs<bda::ITuningSpace>(space.Get(), bda::IID_ITuningSpace);
}

ComPtr<bda::ITuningSpace> GetDVBSTuningSpace() {
  auto container =
      com::CreateInstance<bda::ITuningSpaceContainer>(bda::CLSID_SystemTuningSpaces, bda::IID_ITuningSpaceContainer);
  if (!container) return {};
  ComPtr<bda::IEnumTuningSpaces> spaces;
  if (com::SUCCEEDED(container->get_EnumTuningSpaces(spaces.Put())) && spaces) {
    for (;;) {
      // Declared inside the loop, so each Next fills an empty pointer and the space just rejected
      // is released.
      ComPtr<bda::ITuningSpace> space;
      uint32_t fetched = 0;
      // Next answers something other than S_OK when it runs out, so the end of the list and an
      // error both leave the loop and lead to creating a space.
      if (spaces->Next(1, space.Put(), &fetched) != com::S_OK || fetched != 1 || !space) break;
      if (HasUniqueName(space.Get(), kDvbsTuningSpaceName)) return space;
    }
  }
  auto space = CreateDVBSTuningSpace();
  if (!space) return {};
  int32_t index = 0;
  // A space that could not be added is dropped, so callers only get one that the container holds.
  if (com::FAILED(container->Add(space.Get(), &index))) return {};
  return space;
}

ComPtr<dshow::IBaseFilter> CreateDVBSNetworkProvider() {
  auto space = GetDVBSTuningSpace();
  com::GUID type{};
  if (!space || com::FAILED(space->get_NetworkType(&type))) return {};
  // The network type doubles as the class id of the provider; for a space made here it is
  // CLSID_DVBSNetworkProvider.
  auto provider = com::CreateInstance<dshow::IBaseFilter>(type, dshow::IID_IBaseFilter);
  auto tuner = com::QueryAs<bda::ITuner>(provider.Get(), bda::IID_ITuner);
  ComPtr<bda::ITuneRequest> request;
  if (!tuner || com::FAILED(space->CreateTuneRequest(request.Put())) || !request) return {};
  // The request was created by this same space, which is set on the tuner first.
  if (com::FAILED(tuner->put_TuningSpace(space.Get())) || com::FAILED(tuner->put_TuneRequest(request.Get()))) return {};
  return provider;
}

bool CBDAGraph::Build(dshow::IBaseFilter* tuner, const std::u16string& tunerName) {
  dshow::RegisterClasses();  // the system's graph is there in every process
  graph_ = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  control_ = com::QueryAs<dshow::IMediaControl>(graph_.Get(), dshow::IID_IMediaControl);
  provider_ = CreateDVBSNetworkProvider();
  if (!provider_) {
    LOG_Debug("CreateDVBSNetworkProvider Failed");
    return false;
  }
  if (graph_) {
    // Both filters must be in the graph before their pins can be connected through it.
    graph_->AddFilter(provider_.Get(), u"Network DVBS Provider");
    graph_->AddFilter(tuner, tunerName.c_str());
  }
  // The outcome does not enter Build's result; a failed connection shows only in the log. Without
  // a graph, ConnectPins logs that and returns E_POINTER.
  ConnectPins(graph_.Get(), provider_.Get(), tuner);
  return true;
}

HRESULT CBDAGraph::ConnectPins(dshow::IGraphBuilder* builder, dshow::IBaseFilter* from, dshow::IBaseFilter* to,
                               const char16_t* outName, const char16_t* inName) {
  if (!builder) {
    LOG_Debug("ConnectPins builder == NULL");
    return com::E_POINTER;
  }
  if (!from) {
    LOG_Debug("ConnectPins out_from == NULL");
    return com::E_POINTER;
  }
  if (!to) {
    LOG_Debug("ConnectPins in_to == NULL");
    return com::E_POINTER;
  }
  auto out = FreePin(from, dshow::PINDIR_OUTPUT, outName);
  if (!out) {
    LOG_Debug("CBDAGraph::ConnectPins() - No output pin found on filter");
    return com::E_FAIL;
  }
  auto in = FreePin(to, dshow::PINDIR_INPUT, inName);
  if (!in) {
    LOG_Debug("CBDAGraph::ConnectPins() - No input pin found on filter");
    return com::E_FAIL;
  }
  // Connect may insert further filters between the two pins when they cannot be joined directly.
  const HRESULT hr = builder->Connect(out.Get(), in.Get());
  if (com::FAILED(hr)) LOG_Debug("CBDAGraph::ConnectPins() - Could not connect pins together.");
  return hr;
}
