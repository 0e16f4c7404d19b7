// orvanta_demo_channels <world.ini> <output folder>
//
// The first-start files of the program folder: installs the world, scans
// every transponder of the transponder lists (the Transponders/ folder beside
// the world file, else the tree's hardware/scan/Transponders) with the
// program's own scanner, and writes channels.dat (with its names
// companion), a dvboptions.ini holding [General] LastChannel, the first TV
// service found, and the main window's size, and a favourites.ini of the TV
// services. The build runs it on the demo world, so a first
// start plays at once.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/UConfigDir.h"
#include "core/uChannelDef.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/scan/UScanChannels.h"
#include "hardware/scan/UScanner.h"
#include "hardware/scan/UTransponderList.h"
#include "platform/dshow/Classes.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/WorldFile.h"

namespace {

namespace fs = std::filesystem;

int Fail(const std::string& text) {
  std::fprintf(stderr, "orvanta_demo_channels: %s\n", text.c_str());
  return 1;
}

// The world as written, its files delivered as fast as they are taken: the
// scan's waits then end as soon as the tables are in.
bool ReadFastWorld(const std::string& fileName, sim::World& world, std::string& error) {
  std::string text;
  if (!rtl::ReadFileBytes(fileName, text)) {
    error = fileName + ": cannot be read";
    return false;
  }
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    out += line + "\n";
    if (line.rfind("File=", 0) == 0) out += "Pacing=Fast\nLockDelay=0\n";
    at = end + 1;
  }
  if (!sim::ReadWorldText(out, world, &error, fs::path(fileName).parent_path().string())) {
    error = fileName + ": " + error;
    return false;
  }
  return true;
}

sim::Delivery DeliveryOf(core::TTunerType type) {
  switch (type) {
    case core::ttCable: return sim::Delivery::Cable;
    case core::ttTerrestrial: return sim::Delivery::Terrestrial;
    case core::ttATSC: return sim::Delivery::Atsc;
    default: return sim::Delivery::Satellite;
  }
}

// The first tuner of the world that receives the type; -1 for none.
int TunerFor(const sim::World& world, core::TTunerType type) {
  const auto& tuners = world.Tuners();
  for (size_t i = 0; i < tuners.size(); ++i)
    for (sim::Delivery d : tuners[i].deliveries)
      if (d == DeliveryOf(type)) return int(i);
  return -1;
}

hardware::TDeviceEntry EntryOf(sim::TSimInstallation& install, int index, core::TTunerType type) {
  hardware::TDeviceEntry e;
  e.Valid = true;
  e.ClassID = hardware::BDADeviceClassID;
  e.Name = install.GetWorld().Tuners()[size_t(index)].name;
  e.DeviceID = "@device:pnp:" + install.TunerPath(size_t(index));
  e.InstID = "sim:" + std::to_string(index);
  e.DeviceNr = index;
  e.TunerType = type;
  e.Status = 1;
  e.DiSEqCCount = 1;
  e.Options.Include(core::NoStandard);
  return e;
}

// Scans one transponder of a list; false when it did not tune or gave no PAT.
bool ScanTransponder(hardware::TBDADevice& device, core::TTuningRec tuning, const hardware::TSatPos& entry,
                     const hardware::TTransponder& tp, core::TChannelList& list, hardware::TScanCounters& counters) {
  const core::TTunerType type = tuning.TunerType;
  tuning.Frequency = tp.Frequency;
  if (type == core::ttSatellite) {
    const bool low = int64_t(tp.Frequency) < entry.LOFSW;
    tuning.LNB = uint16_t(low ? entry.LOF1 : entry.LOF2);
    tuning.LNBSelection = low ? 0 : 1;
  }
  tuning.Symbolrate = tp.SymbolRate;
  tuning.Polarity = hardware::PolarityIndex(type, tp.Polarisation);
  tuning.FEC = tp.FEC;
  tuning.SatModulation = tp.System;
  if (!device.SetTuner(tuning)) return false;
  hardware::TScanner scanner(&device);
  if (!scanner.ScanPAT()) return false;
  scanner.ScanPMT();
  scanner.ScanSDT();
  hardware::AddScannedServices(list, tuning, scanner.Services(), {.ScanRoot = entry.Name}, counters);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: orvanta_demo_channels <world.ini> <output folder>");
  const std::string worldFile = argv[1];
  std::string output = argv[2];
  if (output.empty() || output.back() != '/') output += '/';

  auto world = std::make_shared<sim::World>();
  std::string error;
  if (!ReadFastWorld(worldFile, *world, error)) return Fail(error);

  // The scan keeps its settings in a configuration folder of its own, never the user's.
  std::error_code ec;
  const fs::path work = fs::temp_directory_path(ec) / ("orvanta_demo_channels." + std::to_string(::getpid()));
  fs::create_directories(work, ec);
  if (ec) return Fail("cannot make " + work.string());
  rtl::WriteFileBytes((work / "UserMode.ini").string(), "[Mode]\nUserMode=0\n");
  core::InitConfigDir(work.string() + "/");

  dshow::RegisterClasses();
  core::TChannelList list;
  int transponders = 0, scanned = 0;
  {
    sim::TSimInstallation install(world);
    const std::string lists = (fs::path(worldFile).parent_path() / "Transponders").string();
    const std::string folder = fs::is_directory(lists) ? lists : std::string(ORVANTA_TRANSPONDER_LISTS);
    for (core::TTunerType type : {core::ttSatellite, core::ttCable, core::ttTerrestrial, core::ttATSC}) {
      const int tuner = TunerFor(*world, type);
      if (tuner < 0) continue;
      std::vector<hardware::TSatPos> entries = hardware::ReadSatList(type, folder, "").Entries;
      if (entries.empty()) continue;
      entries.erase(entries.begin());  // the raster
      // Satellites in the order the world names them, so its first one leads the list.
      if (type == core::ttSatellite) {
        std::map<int32_t, size_t> rank;
        for (const sim::Satellite& s : world->Satellites()) rank.emplace(s.orbital, rank.size());
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
          const size_t ra = rank.count(a.Position) ? rank[a.Position] : rank.size();
          const size_t rb = rank.count(b.Position) ? rank[b.Position] : rank.size();
          return ra < rb;
        });
      }
      hardware::TBDADevice device(EntryOf(install, tuner, type));
      if (!device.Open()) return Fail("tuner " + std::to_string(tuner + 1) + " does not open");
      hardware::TScanCounters counters;
      for (const hardware::TSatPos& entry : entries) {
        core::TTuningRec tuning{};
        tuning.TunerType = type;
        if (type == core::ttSatellite) {
          tuning.DiseqC = uint8_t(std::max<int16_t>(0, entry.DiSEqC));
          tuning.OrbitalPos = uint16_t(entry.Position);
        }
        for (const hardware::TTransponder& tp : entry.Transponders) {
          ++transponders;
          if (ScanTransponder(device, tuning, entry, tp, list, counters)) ++scanned;
          else std::fprintf(stderr, "orvanta_demo_channels: %s %u: nothing found\n", entry.Name.c_str(), tp.Frequency);
        }
      }
      device.Close();
    }
  }

  // The favourites start with every TV service, in list order.
  std::string lastChannel, favourites;
  for (int i = 0; i < list.Count(); ++i) {
    const core::TBaseChannel* channel = list.GetChannel(i);
    if (channel->ChannelKind() != 1) continue;
    if (lastChannel.empty()) lastChannel = channel->ChannelId();
    favourites += channel->ChannelId() + "\r\n";
  }

  fs::create_directories(output, ec);
  // Written afresh: no backups of an earlier run beside the program.
  for (const char* name : {"channels.dat", "channels.bak", "channels.names", "channels.names.bak"})
    fs::remove(output + name, ec);
  bool ok = list.Count() > 0 && list.Save(output + "channels.dat");
  if (ok) {
    const std::string options = output + "dvboptions.ini";
    std::remove(options.c_str());
    rtl::TMemIniFile ini(options);
    ini.WriteString("General", "LastChannel", lastChannel);
    // The window's own size: the built-in skin would make it its 550 x 55
    // frame, a strip with no room for the picture.
    ini.WriteInteger("frmMain", "Width", 640);
    ini.WriteInteger("frmMain", "Height", 400);
    ok = ini.UpdateFile() && rtl::AtomicWriteFile(output + "favourites.ini", favourites);
  }
  fs::remove_all(work, ec);
  if (!ok) return Fail("no channels written to " + output);
  std::printf("orvanta_demo_channels: %d of %d transponders, %d channels, first %s\n", scanned, transponders,
              list.Count(), lastChannel.c_str());
  return 0;
}
