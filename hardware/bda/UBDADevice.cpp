/*
 * Builds, runs and takes apart the filter graph of one BDA tuner. OpenDevice links network
 * provider, tuner, receiver components and sample sink in that order, collects the control
 * interfaces, and wraps the start of the graph in two vendor steps. A failed open returns false
 * and leaves its pieces in the fields; CloseDevice releases them and copes with a graph that was
 * only partly built. SystemProvider, set while the provider is made, decides whether the tune
 * request and TIF steps apply.
 */
#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UBDAEnum.h"

#include <exception>

#include "hardware/tuner/UDVBDevice.h"
#include "hardware/bda/UDVBNetworkProvider.h"
#include "hardware/bda/UFilterPins.h"
#include "hardware/bda/UGraphROT.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/bda/USysDevEnum.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "hardware/bda/UVendorDetect.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/HResult.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/rtl/CodePage.h"

namespace hardware {

namespace {

constexpr char kOpenSource[] = "Opendevice";

struct TNetworkKind {
  com::GUID provider;  // also the network type
  const char* providerName;
};

// By network type: cable, satellite, terrestrial, ATSC.
constexpr TNetworkKind kNetworkKinds[] = {
    {bda::DVB_CABLE_TV_NETWORK_TYPE, "Microsoft DVB-C Network Provider"},
    {bda::DVB_SATELLITE_TV_NETWORK_TYPE, "Microsoft DVB-S Network Provider"},
    {bda::DVB_TERRESTRIAL_TV_NETWORK_TYPE, "Microsoft DVB-T Network Provider"},
    {bda::ATSC_TERRESTRIAL_TV_NETWORK_TYPE, "Microsoft ATSC Network Provider"},
};

constexpr char kInternalProviderName[] = "Internal DVB-X Network Provider";
constexpr char kSinkName[] = "BDA Sample Dumper";

}  // namespace

TBDADevice::TBDADevice(const TDeviceEntry& entry) : TDVBHardware(entry) {
  if (!HasOption(core::UseHardwareFilter)) StartDataWait(2000);
  TTHandle = -1;
}

// Close has to be called here: in the base destructor this class's overrides, CloseDevice among
// them, are no longer reachable.
TBDADevice::~TBDADevice() { Close(); }

void TBDADevice::LogLine(int32_t level, const std::string& source, const std::string& text) {
  if (Log) Log->LogText(level, source, text);
}

// ---- Opening ---------------------------------------------------------------------

bool TBDADevice::CreateNetworkProvider() {
  // useMSNP wins over NoStandard: with both set, the system's provider is still tried.
  StandardPath = !HasOption(core::NoStandard) || HasOption(core::useMSNP);
  SystemProvider = false;
  // Types from 4 up use entry 1, the satellite one.
  const TNetworkKind& kind = kNetworkKinds[NetworkType < 4 ? NetworkType : 1];
  if (StandardPath) {
    com::HRESULT hr = com::E_FAIL;
    try {
      NetworkProvider = com::CreateInstance<dshow::IBaseFilter>(kind.provider, dshow::IID_IBaseFilter, &hr);
    } catch (const std::exception& e) {
      LogLine(99, "TBDADevice", e.what());
    }
    // hr may report success although no pointer came back; E_FAIL is logged then, so the line
    // never reads as a success.
    if (!NetworkProvider) LogLine(99, "Add Networkprovider", com::HResultText(com::FAILED(hr) ? hr : com::E_FAIL));
    SystemProvider = bool(NetworkProvider);
  }
  std::string name = kind.providerName;
  if (!NetworkProvider) {
    NetworkProvider = com::Make<TDVBNetworkProvider>();
    name = kInternalProviderName;
  }
  return com::SUCCEEDED(Graph->AddFilter(NetworkProvider.Get(), rtl::Utf8ToUtf16(name).c_str()));
}

// FilterChain must not be empty here; OpenDevice puts the tuner in it first, and the sink goes
// onto its last filter.
bool TBDADevice::ConnectSink() {
  Dumper = com::Make<TBDADumper>();
  DumperFilter = com::ComPtr<dshow::IBaseFilter>(Dumper.Get());
  if (com::SUCCEEDED(ConnectByMedium(FilterChain.back().Get(), DumperFilter.Get(), kSinkName))) return true;
  LogLine(-1, kOpenSource, "failed to connect BDA Sample Dumper");
  return false;
}

void TBDADevice::CollectNodeControls() {
  DeviceControls.clear();
  // Filters without the interface are passed over, so positions here need not match those in
  // FilterChain.
  for (const auto& filter : FilterChain)
    if (auto control = com::QueryAs<bda::IBDA_DeviceControl>(filter.Get(), bda::IID_IBDA_DeviceControl))
      DeviceControls.push_back(std::move(control));
  SignalStatistics = GetNodeInterfaces<bda::IBDA_SignalStatistics>(bda::IID_IBDA_SignalStatistics);
}

bool TBDADevice::OpenDevice() {
  CIModule.reset();
  TTHandle = -1;
  TifContext = 0;
  NetworkProvider.Reset();
  RotCookie = 0;
  FirstTuneDone = false;
  // Selects the provider and the tuning space, and may be changed below without touching
  // TunerType.
  NetworkType = TunerType;
  // A vendor set beforehand is kept; detection runs only for bvUnknown.
  if (Vendor == bvUnknown) {
    TBDAVendor vendor = bvUnknown;
    uint8_t flags = 0;
    DetectVendor(Name, DeviceID, vendor, flags);
    Vendor = vendor;
  }
  // These hybrid devices tune cable through the terrestrial provider.
  if ((Vendor == bvTerraTecHTC || Vendor == bvRealtek) && TunerType == core::ttCable) NetworkType = 2;

  Graph = com::CreateInstance<dshow::IFilterGraph2>(dshow::CLSID_FilterGraph, dshow::IID_IFilterGraph2);
  if (!Graph || !CreateNetworkProvider()) return false;

  if (SystemProvider) {
    // A provider without ITuner fails the open, but a missing tuning space or tune request does
    // not.
    TunerCtl = com::QueryAs<bda::ITuner>(NetworkProvider.Get(), bda::IID_ITuner);
    if (!TunerCtl) return false;
    if (auto space = CreateTuningSpace(NetworkType)) {
      com::ComPtr<bda::ITuneRequest> request;
      if (com::SUCCEEDED(space->CreateTuneRequest(request.Put())) && request) TunerCtl->put_TuneRequest(request.Get());
    }
  }

  TunerFilter = GetFilterFromSysEnum(bda::KSCATEGORY_BDA_NETWORK_TUNER, Name, DeviceID);
  if (!TunerFilter || com::FAILED(ConnectByMedium(NetworkProvider.Get(), TunerFilter.Get(), Name))) return false;
  FilterChain = {TunerFilter};
  AddReceiverComponents();
  if (!ConnectSink()) return false;

  if (SystemProvider) {
    // The TIF registration is optional. It gets the sink's input pin, and the context it returns
    // is kept because CloseDevice needs it to unregister.
    if (auto tif = com::QueryAs<bda::IBDA_TIF_REGISTRATION>(NetworkProvider.Get(), bda::IID_IBDA_TIF_REGISTRATION)) {
      com::ComPtr<dshow::IPin> pin;
      com::ComPtr<com::IUnknown> dataControl;
      if (GetInputPin(DumperFilter.Get(), pin)) tif->RegisterTIFEx(pin.Get(), &TifContext, dataControl.Put());
    }
  }

  CollectNodeControls();
  PidMap.Reset();
  if (!HasOption(core::UseHardwareFilter)) {
    PidMap = GetPidFilterInterface<bda::IMPEG2PIDMap>(bda::IID_IMPEG2PIDMap);
    if (PidMap) {
      LogLine(-1, kOpenSource, "Found IMPEG2PIDMap Interface");
    }
  }

  MediaControl = com::QueryAs<dshow::IMediaControl>(Graph.Get(), dshow::IID_IMediaControl);
  bool ok = bool(MediaControl);
  if (ok) {
    SetupVendorBeforeRun();
    try {
      ok = RunDevice();
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // Nothing is released here; the graph and its filters stay in the fields until CloseDevice.
  if (!ok) {
    LogLine(-1, kOpenSource, Name + " did not start: " + BDAVendorName(Vendor));
    return false;
  }
  ok = SetupVendorAfterRun();
  // The stream runs only around tunes. The graph ran above without the base
  // knowing (its stream state is still stopped), so stop the graph itself.
  if (HasOption(core::StopStream)) StopDevice();
  // The graph is registered even when the vendor step failed and ok is false, so CloseDevice may
  // have a cookie to revoke in that case too.
  RotCookie = RegisterGraphInROT(Graph.Get());
  return ok;
}

bool TBDADevice::RunDevice() { return MediaControl && com::SUCCEEDED(MediaControl->Run()); }

void TBDADevice::StopDevice() {
  if (!MediaControl) return;
  MediaControl->Pause();
  MediaControl->Stop();
}

void TBDADevice::PrepareClose() {
  // The module is told before the base prepares to close and is destroyed later, in CloseDevice.
  if (CIModule) CIModule->DeviceClosing();
  TDVBHardware::PrepareClose();
}

// ---- Closing ---------------------------------------------------------------------

void TBDADevice::CloseDevice() {
  if (RotCookie) {
    RevokeGraphFromROT(RotCookie);
    RotCookie = 0;
  }
  // The CAM module uses the KNC wrapper, so it has to go before FreeKNC.
  CIModule.reset();
  if (TTHandle != -1) CloseTechnoTrendDevice();
  FreeKNC();
  try {
    if (StandardPath && NetworkProvider && TifContext) {
      // The inner try keeps a failed unregistering from skipping the release of the graph below.
      try {
        if (auto tif = com::QueryAs<bda::IBDA_TIF_REGISTRATION>(NetworkProvider.Get(), bda::IID_IBDA_TIF_REGISTRATION))
          tif->UnregisterTIF(TifContext);
      } catch (const std::exception&) {
      }
      TifContext = 0;
    }
    // A failed open may leave the graph running: no streaming thread may
    // outlive the sink it feeds.
    if (MediaControl) MediaControl->Stop();
    // An empty callback cuts the sink off from this device before the filters are released.
    if (Dumper) Dumper->SetCallback({});
    DDControl.Reset();
    SignalStatistics.clear();
    DumperFilter.Reset();
    TunerFilter.Reset();
    TunerCtl.Reset();
    MediaControl.Reset();
    Graph.Reset();
    DeviceControls.clear();
    FilterChain.clear();
    NetworkProvider.Reset();
    PidMap.Reset();
    // The graph held the sink's other references; this is the last one.
    Dumper.Reset();
    FreeAfatech();
  } catch (const std::exception&) {
  }
}

// ---- Registration ----------------------------------------------------------------

std::unique_ptr<TDVBHardware> MakeBDADevice(const TDeviceEntry& entry) { return std::make_unique<TBDADevice>(entry); }

void RegisterBDADevice(TDVBDevice& registry, std::function<void()> enumerate) {
  dshow::RegisterClasses();
  // The default captures registry by reference, so the registry must outlive the stored function.
  if (!enumerate) enumerate = [&registry] { EnumerateBDATuners(registry); };
  registry.RegisterVendor(std::move(enumerate), BDADeviceClassID, MakeBDADevice);
}

}  // namespace hardware
