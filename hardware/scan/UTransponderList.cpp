/*
 * Turns INI transponder lists into sorted records, computes the built-in rasters, and gathers both
 * into the lists of one reception type. ReadTransponderList derives the kind from the position
 * number first, because ParseTransponderLine needs it to choose units and the number of fields.
 * Fields are cut off by NextField and converted by ToUInt, so a bad field leaves a default behind
 * instead of ending the read. FillRaster and ReadTransponderList set EUR and Kind, which
 * ChannelNumber later uses to choose between a formula and the row index.
 */
#include "hardware/scan/UTransponderList.h"

#include <algorithm>

#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace hardware {

namespace {

// The next field of a line: up to the next ',' (trimmed); rest keeps what follows.
std::string_view NextField(std::string_view& rest) {
  // Without a comma the whole rest is the field and rest becomes empty, so further calls give
  // empty fields rather than fail.
  const size_t comma = rest.find(',');
  std::string_view field = rest.substr(0, comma);
  rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t' || field.back() == '\r')) field.remove_suffix(1);
  return field;
}

// Parsing in 64 bits lets "-1" and "4294967296" be rejected instead of wrapping. On failure out is
// untouched, so the caller's default survives.
bool ToUInt(std::string_view text, uint32_t& out) {
  int64_t v;
  if (!rtl::TryStrToInt64(text, v) || v < 0 || v > UINT32_MAX) return false;
  out = uint32_t(v);
  return true;
}

// Text remains and does not start with "|" (which ends a line early).
bool MoreFields(std::string_view rest) {
  const size_t first = rest.find_first_not_of(" \t");
  return first != std::string_view::npos && rest[first] != '|';
}

// The list writes a code rate as its digits run together: 2/3 is 23, 9/10 is 910. An unlisted
// value gives 0, the same as a line without the field.
uint8_t FecCode(uint32_t v) {
  switch (v) {
    case 12: return 1;
    case 23: return 2;
    case 34: return 3;
    case 56: return 4;
    case 78: return 5;
    case 89: return 6;
    case 35: return 7;
    case 45: return 8;
    case 910: return 9;
    default: return 0;
  }
}

// Frequency of raster index c within a block that starts at index first. c must not be below
// first, or the unsigned cast would wrap. Step(10, 8, 107500, 7000) is 121500.
uint32_t Step(int c, int first, uint32_t base, uint32_t width) { return base + width * uint32_t(c - first); }

}  // namespace

// Whatever lies outside the four ranges is a satellite, including 0 and negative numbers.
uint8_t KindOfPosition(int32_t position) {
  if (position >= 4000 && position <= 4999) return lkCable;
  if (position >= 5000 && position <= 5999) return lkTerrestrial;
  if (position >= 6000 && position <= 6999) return lkATSC;
  if (position >= 7000 && position <= 7999) return lkOther;
  return lkSatellite;
}

// Only an unusable frequency drops the line; a later field that is missing or bad keeps what was
// read so far and leaves the others at 0. For a satellite, "11836,V,27500,34" gives 11836 MHz,
// polarisation 1, 27500 kSym/s and FEC code 3.
bool ParseTransponderLine(std::string_view line, uint8_t kind, TTransponder& out) {
  out = {};
  std::string_view rest = line;
  if (!ToUInt(NextField(rest), out.Frequency)) return false;
  if (kind == lkSatellite && out.Frequency >= 1000000) out.Frequency /= 1000;  // kHz given for MHz

  const std::string pol = rtl::UpperCase(NextField(rest));
  if (pol.empty() || (pol[0] >= '0' && pol[0] <= '9')) {  // an empty field counts as "0"
    uint32_t v = 0;
    // Only the leading digits count. The v < 1000 test stops the loop before v can exceed 9999,
    // however long the digit string is.
    for (size_t i = 0; i < pol.size() && pol[i] >= '0' && pol[i] <= '9' && v < 1000; ++i) v = v * 10 + uint32_t(pol[i] - '0');
    out.Polarisation = uint8_t(v);
  } else {
    out.Polarisation = pol[0] == 'V' ? 1 : 0;
  }
  // The remaining kinds have no symbol rate, FEC or system, so whatever follows on their lines is
  // ignored.
  if (kind != lkCable && kind != lkSatellite) return true;

  if (!ToUInt(NextField(rest), out.SymbolRate)) return true;
  // A rate given in symbols per second is brought to kSym/s: 27500000 becomes 27500.
  if (out.SymbolRate >= 1000000) out.SymbolRate /= 1000;

  if (!MoreFields(rest)) return true;
  uint32_t fec;
  if (!ToUInt(NextField(rest), fec)) return true;
  out.FEC = FecCode(fec);

  if (!MoreFields(rest)) return true;
  const std::string_view system = NextField(rest);
  uint32_t sys;
  if (ToUInt(system, sys)) out.System = uint8_t(sys);
  else if (rtl::SameText(system, "S2")) out.System = 4;
  return true;
}

bool ReadTransponderList(const rtl::TMemIniFile& ini, TSatPos& out) {
  out = {};
  if (!ini.ValueExists("SATTYPE", "1") || !ini.ValueExists("SATTYPE", "2")) return false;
  out.Position = ini.ReadInteger("SATTYPE", "1", 0);
  out.Name = ini.ReadString("SATTYPE", "2", "");
  out.DiSEqC = int16_t(ini.ReadInteger("SATTYPE", "3", 3));
  out.LOF1 = ini.ReadInteger("SATTYPE", "4", 9750);
  out.LOF2 = ini.ReadInteger("SATTYPE", "5", 10600);
  out.LOFSW = ini.ReadInteger("SATTYPE", "6", 11700);
  out.Kind = KindOfPosition(out.Position);
  // Needs Kind from the line above. The marker in the name makes ChannelNumber compute from the
  // frequency instead of the row.
  out.EUR = out.Kind == lkTerrestrial && out.Name.find("(EUR)") != std::string::npos;
  const int32_t count = ini.ReadInteger("DVB", "0", 0);
  if (count <= 0) return false;
  // The count comes from the file: walk the keys that are there, not 1 .. count.
  std::vector<int32_t> lines;
  for (const std::string& key : ini.ReadSection("DVB")) {
    int32_t i;
    // Key "0" holds the count itself and is kept out by i >= 1.
    if (rtl::TryStrToInt(key, i) && i >= 1 && i <= count) lines.push_back(i);
  }
  std::sort(lines.begin(), lines.end());
  // "1" and "01" both parse to 1 and would read the same line twice. Once duplicates are gone, the
  // list cannot hold more transponders than count.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  for (int32_t i : lines) {
    TTransponder t;
    if (ParseTransponderLine(ini.ReadString("DVB", std::to_string(i), ""), out.Kind, t)) out.Transponders.push_back(t);
  }
  // Stable, so transponders sharing a frequency, such as an H and V pair, stay in the order of
  // their line numbers.
  std::stable_sort(out.Transponders.begin(), out.Transponders.end(),
                   [](const TTransponder& a, const TTransponder& b) { return a.Frequency < b.Frequency; });
  return true;
}

TSatList ReadSatList(core::TTunerType type, const std::string& folder, const std::string& rasterName) {
  TSatList list;
  list.Type = type;
  TSatPos raster;
  raster.Name = rasterName;
  FillRaster(raster, type);
  list.Entries.push_back(std::move(raster));
  const std::string dir = rtl::IncludeTrailingPathDelimiter(folder);
  for (const std::string& name : rtl::FindFiles(dir, "*.ini")) {
    rtl::TMemIniFile ini(dir + name);
    TSatPos entry;
    // The read failure is tested first, so an unreadable file is never parsed. One bad file is
    // logged and the others still load.
    if (ini.ReadFailed() || !ReadTransponderList(ini, entry)) {
      core::GetLog().LogText(90, "ReadSatList", (ini.ReadFailed() ? "cannot read " : "no transponder list in ") + dir +
                                                    name + "; left out");
      continue;
    }
    // Compares across two enumerations that share their numbering. lkOther matches no tuner type,
    // so those lists are dropped here without a log entry.
    if (entry.Kind != type) continue;
    list.Entries.push_back(std::move(entry));
  }
  return list;
}

TScanDefaults ScanDefaultsOf(core::TTunerType type) {
  switch (type) {
    // The end of the cable raster is 858000 kHz; the range reaches it.
    case core::ttCable: return {50500, 858000, 0};
    // In MHz, unlike the other rows. The range is 399 steps of 5, so the last step lands exactly
    // on End.
    case core::ttSatellite: return {10733, 12728, 5};
    case core::ttTerrestrial: return {57000, 858000, 0};
    case core::ttATSC: return {57000, 809000, 0};
  }
  return {0, 0, 0};
}

std::vector<uint32_t> RasterFrequencies(core::TTunerType type) {
  std::vector<uint32_t> f;
  switch (type) {
    case core::ttCable:
      // The blocks run 50500 to 99500, 107500 to 296500 and 306000 to 858000 kHz.
      for (int c = 0; c < 106; ++c)
        f.push_back(c < 8 ? Step(c, 0, 50500, 7000) : c < 36 ? Step(c, 8, 107500, 7000) : Step(c, 36, 306000, 8000));
      break;
    case core::ttTerrestrial:
      // These three blocks are the ones ChannelNumber inverts for EUR entries; change both
      // together.
      for (int c = 0; c < 60; ++c)
        f.push_back(c < 3 ? Step(c, 0, 50000, 7000) : c < 11 ? Step(c, 3, 177500, 7000) : Step(c, 11, 474000, 8000));
      break;
    case core::ttATSC:
      // Index plus 2 is the channel number, so the order and the gaps between blocks matter: index
      // 5, 177000 kHz, is channel 7.
      for (int c = 0; c < 69; ++c)
        f.push_back(c < 3    ? Step(c, 0, 57000, 6000)
                    : c < 5  ? Step(c, 3, 79000, 6000)
                    : c < 12 ? Step(c, 5, 177000, 6000)
                             : Step(c, 12, 473000, 6000));
      break;
    case core::ttSatellite: break;
  }
  return f;
}

// Name, DiSEqC and the LOF values are left as the caller set them. A satellite entry ends up with
// no transponders.
void FillRaster(TSatPos& entry, core::TTunerType type) {
  entry.Kind = uint8_t(type);
  entry.Position = 0;
  entry.EUR = type == core::ttTerrestrial;
  entry.Transponders.clear();
  for (uint32_t f : RasterFrequencies(type)) entry.Transponders.push_back({.Frequency = f});
}

int ChannelNumber(const TSatPos& entry, uint32_t f) {
  if (entry.EUR) {
    // The lower bound is tested before the subtraction, which would otherwise wrap. In the third
    // block 506000 gives 32000 / 8000 + 21 = 25; a frequency off the grid gives 0.
    if (f >= 50000 && f <= 64000 && (f - 50000) % 7000 == 0) return int(f - 50000) / 7000 + 2;
    if (f >= 177500 && f <= 226500 && (f - 177500) % 7000 == 0) return int(f - 177500) / 7000 + 5;
    if (f >= 474000 && f <= 858000 && (f - 474000) % 8000 == 0) return int(f - 474000) / 8000 + 21;
    return 0;
  }
  // Elsewhere the number is the row, so it depends on the order of the entry's transponders; of
  // equal frequencies the first one counts.
  for (size_t k = 0; k < entry.Transponders.size(); ++k)
    if (entry.Transponders[k].Frequency == f) return int(k) + (entry.Kind == lkATSC ? 2 : 1);
  return 0;
}

uint8_t PolarityIndex(core::TTunerType type, uint8_t p) {
  switch (type) {
    case core::ttCable: return p % 6;
    case core::ttSatellite: return p & 1;
    // Takes either an index or a width in MHz: 2 and 8 both give 2. The modulo keeps any other
    // value inside the three bandwidth texts.
    default: return (p >= 6 ? p - 6 : p) % 3;
  }
}

std::string PolarisationText(core::TTunerType type, uint8_t p) {
  static const char* const kQam[] = {"Q4", "Q16", "Q32", "Q64", "Q128", "Q256"};
  static const char* const kBandwidth[] = {"6 Mhz", "7 Mhz", "8 Mhz"};
  // The folded index is always within the tables below, whose lengths must match the 6 and 3 in
  // PolarityIndex.
  const uint8_t i = PolarityIndex(type, p);
  switch (type) {
    case core::ttCable: return kQam[i];
    case core::ttSatellite: return i ? "VER" : "HOR";
    default: return kBandwidth[i];
  }
}

std::vector<uint32_t> ParseSymbolRates(std::string_view text) {
  std::vector<uint32_t> rates;
  std::string_view rest = text;
  // The limit counts fields, not accepted rates, so skipped entries use it up too. "27500,,22000"
  // takes three rounds and gives two rates.
  for (int n = 0; n < 20 && !rest.empty(); ++n) {
    uint32_t v;
    if (ToUInt(NextField(rest), v) && v > 0) rates.push_back(v);
  }
  return rates;
}

}  // namespace hardware
