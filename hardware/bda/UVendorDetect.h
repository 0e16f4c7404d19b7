#pragma once
// Which maker built a BDA tuner, learnt from its device path (PCI or USB ids)
// or, failing that, its friendly name, so that the back-end can pick the
// vendor's extensions. The lookup tables come from BDADevices.dat when one is
// installed, else from the built-in rows.
#include <cstdint>
#include <string_view>

#include "hardware/bda/UBDADevices.h"

namespace hardware {

// Stored as an 8-bit ordinal (hardware.ini key Vendor); the order is fixed.
enum TBDAVendor : uint8_t {
  bvUnknown, bvFireDTV, bvHauppauge, bvTechnoTrend, bvTerratec, bvTwinhan, bvMedion, bvPinnacle, bvKNC,
  bvAfatech05, bvTechniSat, bvTerraTecHTC, bvAverMedia, bvQexmedia, bvDVBWorld, bvTeVii, bvAfatech15,
  bvConexant, bvZelbo, bvDigitalDevices, bvAnysee, bvGenPix, bvTongshi, bvRealtek, bvDevolo, bvHomerun,
  bvTTDiSEqC, bvGeniaTech, bvEMPIA, bvKNCNew, bvOmicom, bvQexmediaNew, bvDVBSky, bvNone,
};
constexpr uint8_t kLastBDAVendor = bvNone;

// Bits of the option byte, applied by the tuner enumeration to the new entry.
constexpr uint8_t voSatDVBS2 = 0x01;      // a satellite tuner gets DVBS2
constexpr uint8_t voHybridPartner = 0x02;  // shares DeviceNr with its other-type tuner filter
constexpr uint8_t voAlsoCable = 0x04;      // add a cable entry as hybrid partner
constexpr uint8_t voLowBandWidth = 0x08;
constexpr uint8_t voTerrDVBS2 = 0x10;  // a terrestrial tuner gets DVBS2 (second generation)
constexpr uint8_t voStopStream = 0x20;
constexpr uint8_t voClearNoStandard = 0x40;

// The tables of the process: BDADevices.dat when the first call finds a valid
// one, else the built-in rows. Thread-safe. No match gives bvUnknown and 0.
void DetectVendor(std::string_view friendlyName, std::string_view devicePath, TBDAVendor& vendor, uint8_t& option);

// The same lookup over given tables.
void DetectVendor(const TDeviceTables& tables, std::string_view friendlyName, std::string_view devicePath,
                  TBDAVendor& vendor, uint8_t& option);

}  // namespace hardware
