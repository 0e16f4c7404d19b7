#pragma once
// Transponder lists for the channel scan: the "Transponders/*.ini" files of
// the configuration folder, the built-in frequency raster of each reception
// type, and the channel numbers shown beside a frequency.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/UTuner.h"
#include "platform/rtl/IniFile.h"

namespace hardware {

// The kind of a list (same numbering as core::TTunerType, plus one the dialog never lists).
enum TListKind : uint8_t { lkCable = 0, lkSatellite = 1, lkTerrestrial = 2, lkATSC = 3, lkOther = 4 };

struct TTransponder {
  uint32_t Frequency = 0;  // satellite MHz, others kHz
  uint32_t SymbolRate = 0;  // kSym/s
  uint8_t Polarisation = 0;  // satellite 0 H / 1 V; cable modulation index; terrestrial and ATSC bandwidth index
  uint8_t FEC = 0;
  uint8_t System = 0;
};

struct TSatPos {
  std::string Name;
  int16_t DiSEqC = 3;
  int32_t Position = 0;
  int32_t LOF1 = 9750, LOF2 = 10600, LOFSW = 11700;
  bool EUR = false;  // terrestrial with European channel numbers
  uint8_t Kind = lkSatellite;
  std::vector<TTransponder> Transponders;
};

// The lists of one reception type; entry 0 is always the raster ("Complete Scan").
struct TSatList {
  core::TTunerType Type = core::ttSatellite;
  std::vector<TSatPos> Entries;
};

// Defaults of a "Complete Scan" per type; Step is 0 where the raster gives the frequencies.
struct TScanDefaults {
  uint32_t Start, End, Step;
};

uint8_t KindOfPosition(int32_t position);

// One "DVB" line of a list of that kind; false when the line is dropped
// (empty, or its frequency is no number).
bool ParseTransponderLine(std::string_view line, uint8_t kind, TTransponder& out);
// A list file; false when it is skipped (no position, no name, no transponders).
// The transponders come out sorted by frequency.
bool ReadTransponderList(const rtl::TMemIniFile& ini, TSatPos& out);
// Entry 0 (the raster of the type, named rasterName) and every list of the
// folder whose kind is the type, in the folder's case-insensitive order. A
// missing folder gives the raster alone.
TSatList ReadSatList(core::TTunerType type, const std::string& folder, const std::string& rasterName);

TScanDefaults ScanDefaultsOf(core::TTunerType type);
// The raster frequencies (kHz) of cable, terrestrial and ATSC; none for satellites.
std::vector<uint32_t> RasterFrequencies(core::TTunerType type);
// Entry 0 made into the raster of the type.
void FillRaster(TSatPos& entry, core::TTunerType type);

// The channel number shown beside a frequency of the entry; 0 for none.
int ChannelNumber(const TSatPos& entry, uint32_t frequency);

// The polarisation field as the tuning record's Polarity, and its text
// ("HOR", "Q64", "8 Mhz").
uint8_t PolarityIndex(core::TTunerType type, uint8_t polarisation);
std::string PolarisationText(core::TTunerType type, uint8_t polarisation);

// Up to 20 comma-separated symbol rates; invalid and zero entries are skipped.
std::vector<uint32_t> ParseSymbolRates(std::string_view text);

}  // namespace hardware
