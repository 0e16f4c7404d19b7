// Tuning a BDA device: vendor pre-steps, then the record through the network
// provider's tune request or straight onto the tuner's control nodes.
#include <string>

#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendorlib/UTerratecXE.h"
#include "platform/bda/TuningSpaces.h"
#include "platform/rtl/Clock.h"

namespace hardware {

namespace {

// Taken off the record's ATSC frequency in both tune paths: a record value of 474750 goes out as
// 473000.
constexpr uint32_t kAtscOffsetKHz = 1750;
constexpr uint32_t kNoRange = 0xFFFFFFFF;

// Re-attaches the sample callback on every way out of a tune.
class TCallbackDetached {
public:
  // The dumper is borrowed and must outlive this object; with a null dumper both constructor and
  // destructor do nothing.
  TCallbackDetached(TBDADumper* dumper, TTSBufferCallback callback) : dumper_(dumper), callback_(callback) {
    if (dumper_) dumper_->SetCallback({});
  }
  ~TCallbackDetached() {
    if (dumper_) dumper_->SetCallback(callback_);
  }
  // A copy's destructor would re-attach the callback while the tune is still running.
  TCallbackDetached(const TCallbackDetached&) = delete;
  TCallbackDetached& operator=(const TCallbackDetached&) = delete;

private:
  TBDADumper* dumper_;
  TTSBufferCallback callback_;
};

}  // namespace

// Picks the vendor's route to TuneBDA. The three vendor cable branches return early and leave
// FirstTuneDone as it was; other tunes run to the end and set it, whether or not they succeeded.
bool TBDADevice::TuneDevice(const core::TTuningRec& tuning, bool needsDiSEqC) {
  const bool cable = tuning.TunerType == core::ttCable;
  if (Vendor == bvRealtek && cable) {
    LogLine(-1, "tuning Realtek", "cable mode");
    return RealtekTuneCable(tuning) && TuneBDA(tuning, needsDiSEqC);
  }
  if (Vendor == bvTerraTecHTC && cable) return RetryInverted(tuning, needsDiSEqC);
  if (Vendor == bvEMPIA && cable) {
    LogLine(-1, "tuning Realtek", "cable mode");
    TerraTecHTCSetInput(1);
    return TuneBDA(tuning, needsDiSEqC);
  }
  bool result = TuneBDA(tuning, needsDiSEqC);
  // These drivers take the first DiSEqC tune after opening only half-way.
  if (result && Vendor == bvDVBWorld && !FirstTuneDone && needsDiSEqC) {
    // The repeat starts again from the unconverted record, since TuneBDA works on its own copy,
    // and its result replaces the first one.
    rtl::Clock().Sleep(250);
    result = TuneBDA(tuning, needsDiSEqC);
  }
  FirstTuneDone = true;
  return result;
}

// Without a first packet within half a second the input is tried with the
// other spectral inversion.
bool TBDADevice::RetryInverted(const core::TTuningRec& tuning, bool needsDiSEqC) {
  // Values 0 and 1 are raised to 2, and inv ^ 1 below swaps 2 and 3: a record with 0 tries 2, then
  // 3, while one with 3 tries 3, then 2.
  const uint8_t inv = std::max<uint8_t>(core::GetSpectralInversion(tuning), 2);
  LogLine(-1, "tuning TerraTecHTC", "cable mode");
  if (TerraTecHTCSetInput(inv) && TuneBDA(tuning, needsDiSEqC)) {
    // Started after TuneBDA has returned, because the sample callback is detached until then. Ten
    // polls of 50 ms make up the half second.
    StartDataWait(1);
    for (int waited = 0; waited < 500; waited += 50) {
      rtl::Clock().Sleep(50);
      if (DataWait() == 0) return true;
    }
  }
  LogLine(-1, "tuning TerraTecHTC", "no lock, try inverted");
  // Also reached when setting the input or tuning failed above. No data is waited for here, so
  // true just means the tune was accepted.
  return TerraTecHTCSetInput(uint8_t(inv ^ 1)) && TuneBDA(tuning, needsDiSEqC);
}

bool TBDADevice::TuneBDA(const core::TTuningRec& tuning, bool needsDiSEqC) {
  core::TTuningRec w = tuning;
  // With a slot frequency set, w is rewritten into its Unicable form and used from here on. A
  // failed conversion returns before LastTuning or the callback is touched.
  if (w.TunerType == core::ttSatellite && SlotFrequency != 0 && !MakeUnicableTuning(tuning, w)) {
    LogLine(-1, "TuneBDA", "no Unicable command fits this transponder and user band");
    return false;
  }
  const TBDATuneValues v = MakeTuneValues(w, Vendor, HasOption(core::ForceAutoModulation));
  // Stored before tuning starts, because VendorSendDiSEqC hands LastTuning to the Twinhan routine.
  LastTuning = w;
  // Lives until the function returns, so ResetRawInput and the whole tune in the return statement
  // run with the callback detached.
  TCallbackDetached detached(Dumper.Get(), BufferCallback());
  ResetRawInput();
  return HasOption(core::NoStandard) ? TuneByNodes(w, v, needsDiSEqC) : TuneByRequest(w, v, needsDiSEqC);
}

// Fills the tuning space's default locator and submits it in a new tune request. Results of the
// individual locator settings are ignored; true needs the request, its locator and put_TuneRequest
// to succeed. The branch follows the device's TunerType, not the record's.
bool TBDADevice::TuneByRequest(const core::TTuningRec& w, const TBDATuneValues& v, bool needsDiSEqC) {
  if (!TunerCtl) return false;
  com::ComPtr<bda::ITuningSpace> space;
  if (com::FAILED(TunerCtl->get_TuningSpace(space.Put())) || !space) return false;
  com::ComPtr<bda::ILocator> locator;
  if (com::FAILED(space->get_DefaultLocator(locator.Put())) || !locator) return false;

  switch (TunerType) {
    case core::ttCable:
      locator->put_CarrierFrequency(int32_t(w.Frequency));
      locator->put_SymbolRate(int32_t(w.Symbolrate));
      locator->put_Modulation(bda::ModulationType(v.Modulation));
      locator->put_OuterFEC(bda::BDA_FEC_RS_204_188);
      break;
    case core::ttSatellite:
      if (auto sat = com::QueryAs<bda::IDVBSTuningSpace>(space.Get(), bda::IID_IDVBSTuningSpace)) {
        // The LNB values are in MHz and sent in kHz: 9750 becomes 9750000. The satellite carrier
        // is scaled the same way, while cable and terrestrial frequencies go out unscaled.
        sat->put_LowOscillator(v.LowOsc * 1000);
        sat->put_LNBSwitch(v.Switch * 1000);
        sat->put_HighOscillator(v.HighOsc * 1000);
        sat->put_SpectralInversion(bda::SpectralInversion(v.SpecInv));
      }
      locator->put_CarrierFrequency(int32_t(w.Frequency * 1000));
      locator->put_SymbolRate(int32_t(w.Symbolrate));
      locator->put_InnerFEC(bda::BDA_FEC_METHOD_NOT_SET);
      locator->put_OuterFEC(bda::BDA_FEC_METHOD_NOT_SET);
      locator->put_Modulation(bda::ModulationType(v.Modulation));
      if (auto s = com::QueryAs<bda::IDVBSLocator>(locator.Get(), bda::IID_IDVBSLocator))
        s->put_SignalPolarisation(bda::Polarisation(v.Polarisation));
      locator->put_InnerFECRate(bda::BinaryConvolutionCodeRate(v.FEC));
      if (core::IsSecondGeneration(w)) SetS2Params(w);
      // Medion and Tongshi are left out because their DiSEqC step follows once the request has
      // been submitted. That later step runs even if the request failed and does not change the
      // result.
      if (needsDiSEqC && Vendor != bvMedion && Vendor != bvTongshi) SwitchLNB(w);
      break;
    case core::ttTerrestrial: {
      locator->put_CarrierFrequency(int32_t(w.Frequency));
      const uint8_t bandwidth = GetDVBTBandwidth(w.Frequency, w.Polarity);
      if (auto t = com::QueryAs<bda::IDVBTLocator>(locator.Get(), bda::IID_IDVBTLocator)) t->put_Bandwidth(bandwidth);
      if ((Vendor == bvAfatech05 || Vendor == bvAfatech15) && AfatechExt) AfatechExt->SetBandWidth(bandwidth);
      break;
    }
    case core::ttATSC:
      locator->put_CarrierFrequency(int32_t(w.Frequency - kAtscOffsetKHz));
      break;
  }
  com::ComPtr<bda::ITuneRequest> request;
  bool result = com::SUCCEEDED(space->CreateTuneRequest(request.Put())) && request &&
                com::SUCCEEDED(request->put_Locator(locator.Get())) &&
                com::SUCCEEDED(TunerCtl->put_TuneRequest(request.Get()));
  if (needsDiSEqC && w.TunerType == core::ttSatellite) {
    if (Vendor == bvMedion) SwitchLNB(w);
    else if (Vendor == bvTongshi) TongshiTune(w);
  }
  return result;
}

// Writes the values straight to the control nodes inside one change transaction. The interfaces
// are collected and checked before StartAllChanges, so a device lacking a needed one fails with no
// transaction open.
bool TBDADevice::TuneByNodes(const core::TTuningRec& w, const TBDATuneValues& v, bool needsDiSEqC) {
  const bool sat = w.TunerType == core::ttSatellite;
  const bool withDemods = sat || w.TunerType == core::ttCable;
  auto filters = GetNodeInterfaces<bda::IBDA_FrequencyFilter>(bda::IID_IBDA_FrequencyFilter);
  std::vector<com::ComPtr<bda::IBDA_DigitalDemodulator>> demods;
  std::vector<com::ComPtr<bda::IBDA_LNBInfo>> lnbs;
  if (withDemods) demods = GetNodeInterfaces<bda::IBDA_DigitalDemodulator>(bda::IID_IBDA_DigitalDemodulator);
  if (sat) lnbs = GetNodeInterfaces<bda::IBDA_LNBInfo>(bda::IID_IBDA_LNBInfo);
  if (filters.empty() || (withDemods && demods.empty()) || (sat && lnbs.empty())) return false;
  if (com::FAILED(StartAllChanges())) return false;

  switch (w.TunerType) {
    case core::ttCable:
      for (auto& f : filters) {
        f->put_FrequencyMultiplier(1000);
        f->put_Frequency(w.Frequency);
      }
      for (auto& d : demods) {
        uint32_t rate = w.Symbolrate;
        auto modulation = bda::ModulationType(v.Modulation);
        d->put_SymbolRate(&rate);
        d->put_ModulationType(&modulation);
      }
      break;
    case core::ttSatellite:
      for (auto& f : filters) {
        // The multiplier of 1000 makes the unit kHz, so the record's MHz are scaled to match:
        // 11538 becomes 11538000.
        f->put_FrequencyMultiplier(1000);
        f->put_Frequency(w.Frequency * 1000);
        f->put_Polarity(bda::Polarisation(v.Polarisation));
        f->put_Range(kNoRange);
      }
      for (auto& l : lnbs) {
        l->put_LocalOscilatorFrequencyLowBand(uint32_t(v.LowOsc) * 1000);
        l->put_HighLowSwitchFrequency(uint32_t(v.Switch) * 1000);
        l->put_LocalOscilatorFrequencyHighBand(uint32_t(v.HighOsc) * 1000);
      }
      for (auto& d : demods) {
        auto modulation = bda::ModulationType(v.Modulation);
        auto fec = bda::BinaryConvolutionCodeRate(v.FEC);
        uint32_t rate = w.Symbolrate;
        auto inversion = bda::SpectralInversion(v.SpecInv);
        d->put_ModulationType(&modulation);
        d->put_InnerFECRate(&fec);
        d->put_SymbolRate(&rate);
        d->put_SpectralInversion(&inversion);
      }
      if (core::IsSecondGeneration(w)) SetS2Params(w);
      if (needsDiSEqC) {
        if (Vendor == bvTongshi) TongshiTune(w);
        else SwitchLNB(w);
      }
      break;
    case core::ttTerrestrial: {
      const uint8_t bandwidth = GetDVBTBandwidth(w.Frequency, w.Polarity);
      for (auto& f : filters) {
        f->put_FrequencyMultiplier(1000);
        f->put_Frequency(w.Frequency);
        f->put_Bandwidth(bandwidth);
      }
      if ((Vendor == bvAfatech05 || Vendor == bvAfatech15) && AfatechExt) AfatechExt->SetBandWidth(bandwidth);
      break;
    }
    case core::ttATSC:
      // Stops at the first filter that accepts both frequency and bandwidth; one that refuses
      // either is passed over for the next.
      for (auto& f : filters)
        if (com::SUCCEEDED(f->put_Frequency(w.Frequency - kAtscOffsetKHz)) && com::SUCCEEDED(f->put_Bandwidth(6))) break;
      break;
  }
  // A failed check skips the commit. Outside the ATSC branch the put results were ignored, so a
  // rejected setting can first show up here.
  return com::SUCCEEDED(CheckAllChanges()) && com::SUCCEEDED(CommitAllChanges());
}

}  // namespace hardware
