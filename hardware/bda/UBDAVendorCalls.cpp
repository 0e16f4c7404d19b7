// A BDA device's calls into the vendor units: DiSEqC, LNB and antenna power,
// demodulator modes, second-generation parameters and PID maps, each on the
// filter, pin or chain its driver listens on.
#include "hardware/vendors/UAnysee.h"
#include "hardware/vendors/UAvermedia.h"
#include "hardware/vendors/UBDADVBWorld.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/vendors/UBDATwinhan.h"
#include "hardware/vendors/UDevolo.h"
#include "hardware/vendors/UDigitaldevices.h"
#include "hardware/vendors/UFireDTV.h"
#include "hardware/vendors/UGenpixBDA.h"
#include "hardware/vendors/UNovaSPlus.h"
#include "hardware/vendors/UOmicom.h"
#include "hardware/vendors/URealtek.h"
#include "hardware/vendors/UTerraTecHTC.h"
#include "hardware/vendors/UTevii.h"
#include "hardware/vendors/UTongshi.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendors/UZelbo.h"

namespace hardware {

// The routine is passed in and need not equal Vendor. A value without a case returns false and
// sends nothing.
bool TBDADevice::VendorSendDiSEqC(uint8_t routine, const TDiSEqCStep& step) {
  dshow::IBaseFilter* tuner = TunerFilter.Get();
  switch (routine) {
    case bvFireDTV: return FireDTVSendDiSEqC(tuner, step);
    case bvHauppauge: return NovaSendDiSEqC(tuner, step);
    case bvConexant: return ConexantSendDiSEqC(tuner, step);
    case bvDVBSky: return DVBSkySendDiSEqC(tuner, step);
    case bvQexmedia: return QexSendDiSEqC(tuner, step);
    case bvQexmediaNew: return QexNewSendDiSEqC(tuner, step);
    case bvTwinhan: return TwinhanSendDiSEqC(tuner, step, LastTuning);
    case bvAverMedia:
      // The frequency filter nodes are collected anew for each step instead of being kept between
      // calls.
      return AverMediaSendDiSEqC(GetNodeInterfaces<bda::IBDA_FrequencyFilter>(bda::IID_IBDA_FrequencyFilter), step);
    case bvDVBWorld: return DVBWorldSendDiSEqC(FilterChain, step);
    case bvOmicom: return OmicomSendDiSEqC(step, FilterChain);
    case bvZelbo: return ZelboSendDiSEqC(tuner, step);
    case bvTeVii: return TeViiSendDiSEqC(tuner, step);
    case bvAnysee: return AnyseeSendDiSEqC(step, FilterChain);
    case bvGenPix: return GenpixSendDiSEqC(tuner, step);
    // DDControl is filled in SetupVendorAfterRun, from the tuner's input pin; until then this
    // passes an empty pointer.
    case bvDigitalDevices: return DigitalDevicesSendDiSEqC(step, DDControl.Get());
    // Without a wrapper from OpenKNC this is false. Tag is the same value that OpenKNC passed to
    // HWEnable.
    case bvKNC: return KNC && KNC->SendDiSEqC(Tag, step);
    default: return false;
  }
}

bool TBDADevice::RealtekTuneCable(const core::TTuningRec& tuning) {
  // The namespace must be spelled out: inside the class the bare name finds this one-argument
  // member, which hides the free function.
  return hardware::RealtekTuneCable(TunerFilter.Get(), tuning);
}

bool TBDADevice::TerraTecHTCSetInput(uint8_t inversion) {
  return hardware::TerraTecHTCSetInput(TunerFilter.Get(), inversion);
}

// Both tune paths call this for second-generation records alone, so the generation is not checked
// again. Other vendors fall through silently, and the tune learns nothing of a failure.
void TBDADevice::SetS2Params(const core::TTuningRec& tuning) {
  switch (Vendor) {
    case bvHauppauge: HauppaugeSetS2Params(TunerFilter.Get(), tuning); break;
    case bvDevolo: DevoloSetS2Params(TunerFilter.Get(), tuning); break;
    case bvGeniaTech: GeniaTechSetS2Params(TunerFilter.Get(), tuning); break;
    default: break;
  }
}

bool TBDADevice::TongshiTune(const core::TTuningRec& tuning) { return hardware::TongshiTune(TunerFilter.Get(), tuning); }

bool TBDADevice::DevoloSetPids(const std::vector<uint32_t>& pids, bool add) {
  // Turns the HRESULT into a bool, so the particular error code is lost; FireDTVSetPids below
  // passes its code on unchanged.
  return com::SUCCEEDED(hardware::DevoloSetPids(TunerFilter.Get(), pids, add));
}

com::HRESULT TBDADevice::FireDTVSetPids(uint32_t property, std::vector<uint8_t>& block) {
  return hardware::FireDTVSetPids(TunerFilter.Get(), property, block);
}

// The four vendors here match those that SetupVendorAfterRun powers on; a vendor added to one
// switch needs its case in the other.
void TBDADevice::SetVendorLNBPower(bool on) {
  switch (Vendor) {
    case bvFireDTV: FireDTVSetLNBPower(TunerFilter.Get(), on); break;
    case bvTwinhan: TwinhanSetLNBPower(TunerFilter.Get(), on); break;
    case bvQexmedia: QexSetLNBPower(TunerFilter.Get(), on); break;
    case bvZelbo: ZelboSetLNBPower(TunerFilter.Get(), on); break;
    default: break;
  }
}

void TBDADevice::SwitchLNBPowerOn() { SetVendorLNBPower(true); }
void TBDADevice::SetVendorLNBPowerOff() { SetVendorLNBPower(false); }

// Has no vendor check of its own; SetupVendorBeforeRun calls it inside the Twinhan case.
void TBDADevice::SetTwinhanAntennaPower(bool on) { TwinhanSetAntennaPower(TunerFilter.Get(), on); }

bool TBDADevice::ProbeDevolo() { return DevoloProbe(TunerFilter.Get()); }

// Anything but Realtek goes to the TerraTecHTC call, so the caller must have checked the vendor.
// Tuner types other than cable end up as terrestrial.
void TBDADevice::SetDemodulatorMode(bool cable) {
  if (Vendor == bvRealtek) RealtekSetDemodType(TunerFilter.Get(), cable, Log);
  else TerraTecHTCSetDemodMode(TunerFilter.Get(), cable ? core::ttCable : core::ttTerrestrial);
}

// Reads DDControl, so that must be assigned before the probe.
bool TBDADevice::ProbeDigitalDevices() { return DigitalDevicesProbe(DDControl.Get()); }

void TBDADevice::EnableDigitalDevicesDiSEqC(uint8_t value) { DigitalDevicesEnableDiSEqC(value, DDControl.Get()); }

}  // namespace hardware
