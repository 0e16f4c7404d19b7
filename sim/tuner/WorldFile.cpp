/*
 * Turns the INI text of a world into builder calls on a World, checks that the stream files it
 * names exist, and finds the demo world. ReadWorldText walks the sections and picks a read
 * function by section name. Each section gets its own SectionReader, through which the read
 * functions fetch keys and record a failure. A failure seldom ends the section at once: reading
 * goes on, and the loop stops after that section when Ok is false. Keys that are absent leave the
 * defaults of the spec structs in force.
 */
#include "sim/tuner/WorldFile.h"

#include <optional>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace sim {

namespace {

// Items are trimmed and empty ones dropped, so "a, ,b" gives a and b, and an empty text gives an
// empty list. The last item has no separator after it: end is then the text size, and start moves
// one past it, which ends the loop.
std::vector<std::string> SplitList(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(sep, start), text.size());
    std::string item = rtl::Trim(text.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

// The keys of one section, each read strictly: a present value that does not
// read sets the error and leaves the default.
class SectionReader {
public:
  // Only a reference to the INI object and the error pointer are kept, so both must outlive the
  // reader.
  SectionReader(const rtl::TMemIniFile& ini, std::string section, std::string* error)
      : ini_(ini), section_(std::move(section)), error_(error) {}

  bool Ok() const { return ok_; }
  bool Has(std::string_view key) const { return ini_.ValueExists(section_, key); }
  std::string Text(std::string_view key, std::string_view def = {}) const {
    return rtl::Trim(ini_.ReadString(section_, key, def));
  }
  // The first failure of a section keeps its message, because ok_ is already false when a later
  // one arrives. The section counts as failed even when the caller passed no error string.
  bool Fail(std::string_view key, std::string_view why = "bad value") {
    if (ok_ && error_) *error_ = "[" + section_ + "] " + std::string(key) + ": " + std::string(why);
    ok_ = false;
    return false;
  }
  template <class T>
  void Int(std::string_view key, T& out) {
    if (!Has(key)) return;
    // Every integer key is parsed at 64 bits and then converted to the type of its target field,
    // which ranges from uint8_t to uint64_t among the callers.
    int64_t v;
    if (rtl::TryStrToInt64(Text(key), v)) out = T(v);
    else Fail(key);
  }
  void Float(std::string_view key, double& out) {
    if (!Has(key)) return;
    if (!rtl::TryStrToFloat(Text(key), out)) Fail(key);
  }
  // Starts Int with the current value, so an absent or unreadable key gives back what was there.
  // Any non-zero number counts as true.
  void Bool(std::string_view key, bool& out) {
    int v = out;
    Int(key, v);
    out = v != 0;
  }
  // One bad item discards the whole list, so a caller never works with a part of it. An absent key
  // also gives an empty list, but without a failure.
  std::vector<int64_t> Ints(std::string_view key) {
    std::vector<int64_t> out;
    for (const std::string& item : SplitList(Text(key), ',')) {
      int64_t v;
      if (!rtl::TryStrToInt64(item, v)) {
        Fail(key);
        return {};
      }
      out.push_back(v);
    }
    return out;
  }

private:
  const rtl::TMemIniFile& ini_;
  std::string section_;
  std::string* error_;
  bool ok_ = true;
};

// A stream file named relative to the world file lies beside it.
std::string WorldRelativePath(std::string file, const std::string& baseFolder) {
  // An empty name, a name starting with a slash, and any name read without a base folder pass
  // through unchanged.
  if (!file.empty() && file[0] != '/' && !baseFolder.empty()) file = rtl::JoinPath(baseFolder, file);
  return file;
}

// Writes straight into a carrier already placed in the world, so its defaults stand wherever a key
// is absent.
void ReadCarrier(SectionReader& r, Carrier& c, const std::string& baseFolder) {
  if (r.Has("File")) c.Ts(WorldRelativePath(r.Text("File"), baseFolder));
  if (r.Has("Pacing")) {
    const std::string p = r.Text("Pacing");
    if (rtl::SameText(p, "PCR")) c.Pace(Pacing::Pcr);
    else if (rtl::SameText(p, "Fast")) c.Pace(Pacing::Fast);
    else r.Fail("Pacing");
  }
  r.Bool("Loop", c.ts.loop);
  r.Int("Strength", c.signal.strength);
  r.Int("Quality", c.signal.quality);
  r.Int("LockDelay", c.lockDelayMs);
  Impairments& i = c.ts.impairments;
  r.Int("Seed", i.seed);
  r.Float("Garbage", i.garbageRate);
  r.Int("GarbageMax", i.garbageMax);
  r.Float("Errors", i.errorRate);
  r.Bool("CutOnRetune", i.cutOnRetune);
}

void ReadTransponder(SectionReader& r, World& w, const std::string& base) {
  int orbital = 0;
  r.Int("Satellite", orbital);
  TpSpec tp;
  r.Int("Frequency", tp.frequency);
  const std::string pol = rtl::UpperCase(r.Text("Polarisation", "H"));
  // The length is tested first, so an empty text never reaches pol[0]. The text was upper-cased
  // above, which lets "h" pass as H.
  if (pol.size() != 1 || std::string_view("HVLR").find(pol[0]) == std::string_view::npos) r.Fail("Polarisation");
  else tp.polarisation = pol[0];
  r.Int("SymbolRate", tp.symbolRate);
  const std::string system = r.Text("System", "S");
  if (rtl::SameText(system, "S2")) tp.s2 = true;
  else if (!rtl::SameText(system, "S")) r.Fail("System");
  r.Int("Modulation", tp.modulation);
  // Sections with the same Satellite value add their transponders to one satellite. A later Name
  // replaces the earlier one; a section without Name leaves it alone.
  Satellite& sat = w.Sat(orbital);
  if (r.Has("Name")) sat.name = r.Text("Name");
  ReadCarrier(r, sat.Tp(tp), base);
}

void ReadChannel(SectionReader& r, World& w, Delivery kind, const std::string& base) {
  uint32_t frequency = 0;
  r.Int("Frequency", frequency);
  // Each branch reads only the tuning keys of its kind and points c at the new channel, so the
  // carrier keys are read once for all kinds below.
  Channel* c = nullptr;
  if (kind == Delivery::Cable) {
    CableSpec s{.frequency = frequency};
    r.Int("SymbolRate", s.symbolRate);
    r.Int("QAM", s.qam);
    c = &w.Cable(s);
  } else if (kind == Delivery::Terrestrial) {
    TerrestrialSpec s{.frequency = frequency};
    r.Int("Bandwidth", s.bandwidth);
    c = &w.Terrestrial(s);
  } else {
    c = &w.Atsc({.frequency = frequency});
  }
  ReadCarrier(r, *c, base);
}

// Gives nothing for a malformed text, so the caller keeps its default sizes and reports the key.
// Without a colon the rest is empty, no values are found, and every kind is refused.
std::optional<SampleSizes> ParseSamples(const std::string& text) {
  SampleSizes s;
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  std::vector<uint32_t> values;
  for (const std::string& item : SplitList(rest, kind == "Random" || kind == "random" ? '-' : ',')) {
    int64_t v;
    // The last item of a Random range still carries the seed. For "Random:188-9400:7" the split
    // gives 188 and "9400:7"; cutting at the colon leaves 9400, and the seed 7 is picked up
    // further down.
    const std::string number = item.substr(0, item.find(':'));
    if (!rtl::TryStrToInt64(number, v) || v <= 0) return std::nullopt;
    values.push_back(uint32_t(v));
  }
  if (rtl::SameText(kind, "Fixed") && values.size() == 1) {
    s.kind = SampleSizes::Fixed;
    s.sizes = values;
  } else if (rtl::SameText(kind, "List") && !values.empty()) {
    s.kind = SampleSizes::List;
    s.sizes = values;
  } else if (rtl::SameText(kind, "Random") && values.size() == 2) {
    s.kind = SampleSizes::Random;
    s.min = values[0];
    s.max = values[1];
    const size_t seedAt = rest.rfind(':');
    // Without a second colon the seed keeps its default of 1.
    int64_t seed = int64_t(s.seed);
    if (seedAt != std::string::npos && !rtl::TryStrToInt64(rest.substr(seedAt + 1), seed)) return std::nullopt;
    s.seed = uint64_t(seed);
  } else {
    return std::nullopt;
  }
  return s;
}

// The position in the list is the port number. SplitList drops empty items instead of leaving a
// gap, so "192,,130" makes ports 0 and 1; an unconnected port has to be written as -1.
std::vector<PortSpec> Ports(SectionReader& r, std::string_view key, const LnbSpec& lnb) {
  std::vector<PortSpec> out;
  for (int64_t orbital : r.Ints(key)) out.push_back({int(orbital), lnb});
  return out;
}

// The LNB keys come first because the one LnbSpec read here is copied into every port or bank
// position, or into the rotor.
void ReadOdu(SectionReader& r, OduSpec& odu) {
  LnbSpec lnb;
  if (r.Has("Lnb")) {
    const auto lo = r.Ints("Lnb");
    if (lo.size() != 3) r.Fail("Lnb");
    else lnb = {uint32_t(lo[0]), uint32_t(lo[1]), uint32_t(lo[2])};
  }
  // Must follow Lnb: the assignment above replaces the whole struct and would set circular back to
  // its default.
  r.Bool("Circular", lnb.circular);
  const std::string kind = r.Text("Odu", "Direct");
  static const std::pair<const char*, SwitchKind> kSwitches[] = {{"Direct", SwitchKind::None},
                                                                 {"ToneBurst", SwitchKind::ToneBurst},
                                                                 {"Committed", SwitchKind::Committed},
                                                                 {"Uncommitted", SwitchKind::Uncommitted}};
  // Direct and the switches differ only in the switch kind, so they share the Ports key and are
  // done here. Rotor and Unicable fall through to their own keys.
  for (const auto& [name, sw] : kSwitches) {
    if (!rtl::SameText(kind, name)) continue;
    odu.switchKind = sw;
    odu.ports = Ports(r, "Ports", lnb);
    return;
  }
  if (rtl::SameText(kind, "Rotor")) {
    RotorSpec rotor;
    rotor.lnb = lnb;
    r.Float("RotorSpeed", rotor.speedDegPerSec);
    r.Float("RotorTolerance", rotor.toleranceDeg);
    r.Float("RotorStart", rotor.startAngle);
    // "1:6.2,2:-3.5" stores 6.2 under position 1 and -3.5 under position 2. When a number is
    // repeated, the later angle wins.
    for (const std::string& item : SplitList(r.Text("Stored"), ',')) {
      int64_t n;
      double angle;
      const size_t colon = item.find(':');
      if (colon == std::string::npos || !rtl::TryStrToInt64(item.substr(0, colon), n) ||
          !rtl::TryStrToFloat(item.substr(colon + 1), angle)) {
        r.Fail("Stored");
        break;
      }
      rotor.stored[int(n)] = angle;
    }
    odu = OduSpec::Rotor(rotor);
  } else if (rtl::SameText(kind, "Unicable")) {
    UnicableSpec u;
    for (int64_t f : r.Ints("UserBands")) u.userBands.push_back(uint32_t(f));
    r.Int("UserBand", u.ownBand);
    // The presence of the key decides, not its value: Pin=0 sets a PIN of 0, while no key leaves
    // the optional empty and the SCR without a PIN.
    if (r.Has("Pin")) {
      int pin = 0;
      r.Int("Pin", pin);
      u.pin = uint8_t(pin);
    }
    u.positions = Ports(r, "Positions", lnb);
    odu = OduSpec::Unicable(u);
  } else {
    r.Fail("Odu");
  }
}

void ReadBda(SectionReader& r, BdaSpec& bda) {
  r.Bool("LazyPins", bda.lazyPins);
  r.Bool("DiseqcNode", bda.diseqcNode);
  bda.personality = r.Text("Personality");
  // Components=name|path|foreign;... (path may be empty; "foreign": its medium does not match)
  for (const std::string& item : SplitList(r.Text("Components"), ';')) {
    ComponentSpec c;
    std::vector<std::string> fields;
    // Split by hand because SplitList would drop empty fields and shift the rest: "Cap||foreign"
    // must give three fields with an empty path. The loop runs at least once, so fields[0] exists.
    size_t start = 0;
    while (start <= item.size()) {
      const size_t end = std::min(item.find('|', start), item.size());
      fields.push_back(rtl::Trim(item.substr(start, end - start)));
      start = end + 1;
    }
    if (fields.size() > 3 || fields[0].empty()) {
      r.Fail("Components");
      break;
    }
    c.name = fields[0];
    if (fields.size() > 1) c.devicePath = fields[1];
    if (fields.size() > 2) {
      if (rtl::SameText(fields[2], "foreign")) c.matchingMedium = false;
      else if (!fields[2].empty()) r.Fail("Components");
    }
    bda.components.push_back(std::move(c));
  }
  // Maps each name to a pointer to its flag, so a new fault needs only one more row here. The
  // names add up: "run,pidmap" sets both flags.
  static const std::pair<const char*, bool BdaFailures::*> kFaults[] = {
      {"bind", &BdaFailures::bind},         {"run", &BdaFailures::run},       {"commit", &BdaFailures::commit},
      {"tune", &BdaFailures::tuneRequest}, {"pidmap", &BdaFailures::pidMap}, {"gone", &BdaFailures::gone},
      {"vendor", &BdaFailures::vendor}};
  for (const std::string& fault : SplitList(r.Text("Fail"), ',')) {
    bool known = false;
    for (const auto& [name, field] : kFaults)
      if (rtl::SameText(fault, name)) bda.failures.*field = true, known = true;
    if (!known) r.Fail("Fail");
  }
}

// Cam=name  CamSystems=0x0100,...  CamMenus=title|subtitle|bottom|item,item;...
void ReadCam(SectionReader& r, CamSpec& cam) {
  cam.name = r.Text("Cam");
  if (r.Has("CamSystems")) {
    // A list in the file replaces the default system id instead of adding to it.
    cam.caSystemIds.clear();
    for (const std::string& item : SplitList(r.Text("CamSystems"), ',')) {
      int64_t v;
      if (!rtl::TryStrToInt64(item, v) || v < 0 || v > 0xFFFF) {
        r.Fail("CamSystems");
        return;
      }
      cam.caSystemIds.push_back(uint16_t(v));
    }
  }
  for (const std::string& menu : SplitList(r.Text("CamMenus"), ';')) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= menu.size()) {
      const size_t end = std::min(menu.find('|', start), menu.size());
      fields.push_back(rtl::Trim(menu.substr(start, end - start)));
      start = end + 1;
    }
    // Empty fields are kept here too, so subtitle and bottom may be blank but their bars must be
    // written: "Main|||Info,Exit" gives the title Main and two items.
    if (fields.size() != 4 || fields[0].empty()) {
      r.Fail("CamMenus", "title|subtitle|bottom|items expected");
      return;
    }
    cam.menus.push_back({fields[0], fields[1], fields[2], SplitList(fields[3], ',')});
  }
  // An empty name means no CAM, so systems or menus without one would describe nothing; they are
  // refused.
  if (cam.name.empty() && (r.Has("CamMenus") || r.Has("CamSystems"))) r.Fail("Cam", "a CAM needs its name");
}

void ReadTuner(SectionReader& r, World& w) {
  TunerSpec t;
  if (r.Has("Name")) t.name = r.Text("Name");
  t.devicePath = r.Text("DevicePath");
  if (r.Has("Types")) {
    // Types replaces the satellite default, so a tuner that also receives satellite must list S.
    t.deliveries.clear();
    for (const std::string& type : SplitList(r.Text("Types"), ',')) {
      static const std::pair<const char*, Delivery> kTypes[] = {
          {"S", Delivery::Satellite}, {"C", Delivery::Cable}, {"T", Delivery::Terrestrial}, {"A", Delivery::Atsc}};
      bool known = false;
      for (const auto& [name, d] : kTypes)
        if (rtl::SameText(type, name)) t.deliveries.push_back(d), known = true;
      if (!known) r.Fail("Types");
    }
  }
  r.Int("PidSlots", t.pidSlots);
  if (r.Has("Samples")) {
    if (auto s = ParseSamples(r.Text("Samples"))) t.samples = *s;
    else r.Fail("Samples");
  }
  ReadOdu(r, t.odu);
  ReadBda(r, t.bda);
  ReadCam(r, t.cam);
  // The tuner is added after all its keys were read, even when one of them failed; ReadWorldText
  // then returns false with the tuner in the world.
  w.Tuner(std::move(t));
}

}  // namespace

bool ReadWorldText(std::string_view text, World& world, std::string* error, const std::string& baseFolder) {
  rtl::TMemIniFile ini;
  ini.SetText(text);
  for (const std::string& section : ini.ReadSections()) {
    SectionReader r(ini, section, error);
    if (rtl::SameText(section, "Site")) {
      // Starting from the current site lets a section with only one of the two keys keep the other
      // value.
      double lat = world.Latitude(), lon = world.Longitude();
      r.Float("Latitude", lat);
      r.Float("Longitude", lon);
      world.Site(lat, lon);
    } else if (rtl::StartsText("Transponder", section)) {
      ReadTransponder(r, world, baseFolder);
    } else if (rtl::StartsText("Cable", section)) {
      ReadChannel(r, world, Delivery::Cable, baseFolder);
    } else if (rtl::StartsText("Terrestrial", section)) {
      ReadChannel(r, world, Delivery::Terrestrial, baseFolder);
    } else if (rtl::StartsText("ATSC", section)) {
      ReadChannel(r, world, Delivery::Atsc, baseFolder);
    } else if (rtl::StartsText("Tuner", section)) {
      ReadTuner(r, world);
    }
    // Tested after the whole section. A section whose name matches none of the branches is skipped
    // and passes.
    if (!r.Ok()) return false;
  }
  return true;
}

bool ReadWorldFile(const std::string& fileName, World& world, std::string* error) {
  std::string text;
  if (!rtl::ReadFileBytes(fileName, text)) {
    if (error) *error = "cannot read \"" + fileName + "\"";
    return false;
  }
  return ReadWorldText(text, world, error, rtl::ExtractFilePath(fileName));
}

// Looks for File in every section, whatever its name, and reads no other key, so success says
// nothing about the remaining values. Paths are resolved as ReadCarrier does it, so both mean the
// same file.
bool CheckWorldFiles(const std::string& fileName, std::string* error) {
  std::string text;
  if (!rtl::ReadFileBytes(fileName, text)) {
    if (error) *error = "cannot read \"" + fileName + "\"";
    return false;
  }
  rtl::TMemIniFile ini;
  ini.SetText(text);
  const std::string baseFolder = rtl::ExtractFilePath(fileName);
  for (const std::string& section : ini.ReadSections()) {
    if (!ini.ValueExists(section, "File")) continue;
    const std::string file = WorldRelativePath(rtl::Trim(ini.ReadString(section, "File", "")), baseFolder);
    if (!rtl::FileExists(file)) {
      if (error) *error = "[" + section + "] File: no such file \"" + file + "\"";
      return false;
    }
  }
  return true;
}

std::string DemoWorldFile() {
  if (auto folder = rtl::ProgramFolder()) {
    const std::string beside = rtl::JoinPath(rtl::JoinPath(*folder, "demo"), "world.ini");
    if (rtl::FileExists(beside)) return beside;
  }
#ifdef ORVANTA_DEMO_WORLD
  // Compiled in only when the build defines the macro; otherwise the folder beside the program is
  // the only place tried.
  if (rtl::FileExists(ORVANTA_DEMO_WORLD)) return ORVANTA_DEMO_WORLD;
#endif
  return {};
}

}  // namespace sim
