// Enumerating the BDA tuners of a simulated machine: one entry per tuner and
// reception type with its defaults, vendor and option bits; hybrid halves,
// KNC numbering, the devolo probe, devices without a path or a filter; and
// hardware.ini written on first start.
#include <gtest/gtest.h>

#include <filesystem>

#include "hardware/bda/UBDAEnum.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/rtl/Files.h"

namespace hardware::test {
namespace {

using core::ttATSC;
using core::ttCable;
using core::ttSatellite;
using core::ttTerrestrial;

// Simulated tuners are described by name, device path and delivery types, run through the
// enumerator and compared as registry entries, mostly in the form of one-line summaries. The IDs
// inside the path decide the vendor and through it the option bits, so Pci and Usb build paths
// that differ in just the parts a case needs. Hybrid pairing is also tested directly on hand-made
// entries. The last test goes through the registry's start-up instead, first writing the list to
// hardware.ini and then reading it in a second registry.
constexpr char kTunerInterface[] = "#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\tuner";

// n separates two cards of one model: Pci("ven_abcd&dev_0001", 1) gives
// \\?\pci#ven_abcd&dev_0001#4&1&0&1 followed by the interface part. Two filters of one card use
// the same n and so share a path.
std::string Pci(const std::string& ids, int n = 0) {
  return "\\\\?\\pci#" + ids + "#4&1&0&" + std::to_string(n) + kTunerInterface;
}
std::string Usb(const std::string& ids) { return "\\\\?\\usb#" + ids + "#5&1&0&2" + kTunerInterface; }

sim::TunerSpec Tuner(std::string name, std::string path, std::vector<sim::Delivery> deliveries = {sim::Delivery::Satellite}) {
  return {.name = std::move(name), .devicePath = std::move(path), .deliveries = std::move(deliveries)};
}

class BDAEnum : public ::testing::Test {
protected:
  BDAEnum() { dshow::RegisterClasses(); }
  // The entries the enumerator adds for these tuners.
  std::vector<TDeviceEntry> Enumerate(std::vector<sim::TunerSpec> tuners) {
    auto w = std::make_shared<sim::World>();
    for (auto& t : tuners) w->Bda(std::move(t));
    // Kept in a member because tests still ask the installation for its paths after the
    // enumeration.
    install_ = std::make_unique<sim::TSimInstallation>(w);
    TDVBDevice registry(&log_);
    EnumerateBDATuners(registry);
    // The entries are copied out because the registry ends with this function.
    std::vector<TDeviceEntry> out(size_t(registry.DeviceCount()));
    for (size_t i = 0; i < out.size(); ++i) registry.GetDeviceEntry(int(i), out[i]);
    return out;
  }
  // Types appear as numbers: 0 cable, 1 satellite, 2 terrestrial, 3 ATSC.
  static std::string Summary(const TDeviceEntry& e) {
    return e.Name + " | " + e.InstID + " | nr " + std::to_string(e.DeviceNr) + " | type " + std::to_string(e.TunerType) +
           " | vendor " + BDAVendorName(e.Vendor) + " | tag " + std::to_string(e.Tag);
  }
  static std::vector<std::string> Summaries(const std::vector<TDeviceEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(Summary(e));
    return out;
  }

  TLogLines log_;
  std::unique_ptr<sim::TSimInstallation> install_;
};

TEST_F(BDAEnum, OneTunerGetsTheDefaultsOfANewBDADevice) {
  const auto list = Enumerate({Tuner("Sim S2", Pci("ven_abcd&dev_0001"))});
  ASSERT_EQ(list.size(), 1u);
  const TDeviceEntry& e = list[0];
  // InstID counts from 0 and DeviceNr from 1. A lone tuner gets no number in brackets after its
  // name.
  EXPECT_EQ(Summary(e), "Sim S2 | Sim S2 0 | nr 1 | type 1 | vendor bvUnknown | tag 0");
  EXPECT_EQ(e.ClassID, BDADeviceClassID);
  EXPECT_EQ(e.DeviceID, "@device:pnp:" + install_->TunerPath(0));
  EXPECT_TRUE(bool(e.HardwareClass));
  EXPECT_EQ(e.Status, 1);
  EXPECT_EQ(e.Priority, 2);
  EXPECT_EQ(e.Retune, 5);
  EXPECT_EQ(e.Groups, 0xFF);
  EXPECT_EQ(e.MaxCIChannels, 1);
  EXPECT_EQ(e.DiSEqCCount, 1);
  core::THardwareOptions want;
  for (auto o : {core::HasCI, core::UseHardwareFilter, core::NoStandard, core::useMSNP}) want.Include(o);
  EXPECT_EQ(e.Options, want);
}

TEST_F(BDAEnum, NamesNumbersAndHybrids) {
  struct Case {
    const char* what;
    std::vector<sim::TunerSpec> tuners;
    std::vector<std::string> entries;
  };
  // The bracketed number and the InstID index run over the whole machine, not per model: X between
  // two K cards becomes "X (2)" and "X 1". Several types on one filter give separate entries with
  // their own DeviceNr, such as H with 1 and 2. Hybrid halves share a number instead: the second M
  // has the path of the first and takes its nr 1, but keeps nr 2 when the path differs. Tag counts
  // KNC cards alone, so the second K has tag 1 although it is the third device.
  const Case cases[] = {
      {"two of one model are numbered",
       {Tuner("F", Pci("ven_abcd&dev_0001", 0)), Tuner("F", Pci("ven_abcd&dev_0001", 1))},
       {"F (1) | F 0 | nr 1 | type 1 | vendor bvUnknown | tag 0", "F (2) | F 1 | nr 2 | type 1 | vendor bvUnknown | tag 0"}},
      {"COFDM and QAM nodes: terrestrial first",
       {Tuner("H", Pci("ven_abcd&dev_0002"), {sim::Delivery::Cable, sim::Delivery::Terrestrial})},
       {"H | H 0 | nr 1 | type 2 | vendor bvUnknown | tag 0", "H | H 1 | nr 2 | type 0 | vendor bvUnknown | tag 0"}},
      {"every demodulator kind, in their order",
       {Tuner("A", Pci("ven_abcd&dev_0003"),
              {sim::Delivery::Atsc, sim::Delivery::Cable, sim::Delivery::Satellite, sim::Delivery::Terrestrial})},
       {"A | A 0 | nr 1 | type 2 | vendor bvUnknown | tag 0", "A | A 1 | nr 2 | type 1 | vendor bvUnknown | tag 0",
        "A | A 2 | nr 3 | type 0 | vendor bvUnknown | tag 0", "A | A 3 | nr 4 | type 3 | vendor bvUnknown | tag 0"}},
      {"option 0x04: a cable half added first, sharing the number",
       {Tuner("R", Usb("vid_0bda&pid_2840"), {sim::Delivery::Terrestrial})},
       {"R (2) | R 1 | nr 1 | type 0 | vendor bvRealtek | tag 0", "R | R 0 | nr 1 | type 2 | vendor bvRealtek | tag 0"}},
      {"option 0x02: the second tuner filter takes its partner's number",
       {Tuner("M", Pci("ven_1131&dev_7133&subsys_000716be", 0)),
        Tuner("M", Pci("ven_1131&dev_7133&subsys_000716be", 0), {sim::Delivery::Terrestrial})},
       {"M (1) | M 0 | nr 1 | type 1 | vendor bvMedion | tag 0", "M (2) | M 1 | nr 1 | type 2 | vendor bvMedion | tag 0"}},
      {"option 0x02 without a partner keeps its own number",
       {Tuner("M", Pci("ven_1131&dev_7133&subsys_000716be", 0)), Tuner("M", Pci("ven_1131&dev_7133&subsys_000816be", 1))},
       {"M (1) | M 0 | nr 1 | type 1 | vendor bvMedion | tag 0", "M (2) | M 1 | nr 2 | type 1 | vendor bvMedion | tag 0"}},
      {"KNC cards are numbered for their library",
       {Tuner("K", Pci("ven_1131&dev_7146&subsys_00101894", 0)), Tuner("X", Pci("ven_abcd&dev_0001", 1)),
        Tuner("K", Pci("ven_1131&dev_7146&subsys_00111894", 2))},
       {"K (1) | K 0 | nr 1 | type 1 | vendor bvKNC | tag 0", "X (2) | X 1 | nr 2 | type 1 | vendor bvUnknown | tag 0",
        "K (3) | K 2 | nr 3 | type 1 | vendor bvKNC | tag 1"}},
  };
  for (const Case& c : cases) {
    std::vector<sim::TunerSpec> tuners = c.tuners;
    // Whole lists are compared, so the order in which entries are added is part of the
    // expectation.
    EXPECT_EQ(Summaries(Enumerate(tuners)), c.entries) << c.what;
  }
}

TEST_F(BDAEnum, OptionBitsByVendorAndType) {
  using O = core::THardwareOption;
  struct Case {
    const char* what;
    sim::TunerSpec tuner;
    std::vector<O> added, removed;
    uint8_t vendor;
  };
  // Added and removed are relative to the four default bits. The first two rows have the same name
  // and path: as a satellite tuner it gains DVBS2 and CanUnicable, as a cable tuner it keeps just
  // the defaults. For HDHomeRun, dropping NoStandard is what leads to the system provider.
  const Case cases[] = {
      {"FireDTV S2: second generation, Unicable",
       Tuner("FireDTV DVBS2", "\\\\?\\avc#digital_everywhere&firedtv#1" + std::string(kTunerInterface)),
       {core::DVBS2, core::CanUnicable}, {}, bvFireDTV},
      {"option 0x01 is for satellite tuners only",
       Tuner("FireDTV DVBS2", "\\\\?\\avc#digital_everywhere&firedtv#1" + std::string(kTunerInterface),
             {sim::Delivery::Cable}),
       {}, {}, bvFireDTV},
      {"HDHomeRun: stop stream, the system provider", Tuner("HDHomeRun Tuner", "\\\\?\\root#media#0000" + std::string(kTunerInterface), {sim::Delivery::Cable}),
       {core::StopStream}, {core::NoStandard}, bvHomerun},
      {"Afatech 05: low bandwidth", Tuner("Afa", Usb("vid_15a4&pid_9020"), {sim::Delivery::Terrestrial}),
       {core::LowBandWidth}, {}, bvAfatech05},
      {"option 0x10 on a terrestrial tuner", Tuner("Pin", Usb("vid_2013&pid_024f"), {sim::Delivery::Terrestrial}),
       {core::DVBS2}, {}, bvPinnacle},
      {"Digital Devices satellite: Unicable", Tuner("DD", Pci("ven_18c3&dev_0720&subsys_dd0018c3")),
       {core::DVBS2, core::CanUnicable}, {}, bvDigitalDevices},
  };
  for (const Case& c : cases) {
    const auto list = Enumerate({c.tuner});
    ASSERT_EQ(list.size(), 1u) << c.what;
    core::THardwareOptions want;
    for (auto o : {core::HasCI, core::UseHardwareFilter, core::NoStandard, core::useMSNP}) want.Include(o);
    for (O o : c.added) want.Include(o);
    for (O o : c.removed) want.Exclude(o);
    // The complete bit set is compared, so an unexpected extra bit fails as well as a missing one.
    EXPECT_EQ(list[0].Options.Bits, want.Bits) << c.what;
    EXPECT_EQ(list[0].Vendor, c.vendor) << c.what;
  }
}

TEST_F(BDAEnum, AnUnknownSatelliteTunerThatAnswersTheDevoloProbe) {
  sim::TunerSpec devolo = Tuner("Sat", Pci("ven_abcd&dev_0004", 0));
  // The path names no known vendor, so the probe's answer is the only thing that can identify this
  // tuner.
  devolo.bda.personality = "devolo";
  sim::TunerSpec terrestrial = Tuner("Ter", Pci("ven_abcd&dev_0004", 1), {sim::Delivery::Terrestrial});
  // Given the same personality on purpose: it would answer the probe too, so only its type keeps
  // it unknown.
  terrestrial.bda.personality = "devolo";
  const auto list = Enumerate({devolo, terrestrial});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Vendor, bvDevolo);
  EXPECT_TRUE(list[0].Options.Contains(core::DVBS2));
  EXPECT_FALSE(list[0].Options.Contains(core::HasCI));
  EXPECT_FALSE(list[0].Options.Contains(core::UseHardwareFilter));
  EXPECT_EQ(list[1].Vendor, bvUnknown) << "only satellite tuners are probed";
  EXPECT_TRUE(list[1].Options.Contains(core::HasCI));
}

TEST_F(BDAEnum, DevicesWithoutAPathOrAFilter) {
  sim::TunerSpec pathless = Tuner("P", "");
  pathless.bda.pathless = true;
  sim::TunerSpec broken = Tuner("B", Pci("ven_abcd&dev_0005"));
  broken.bda.failures.bind = true;
  // The broken tuner comes first to show that it uses up neither a DeviceNr nor an InstID index: P
  // still gets nr 1 and index 0. The "(1)" in its name appears although one entry is all that
  // results.
  const auto list = Enumerate({broken, pathless});
  ASSERT_EQ(list.size(), 1u) << "a filter that cannot be made is passed by";
  EXPECT_EQ(Summary(list[0]), "P (1) | P 0 | nr 1 | type 1 | vendor bvUnknown | tag 0");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(list[0].DeviceID.rfind("@device:sw:", 0), 0u) << list[0].DeviceID << ": the display name stands in";
}

TEST_F(BDAEnum, PairingByTheTrimmedPath) {
  TDVBDevice registry(&log_);
  TDeviceEntry sat;
  sat.ClassID = BDADeviceClassID;
  sat.TunerType = ttSatellite;
  sat.Vendor = bvHauppauge;
  sat.DeviceNr = 7;
  sat.DeviceID = "@device:pnp:\\\\?\\pci#ven_14f1&dev_8880&subsys_xx#sat" + std::string(kTunerInterface);
  registry.AddDevice(sat);
  // Same path as the first entry, but another vendor, type and number, so a wrong match would show
  // up as 8 instead of 7.
  TDeviceEntry other = sat;
  other.DeviceNr = 8;
  other.Vendor = bvMedion;
  other.TunerType = ttTerrestrial;
  registry.AddDevice(other);

  // Hauppauge: only the 15 characters from "xx#" must agree.
  TDeviceEntry ter = sat;
  ter.TunerType = ttTerrestrial;
  ter.DeviceNr = 9;
  // The device ID is 8881 instead of 8880, so the whole paths differ and only the shorter
  // comparison can find the partner.
  ter.DeviceID = "@device:pnp:\\\\?\\pci#ven_14f1&dev_8881&subsys_xx#sat" + std::string(kTunerInterface);
  PairHybridTuner(registry, ter);
  EXPECT_EQ(ter.DeviceNr, 7);
  // The same type is no partner; neither is another vendor.
  TDeviceEntry same = ter;
  same.TunerType = ttSatellite;
  // The copy was made after pairing and already holds 7; setting it back to 9 makes an unwanted
  // match visible.
  same.DeviceNr = 9;
  PairHybridTuner(registry, same);
  EXPECT_EQ(same.DeviceNr, 9);
  TDeviceEntry atsc = other;
  // This type differs from both registered entries and the path is the same, so the vendor alone
  // must prevent a match.
  atsc.TunerType = ttATSC;
  atsc.Vendor = bvTwinhan;
  PairHybridTuner(registry, atsc);
  EXPECT_EQ(atsc.DeviceNr, 8);
}

class BDAEnumIni : public RegistryFixture {};

TEST_F(BDAEnumIni, FirstStartWritesTheEnumeratedListToHardwareIni) {
  dshow::RegisterClasses();
  auto w = std::make_shared<sim::World>();
  w->Bda(Tuner("Sim One", Pci("ven_abcd&dev_0001", 0), {sim::Delivery::Cable, sim::Delivery::Terrestrial}));
  sim::TSimInstallation install(w);
  {
    // The inner scope ends the first registry before the file is read and before the second one
    // starts.
    TDVBDevice registry(&log_);
    RegisterBDADevice(registry);
    registry.InitDevice();
    // One tuner with two reception types gives two entries.
    ASSERT_EQ(registry.DeviceCount(), 2);
  }
  std::string ini;
  ASSERT_TRUE(rtl::ReadFileBytes(IniPath(), ini));
  EXPECT_NE(ini.find("Name=Sim One"), std::string::npos) << ini;
  EXPECT_NE(ini.find("InstID=Sim One 1"), std::string::npos) << ini;

  TDVBDevice next(&log_);
  // The enumerator passed here fails the test if it is called, which proves that the entries come
  // from the file.
  RegisterBDADevice(next, [] { FAIL() << "the next start reads the file"; });
  next.InitDevice();
  ASSERT_EQ(next.DeviceCount(), 2);
  TDeviceEntry e;
  next.GetDeviceEntry(1, e);
  // Terrestrial is listed first although the tuner names cable first, so index 1 is the cable
  // half; its place and its number 2 must both survive the trip through the file.
  EXPECT_EQ(e.TunerType, ttCable);
  EXPECT_EQ(e.DeviceNr, 2);
}

}  // namespace
}  // namespace hardware::test
