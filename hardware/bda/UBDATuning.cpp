/*
 * Translates the fields of a tuning record into the constants and frequencies that BDA tuning
 * takes. MakeTuneValues is the entry point for a whole record: it branches on the tuner type and
 * fills a TBDATuneValues through the smaller lookups. The lookups check or mask their index, so an
 * odd record value gives a defined fallback instead of a read past a table. No state is kept, so a
 * result depends on the arguments alone.
 */
#include "hardware/bda/UBDATuning.h"

#include <iterator>

#include "hardware/bda/UVendorDetect.h"
#include "platform/bda/BdaTypes.h"

namespace hardware {

// For cable the record's polarity field carries the modulation: 3 gives 64QAM, 0 gives "not
// defined", and 6 or more gives "not set".
int32_t CableModulation(uint8_t polarity) {
  static constexpr int32_t kQam[] = {bda::BDA_MOD_NOT_DEFINED, bda::BDA_MOD_16QAM,  bda::BDA_MOD_32QAM,
                                     bda::BDA_MOD_64QAM,       bda::BDA_MOD_128QAM, bda::BDA_MOD_256QAM};
  return polarity < std::size(kQam) ? kQam[polarity] : bda::BDA_MOD_NOT_SET;
}

int32_t SatPolarisation(uint8_t polarity) {
  static constexpr int32_t kPol[] = {bda::BDA_POLARISATION_LINEAR_H, bda::BDA_POLARISATION_LINEAR_V,
                                     bda::BDA_POLARISATION_CIRCULAR_L, bda::BDA_POLARISATION_CIRCULAR_R,
                                     bda::BDA_POLARISATION_NOT_DEFINED};
  return polarity < std::size(kPol) ? kPol[polarity] : bda::BDA_POLARISATION_LINEAR_H;
}

// The index is the record's own numbering, which does not rise with the rate: 6 is 8/9 but 7 is
// 3/5. Keep the table order.
int32_t InnerFecRate(uint8_t fec) {
  static constexpr int32_t kFec[] = {bda::BDA_BCC_RATE_NOT_DEFINED, bda::BDA_BCC_RATE_1_2, bda::BDA_BCC_RATE_2_3,
                                     bda::BDA_BCC_RATE_3_4,        bda::BDA_BCC_RATE_5_6, bda::BDA_BCC_RATE_7_8,
                                     bda::BDA_BCC_RATE_8_9,        bda::BDA_BCC_RATE_3_5, bda::BDA_BCC_RATE_4_5,
                                     bda::BDA_BCC_RATE_9_10};
  return fec < std::size(kFec) ? kFec[fec] : bda::BDA_BCC_RATE_NOT_DEFINED;
}

int32_t SpectralInversionValue(uint8_t inversion) {
  static constexpr int32_t kInv[] = {bda::BDA_SPECTRAL_INVERSION_NOT_SET, bda::BDA_SPECTRAL_INVERSION_AUTOMATIC,
                                     bda::BDA_SPECTRAL_INVERSION_NORMAL, bda::BDA_SPECTRAL_INVERSION_INVERTED};
  return kInv[inversion & 3];
}

int32_t SatModulationValue(uint8_t vendor, const core::TTuningRec& t) {
  const uint8_t m = core::GetSatModulation(t) & 3;
  if (!core::IsSecondGeneration(t)) {
    static constexpr int32_t kFirst[] = {bda::BDA_MOD_NOT_DEFINED, bda::BDA_MOD_QPSK, bda::BDA_MOD_8PSK,
                                         bda::BDA_MOD_16QAM};
    return kFirst[m];
  }
  switch (vendor) {
    case bvFireDTV:
    case bvMedion: {
      static constexpr int32_t k[] = {bda::BDA_MOD_NOT_SET, bda::BDA_MOD_NBC_QPSK, bda::BDA_MOD_NBC_8PSK,
                                      bda::BDA_MOD_16QAM};
      return k[m];
    }
    case bvHauppauge: case bvQexmedia: case bvDVBWorld: case bvTeVii: case bvConexant:
    case bvZelbo: case bvDevolo: case bvGeniaTech: case bvQexmediaNew: {
      // Differs from the table above at index 0: a record without a modulation gets NBC 8PSK here
      // instead of "not set".
      static constexpr int32_t k[] = {bda::BDA_MOD_NBC_8PSK, bda::BDA_MOD_NBC_QPSK, bda::BDA_MOD_NBC_8PSK,
                                      bda::BDA_MOD_16QAM};
      return k[m];
    }
    case bvKNC: case bvKNCNew: case bvOmicom:
      return bda::BDA_MOD_8PSK;
    default:
      // The value these drivers take as "second generation".
      return bda::BDA_MOD_8VSB;
  }
}

int32_t SatFecValue(uint8_t vendor, const core::TTuningRec& t) {
  int32_t fec = InnerFecRate(t.FEC);
  if ((vendor == bvFireDTV || vendor == bvMedion) && core::IsSecondGeneration(t)) {
    // Roll-off goes in reversed at bits 4 and 5, pilot as 1 or 2 at bits 6 and 7. Roll-off 1 with
    // pilot on adds 2 << 4 and 2 << 6, that is 32 + 128 = 160, to the rate.
    const int32_t rollOff = 3 - (core::GetRollOff(t) & 3);
    const int32_t pilot = core::GetPilot(t) ? 2 : 1;
    fec |= rollOff << 4 | pilot << 6;
  }
  return fec;
}

TBDATuneValues MakeTuneValues(const core::TTuningRec& w, uint8_t vendor, bool forceAutoModulation) {
  TBDATuneValues v;
  if (w.TunerType == core::ttCable) {
    v.Modulation = CableModulation(vendor == bvEMPIA && forceAutoModulation ? 0 : w.Polarity);
  } else if (w.TunerType == core::ttSatellite) {
    v.FEC = SatFecValue(vendor, w);
    v.Polarisation = SatPolarisation(w.Polarity);
    v.Modulation = SatModulationValue(vendor, w);
    v.SpecInv = SpectralInversionValue(core::GetSpectralInversion(w));
    const int32_t f = int32_t(w.Frequency);
    if (w.LNBSelection == 0) {
      v.LowOsc = w.LNB;
      // The switch frequency is moved when needed so that the carrier falls on the side of the
      // chosen oscillator. With selection 0, 11747 moves it from 11700 to 11757; with another
      // selection, 11538 moves it to 11528. The oscillator not chosen keeps its default.
      if (f >= v.Switch) v.Switch = f + 10;
    } else {
      v.HighOsc = w.LNB;
      if (f <= v.Switch) v.Switch = f - 10;
    }
  }
  return v;
}

}  // namespace hardware
