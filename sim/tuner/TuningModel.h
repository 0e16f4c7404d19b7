#pragma once
// The system's tuning-model classes as plain value objects: tuning spaces
// (DVB, DVB-S, ATSC), locators (DVB-C, DVB-S, DVB-T, ATSC) and tune requests.
// Each answers the interfaces of its class only, so a network provider can
// tell the kinds apart.
#include <string>
#include <vector>

#include "platform/bda/TuningSpaces.h"
#include "platform/com/ClassFactory.h"

namespace sim {

enum class SpaceKind : uint8_t { Dvb, DvbS, Atsc };
enum class LocatorKind : uint8_t { DvbC, DvbS, DvbT, Atsc };

// The values a locator carries.
struct LocatorValues {
  LocatorKind kind = LocatorKind::DvbC;
  int32_t carrierFrequency = -1;  // kHz
  bda::FECMethod innerFec = bda::BDA_FEC_METHOD_NOT_SET;
  bda::BinaryConvolutionCodeRate innerFecRate = bda::BDA_BCC_RATE_NOT_SET;
  bda::FECMethod outerFec = bda::BDA_FEC_METHOD_NOT_SET;
  bda::BinaryConvolutionCodeRate outerFecRate = bda::BDA_BCC_RATE_NOT_SET;
  bda::ModulationType modulation = bda::BDA_MOD_NOT_SET;
  int32_t symbolRate = -1;
  bda::Polarisation polarisation = bda::BDA_POLARISATION_NOT_SET;
  bool west = false;
  int32_t orbitalPosition = -1;
  int32_t bandwidth = -1;
  int32_t physicalChannel = -1;
};

// The values a tuning space carries.
struct SpaceValues {
  SpaceKind kind = SpaceKind::Dvb;
  std::u16string uniqueName{}, friendlyName{}, frequencyMapping{}, inputRange{};
  com::GUID networkType{};
  bda::DVBSystemType systemType = bda::DVB_Cable;
  int32_t networkId = -1;
  int32_t lowOscillator = -1, highOscillator = -1, lnbSwitch = -1;  // kHz
  bda::SpectralInversion inversion = bda::BDA_SPECTRAL_INVERSION_NOT_SET;
};

// Reading the values back out of the interfaces (the providers use these).
bool ReadLocator(bda::ILocator* locator, LocatorValues& out);
bool ReadTuningSpace(bda::ITuningSpace* space, SpaceValues& out);

// Class-table entries of the seven classes; they last as long as the result.
std::vector<com::TClassRegistration> RegisterTuningModel();

}  // namespace sim
