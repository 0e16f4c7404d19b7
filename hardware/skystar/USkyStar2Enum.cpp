// The SkyStar2 enumerator: one device entry per adapter the library lists,
// or, when the list call fails, the one adapter it can open.
#include <cstdio>

#include "hardware/bda/UHardwareIni.h"
#include "hardware/skystar/USkyStar2.h"

namespace hardware {
namespace {

// Turns the adapters of the vendor library into registry entries that can build their own device
// object. RegisterSkyStar2 hands the registry a callback; when it runs, EnumerateSkyStar2 asks for
// the list and passes it to AddListed, or goes to AddOpened if that call fails. Both start from
// BaseEntry and take type and ID prefix from KindInfo. The library object lives for one
// enumeration only.
constexpr size_t kCapsSize = 56, kMacSize = 32;

struct TKindInfo {
  const char* Prefix;
  const char* Standard;
  core::TTunerType Type;
};

// Kind 0 and any unknown number, 0xFFFFFFFF included, come out as satellite.
TKindInfo KindInfo(uint32_t kind) {
  switch (kind) {
    case 1: return {"CableStar2 ", "DVB-C", core::ttCable};
    case 2: return {"AirStar2 ", "DVB-T", core::ttTerrestrial};
    case 3: return {"Air2PC-HDTV ", "ATSC", core::ttATSC};
    default: return {"SkyStar2 ", "DVB-S", core::ttSatellite};
  }
}

std::string MacText(const uint8_t* mac) {
  // Six pairs of digits, five dashes and the closing zero make exactly 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

TDeviceEntry BaseEntry(core::TTunerType type) {
  TDeviceEntry e;
  e.TunerType = type;
  e.Groups = 255;
  e.Status = 1;
  e.Priority = 1;
  e.DiSEqCCount = 1;
  e.ClassID = SkyStar2ClassID;
  e.HardwareClass = [](const TDeviceEntry& entry) { return std::make_unique<TSkyStar2>(entry); };
  return e;
}

void AddListed(TDVBDevice& registry, const std::vector<TSkyAdapterRecord>& adapters) {
  for (size_t i = 0; i < adapters.size(); ++i) {
    const TSkyAdapterRecord& a = adapters[i];
    const TKindInfo kind = KindInfo(a.Kind);
    TDeviceEntry e = BaseEntry(kind.Type);
    // With several adapters the name counts from 1 while InstID counts from 0: the second one
    // becomes "CableStar 2 2" with "CableStar2 1".
    e.Name = adapters.size() > 1 ? a.Name + " " + std::to_string(i + 1) : a.Name;
    e.InstID = kind.Prefix + std::to_string(i);
    e.DeviceID = MacText(a.Mac.data());
    e.DeviceNr = int32_t(i);
    e.Tag = int32_t(a.Key);
    const bool secondGeneration =
        a.Name.find("S2") != std::string::npos || a.Name.find("HD") != std::string::npos;
    if (kind.Type == core::ttATSC) e.Options.Include(core::UseHardwareFilter);
    if (secondGeneration) e.Options.Include(core::DVBS2);
    if (a.Filtering == 1 && !secondGeneration) e.Options.Include(core::LowBandWidth);
    if (kind.Type == core::ttSatellite) e.Options.Include(core::CanUnicable);
    registry.AddDevice(e);
  }
}

void AddOpened(TDVBDevice& registry, TSkyDLL& dll) {
  uint32_t key = 0, handle = 0;
  if (dll.Open(&key, 0) != 0 || dll.GetHandle(nullptr, &handle) != 0) return;
  TSkyBlock<kCapsSize> caps;
  // The result of the next call is not looked at; a block it leaves untouched still holds
  // 0xFFFFFFFF, which KindInfo turns into satellite.
  caps.Put32(0, 0xFFFFFFFF);
  dll.GetTunerCapabilities(caps.Span());
  TSkyBlock<kMacSize> mac;
  const bool haveMac = dll.MacAddressGet(mac.Span()) == 0;
  const TKindInfo kind = KindInfo(caps.Get32(0));
  TDeviceEntry e = BaseEntry(kind.Type);
  e.Name = std::string("Flexcop based card 0 (") + kind.Standard + ")";
  e.InstID = kind.Prefix + std::string("0");
  e.DeviceID = haveMac ? MacText(mac.Bytes.data()) : e.Name;
  e.DeviceNr = 0;
  registry.AddDevice(e);
}

}  // namespace

void EnumerateSkyStar2(TDVBDevice& registry) {
  TSkyDLL dll;
  std::vector<uint8_t> list(SkyMaxAdapters * SkyAdapterRecordSize);
  // Going in, the room in the list; coming out, the number of records to read.
  uint32_t count = SkyMaxAdapters;
  // Only the return code decides: a successful call with no adapters adds nothing and does not try
  // AddOpened.
  if (dll.GetListOfAvailAdapters(list, &count) == 0)
    AddListed(registry, ReadSkyAdapterList(list, count));
  else
    AddOpened(registry, dll);
  dll.Close();
}

void RegisterSkyStar2(TDVBDevice& registry) {
  registry.RegisterVendor([&registry] { EnumerateSkyStar2(registry); }, SkyStar2ClassID,
                          [](const TDeviceEntry& entry) { return std::make_unique<TSkyStar2>(entry); });
}

}  // namespace hardware
