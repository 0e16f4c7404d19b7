// The vendor extras of a BDA tuner, set up around the first run of its graph:
// CAM modules, vendor libraries, demodulator modes, LNB power and the PID
// capacity of the hardware filter.
#include <algorithm>
#include <array>

#include "hardware/cam/UBDACIQexModule.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UBDACIVendorLibModules.h"
#include "hardware/cam/UDriverCIModules.h"
#include "hardware/bda/UFilterPins.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendorlib/UTTBDA.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "platform/com/HResult.h"
#include "platform/rtl/Clock.h"

namespace hardware {

namespace {

constexpr char kOpenSource[] = "Opendevice";

// Indexed by vendor number, so the order must follow the vendor constants. A missing name would
// still compile and leave a null pointer at the end, which BDAVendorName must not turn into a
// string.
constexpr std::array<const char*, kLastBDAVendor + 1> kVendorNames = {
    "bvUnknown",     "bvFireDTV",    "bvHauppauge", "bvTechnoTrend", "bvTerratec",   "bvTwinhan",
    "bvMedion",      "bvPinnacle",   "bvKNC",       "bvAfatech05",   "bvTechniSat",  "bvTerraTecHTC",
    "bvAverMedia",   "bvQexmedia",   "bvDVBWorld",  "bvTeVii",       "bvAfatech15",  "bvConexant",
    "bvZelbo",       "bvDigitalDevices", "bvAnysee", "bvGenPix",     "bvTongshi",    "bvRealtek",
    "bvDevolo",      "bvHomerun",    "bvTTDiSEqC",  "bvGeniaTech",   "bvEMPIA",      "bvKNCNew",
    "bvOmicom",      "bvQexmediaNew", "bvDVBSky",   "bvNone",
};

}  // namespace

std::string BDAVendorName(uint8_t vendor) {
  // A number past the table comes back as its digits, so the log still shows which one it was.
  return vendor < kVendorNames.size() ? kVendorNames[vendor] : std::to_string(vendor);
}

void TBDADevice::LimitPids(int32_t capacity) {
  // One cap never raises another: the table is as small as the smallest.
  MaxPids = std::min(MaxPids, capacity);
}

// Besides preparing vendor extras, this can change Vendor from bvUnknown to bvDevolo, and later
// switches on Vendor then take the Devolo branches.
void TBDADevice::SetupVendorBeforeRun() {
  const bool hasCI = HasOption(core::HasCI);
  switch (Vendor) {
    case bvTechnoTrend:
      TTHandle = OpenTechnoTrendDevice();
      // Two values count as no handle: -1 and E_NOTIMPL widened to the handle type. Both must be
      // ruled out before a CAM module is made.
      if (hasCI && TTHandle != -1 && TTHandle != intptr_t(com::E_NOTIMPL)) {
        LogLine(-1, kOpenSource, "Got handle for TT Device");
        if (CIAllowed()) CreateCIModule(HasOption(core::MultiPID) ? "TBDACITTModule" : "TBDACITTModuleSingle");
      }
      if (HasOption(core::ActiveAntenna) && !GetTechnotrendApi().IsNotLoaded())
        GetTechnotrendApi().SetDVBTAntPwr(TTHandle, true);
      break;
    case bvTwinhan:
      if (hasCI && CIAllowed()) CreateCIModule("TBDACITwinhanModule");
      SetTwinhanAntennaPower(HasOption(core::ActiveAntenna));
      break;
    case bvQexmedia:
    case bvZelbo:
    case bvQexmediaNew:
      if (hasCI && CIAllowed()) CreateCIModule("TBDACIQexModule");
      break;
    case bvAnysee:
      if (hasCI && CIAllowed()) CreateCIModule("TBDACIAnyseeModule");
      break;
    case bvUnknown:
      // With a Devolo found, the hardware filter is switched off and the PID table starts out
      // zeroed at that driver's capacity.
      if (ProbeDevolo()) {
        Vendor = bvDevolo;
        SetOption(core::UseHardwareFilter, false);
        LimitPids(kDevoloPidCapacity);
        MappedPids.assign(kDevoloPidCapacity, 0);
        MappedPidCount = 0;
      }
      break;
    case bvDigitalDevices:
      // The HasCI option is not asked here; finding the CI filter decides. MultiPID is then turned
      // off.
      if (!CIModule && CIAllowed())
        if (auto ci = FindDDCIFilter()) {
          CreateCIModule("TBDACIDigitalDevicesModule");
          LogLine(-1, kOpenSource, "Digital Devices CI Module");
          SetOption(core::MultiPID, false);
        }
      break;
    case bvKNC:
      // FilterChain must hold at least one filter, since front() on an empty one is undefined.
      OpenKNC(FilterChain.front().Get());
      break;
    case bvKNCNew:
      if (HasOption(core::NoDiseqc)) break;
      // The newer cards are driven through the receiver component behind the tuner.
      OpenKNC(FilterChain.size() > 1 ? FilterChain[1].Get() : nullptr);
      if (hasCI && !CIModule && CIAllowed()) CreateCIModule("TBDACIKNC1Module");
      break;
    default:
      break;
  }
}

// Runs the vendor steps first, then the PID table, then LNB power, which is skipped when ok is
// false. The one failure that clears ok is Afatech05 without its library; Afatech15 carries on.
bool TBDADevice::SetupVendorAfterRun() {
  bool ok = true;
  const bool hasCI = HasOption(core::HasCI);
  switch (Vendor) {
    case bvTeVii:
      if (hasCI && CIAllowed()) CreateCIModule("TBDACIJacTekModule");
      break;
    case bvTerraTecHTC:
      LogLine(-1, kOpenSource, "Setting TerraTecHTC: " + std::to_string(TunerType));
      SetDemodulatorMode(TunerType == core::ttCable);
      break;
    case bvRealtek:
      LogLine(-1, kOpenSource, "Setting Realtek: " + std::to_string(TunerType));
      SetDemodulatorMode(TunerType == core::ttCable);
      break;
    case bvFireDTV:
      if (hasCI && !CIModule && CIAllowed()) CreateCIModule("TBDACIFireDTVModule");
      if (!HasOption(core::UseHardwareFilter)) LimitPids(kFireDTVPidCapacity);
      break;
    case bvAfatech05:
    case bvAfatech15: {
      bool fullStream = false;
      if (LoadAfatech(fullStream)) {
        // A full stream means hardware filter on and low bandwidth off. Otherwise both are
        // reversed and the PID count is capped.
        SetOption(core::UseHardwareFilter, fullStream);
        SetOption(core::LowBandWidth, !fullStream);
        if (!fullStream) LimitPids(kAfatechPidCapacity);
      } else if (Vendor == bvAfatech05) {
        LogLine(-1, kOpenSource, "TerratecXE failure");
        ok = false;
      }
      break;
    }
    case bvKNC:
      if (KNCLoaded() && hasCI && !CIModule && CIAllowed()) CreateCIModule("TBDACIKNC1Module");
      break;
    default:
      break;
  }
  LogLine(-1, kOpenSource, BDAVendorName(Vendor));
  if (!HasOption(core::UseHardwareFilter) && PidMap) {
    LimitPids(kPidMapCapacity);
    // Keeps the larger size if the Devolo setup already made a table, but clears its entries.
    // MaxPids may still be lower, as LimitPids keeps the smallest cap.
    MappedPids.assign(std::max<size_t>(MappedPids.size(), kPidMapCapacity), 0);
    MappedPidCount = 0;
  }
  if (ok && Vendor == bvMedion && NetworkType == 1 && !HasOption(core::NoDiseqc) && !HasOption(core::DVBS2))
    rtl::Clock().Sleep(2000);
  if (ok && NetworkType == 1) {
    switch (Vendor) {
      case bvFireDTV:
      case bvTwinhan:
      case bvQexmedia:
      case bvZelbo:
        SwitchLNBPowerOn();
        rtl::Clock().Sleep(100);
        break;
      case bvDigitalDevices:
        if (FilterChain.empty()) break;
        {
          com::ComPtr<dshow::IPin> pin;
          // Must come before the probe, which reads DDControl. Without an input pin the pointer is
          // emptied, so no old interface stays behind.
          DDControl = GetInputPin(TunerFilter.Get(), pin) ? com::QueryAs<bda::IKsControl>(pin.Get(), bda::IID_IKsControl)
                                                          : com::ComPtr<bda::IKsControl>();
        }
        DDProbe = ProbeDigitalDevices();
        if (DDProbe) {
          // A zero slot frequency turns off the Unicable conversion in TuneBDA.
          SlotFrequency = 0;
        } else {
          // The DiSEqC setting is made between start and commit, as one device change.
          StartAllChanges();
          EnableDigitalDevicesDiSEqC(0);
          CommitAllChanges();
        }
        break;
      default:
        break;
    }
  }
  return ok;
}

// ---- Vendor libraries ------------------------------------------------------------

intptr_t TBDADevice::OpenTechnoTrendDevice() {
  // The device type is derived from the device name; an unrecognised name or an unloaded library
  // gives the invalid handle without an open call.
  const TTDeviceType kind = TechnotrendDeviceType(Name);
  if (kind <= ttNone || GetTechnotrendApi().IsNotLoaded()) return kTTInvalidHandle;
  LogLine(-1, kOpenSource, "TT Device: " + std::to_string(int(kind)));
  return GetTechnotrendApi().OpenHWIdx(kind, TunerFilter.Get());
}

void TBDADevice::CloseTechnoTrendDevice() {
  if (!GetTechnotrendApi().IsNotLoaded()) GetTechnotrendApi().Close(TTHandle);
  // Reset so that later code does not use the closed handle.
  TTHandle = kTTInvalidHandle;
}

// fullStream is written on success alone, so the caller must initialise it. On failure the object
// is dropped, and the tune paths skip its SetBandWidth on the null pointer.
bool TBDADevice::LoadAfatech(bool& fullStream) {
  AfatechExt = std::make_unique<TTerratecXE>(TBDAVendor(Vendor));
  if (AfatechExt->Failed()) {
    AfatechExt.reset();
    return false;
  }
  fullStream = AfatechExt->FullStream();
  return true;
}

void TBDADevice::FreeAfatech() { AfatechExt.reset(); }

// The kind is matched by its text. Both factories are asked in turn, and a null answer leaves
// CIModule as it was, so a misspelt name creates nothing and reports nothing.
void TBDADevice::CreateCIModule(const char* kind) {
  const std::string_view name(kind);
  if (name == "TBDACIQexModule") CIModule = MakeCIModule<TBDACIQexModule>(*this, TunerFilter.Get(), GetQexCam());
  if (auto module = MakeVendorLibraryCIModule(*this, kind)) CIModule = std::move(module);
  if (auto module = MakeDriverCIModule(*this, kind)) CIModule = std::move(module);
}

// Creates the wrapper once and keeps it even if the library did not load, which is why KNCLoaded
// checks both. True means the library is loaded, not that HWEnable worked.
bool TBDADevice::OpenKNC(dshow::IBaseFilter* filter) {
  // The CAM module made later shares this wrapper.
  if (!KNC) KNC = std::make_unique<TKNC1BDA>(Log);
  if (KNC->NotLoaded()) return false;
  if (filter) KNC->HWEnable(Tag, filter);
  return true;
}

bool TBDADevice::KNCLoaded() const { return KNC && !KNC->NotLoaded(); }

// Called after the CAM module that uses the wrapper is gone.
void TBDADevice::FreeKNC() { KNC.reset(); }

}  // namespace hardware
