// hardware.ini: saving, reading back, merging, and stored files that are damaged.
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rtl/IniFile.h"

#include "hardware/tests/RegistryFixture.h"

namespace hardware::test {
namespace {

using namespace std::string_literals;
using core::ttCable;
using core::ttSatellite;

// Tests put the devices an enumeration would find into bda_ and a stored hardware.ini into dir_,
// then start the registry. Restart stands for the next program start.
class HardwareIni : public RegistryFixture {
protected:
  // A hybrid card (satellite and cable under one device id) and a cable tuner.
  void AddHybridCard() {
    TDeviceEntry& sat = bda_.Add("@hyb", ttSatellite, 2, 0);
    sat.Options.Include(core::HasCI);
    sat.Options.Include(core::DVBS2);
    sat.MaxCIChannels = 2;
    sat.CIName = "Alpha CAM";
    sat.DiSEqCCount = 2;
    sat.Slot = 3;
    sat.SlotFrequency = 1210;
    sat.UnicablePIN = 7;
    sat.Tag = 4;
    sat.Vendor = 9;
    sat.CAMSleep = 500;
    TDeviceEntry& cab = bda_.Add("@hyb", ttCable, 1, 0);
    // Both halves are one card and share the device id, InstID and DeviceNr 0. The separate tuner
    // @cab is saved with DeviceNr 2.
    cab.InstID = sat.InstID;
    cab.DiSEqCCount = 3;  // not stored for cable
    cab.SkipComponents = 2;
    bda_.Add("@cab", ttCable, 0);
  }
  // DiSEqCCount is left out because a cable entry does not get it back from the file; the caller
  // checks it separately.
  static void ExpectSameEntry(const TDeviceEntry& a, const TDeviceEntry& b) {
    EXPECT_EQ(a.ClassID, b.ClassID);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.InstID, b.InstID);
    EXPECT_EQ(a.DeviceID, b.DeviceID);
    EXPECT_EQ(a.DeviceNr, b.DeviceNr);
    EXPECT_EQ(a.TunerType, b.TunerType);
    EXPECT_EQ(a.Options, b.Options);
    EXPECT_EQ(a.Priority, b.Priority);
    EXPECT_EQ(a.Status, b.Status);
    EXPECT_EQ(a.Tag, b.Tag);
    EXPECT_EQ(a.Groups, b.Groups);
    EXPECT_EQ(a.Retune, b.Retune);
    EXPECT_EQ(a.SkipComponents, b.SkipComponents);
    EXPECT_EQ(a.MaxCIChannels, b.MaxCIChannels);
    EXPECT_EQ(a.SlotFrequency, b.SlotFrequency);
    EXPECT_EQ(a.Slot, b.Slot);
    EXPECT_EQ(a.UnicablePIN, b.UnicablePIN);
    EXPECT_EQ(a.CIName, b.CIName);
    EXPECT_EQ(a.CIID, b.CIID);
    EXPECT_EQ(a.CAMSleep, b.CAMSleep);
    EXPECT_EQ(a.Vendor, b.Vendor);
  }
  // Returns copies, so a list taken before a restart can be compared with the one read after it.
  std::vector<TDeviceEntry> List() {
    std::vector<TDeviceEntry> list(size_t(Registry().DeviceCount()));
    for (size_t i = 0; i < list.size(); ++i) Registry().GetDeviceEntry(int(i), list[i]);
    return list;
  }
};

TEST_F(HardwareIni, FirstStartEnumeratesAndWritesTheListThatTheNextStartReads) {
  AddHybridCard();
  Registry().InitDevice();
  EXPECT_TRUE(log_.Has("TDVBDevice.InitDevice|No list found"));
  ASSERT_EQ(3, Registry().DeviceCount());

  // The whole text is compared, so the order of sections and keys counts too. Both halves of the
  // card have the id @hyb, and the cable half gets the prefix 2 to keep the section names apart.
  // Set options stand directly under the header, before Name, and the cable sections have no
  // DiSEqC, slot or CI lines.
  EXPECT_EQ(dir_.read(IniPath()),
            "[@hyb]\r\nHasCI=1\r\nDVBS2=1\r\nName=Tuner @hyb\r\nTunerType=1\r\nStatus=2\r\nInstID=inst:@hyb\r\n"
            "DeviceNr=0\r\nVendor=9\r\nPriority=2\r\nTag=4\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"
            "Groups=255\r\nRetune=0\r\nSkipComponents=0\r\nCAMSleep=500\r\nDiSEqCCount=2\r\nSlot=3\r\n"
            "SlotFrequency=1210\r\nUnicablePIN=7\r\nMaxCIChannels=2\r\nCIName=Alpha CAM\r\n\r\n"
            "[2@hyb]\r\nName=Tuner @hyb\r\nTunerType=0\r\nStatus=1\r\nInstID=inst:@hyb\r\nDeviceNr=0\r\nVendor=0\r\n"
            "Priority=2\r\nTag=0\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\nGroups=255\r\nRetune=0\r\n"
            "SkipComponents=2\r\n\r\n"
            "[@cab]\r\nName=Tuner @cab\r\nTunerType=0\r\nStatus=0\r\nInstID=inst:@cab\r\nDeviceNr=2\r\nVendor=0\r\n"
            "Priority=2\r\nTag=0\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\nGroups=255\r\nRetune=0\r\n"
            "SkipComponents=0\r\n\r\n");

  const std::vector<TDeviceEntry> saved = List();
  bda_.devices.clear();  // the next start must take the list from the file
  Restart();
  // The first start logged "No list found"; without clearing, that line would still be there for
  // the check below.
  log_.lines.clear();
  Registry().InitDevice();
  EXPECT_FALSE(log_.Has("TDVBDevice.InitDevice|No list found"));
  EXPECT_TRUE(log_.Has("TDVBDevice.InitDevice|Tuner @cab"));
  const std::vector<TDeviceEntry> read = List();
  ASSERT_EQ(saved.size(), read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(read[i].Valid);
    EXPECT_TRUE(read[i].HardwareClass) << "the back-end's class";
    ExpectSameEntry(saved[i], read[i]);
  }
  // The count of 3 set on the cable half was not written, so reading falls back to the default of
  // 1.
  EXPECT_EQ(1, read[1].DiSEqCCount) << "cable keeps no DiSEqC count";
  EXPECT_EQ(2, read[0].DiSEqCCount);
}

TEST_F(HardwareIni, SectionsThatCannotMakeAnEntryAreSkipped) {
  // Of the six sections, the first and the last are usable. The others have a malformed class id,
  // a class nobody registered, no name, or no instance id.
  dir_.write("common/Yelk/Orvanta/hardware.ini",
             "[@good]\r\nName=Good\r\nInstID=i1\r\nDeviceNr=0\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"
             "[@noclass]\r\nName=A\r\nInstID=i2\r\nDeviceNr=1\r\nClassID=not a guid\r\n"
             "[@unregistered]\r\nName=B\r\nInstID=i3\r\nDeviceNr=2\r\nClassID={11111111-2222-3333-0404-050506060707}\r\n"
             "[@noname]\r\nInstID=i4\r\nDeviceNr=3\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"
             "[@noinst]\r\nName=C\r\nDeviceNr=4\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"
             "[2@good]\r\nName=Good\r\nTunerType=2\r\nInstID=i1\r\nDeviceNr=0\r\n"
             "ClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n");
  // This device must not show up in the list: a stored list with usable entries is taken as it is,
  // without enumerating.
  bda_.Add("@enumerated", ttCable);
  Registry().InitDevice();
  const std::vector<TDeviceEntry> list = List();
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("@good", list[0].DeviceID);
  EXPECT_EQ("@good", list[1].DeviceID) << "the hybrid prefix comes off";
  EXPECT_EQ(core::ttTerrestrial, list[1].TunerType);
  // Defaults of what the file leaves out.
  EXPECT_EQ(ttSatellite, list[0].TunerType);
  // Status, Priority, Groups and the two counts are missing from the file, so these are the values
  // a reader fills in.
  EXPECT_EQ(0, list[0].Status);
  EXPECT_EQ(2, list[0].Priority);
  EXPECT_EQ(255, list[0].Groups);
  EXPECT_EQ(1, list[0].MaxCIChannels);
  EXPECT_EQ(1, list[0].DiSEqCCount);
}

// A section the list cannot use (its back-end is not in this build, or it is
// cut short) is logged and kept, with every stored setting, by the next save.
TEST_F(HardwareIni, UnusableSectionsSurviveTheNextSave) {
  // The CI and Unicable lines are there to show that settings survive even though no entry was
  // made to hold them.
  const std::string unregistered =
      "[@unregistered]\r\nName=B\r\nInstID=i3\r\nDeviceNr=2\r\nClassID={11111111-2222-3333-0404-050506060707}\r\n"
      "HasCI=1\r\nCIName=Beta CAM\r\nSlot=2\r\nUnicablePIN=42\r\n";
  const std::string cut = "[@cut]\r\nName=C\r\nDeviceNr=4\r\n";
  dir_.write("common/Yelk/Orvanta/hardware.ini",
             "[@good]\r\nName=Good\r\nInstID=i1\r\nDeviceNr=0\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n" +
                 unregistered + cut);
  Registry().InitDevice();
  ASSERT_EQ(1, Registry().DeviceCount());
  EXPECT_TRUE(log_.Has("TDVBDevice.InitDevice|[@unregistered] names a back-end that is not here; kept in hardware.ini as it is"));
  EXPECT_TRUE(log_.Has("TDVBDevice.InitDevice|[@cut] lacks ClassID, Name or InstID; kept in hardware.ini as it is"));
  ASSERT_TRUE(Registry().SaveSettings());
  const std::string text = dir_.read(IniPath());
  // The section is searched for as one piece, so a changed order, a lost line or a different line
  // end would fail as well.
  EXPECT_NE(std::string::npos, text.find(unregistered)) << text;
  EXPECT_NE(std::string::npos, text.find(cut)) << text;
  EXPECT_NE(std::string::npos, text.find("[@good]\r\nName=Good"));
}

// The damages a disk or an editor does to hardware.ini, each followed by a
// start and a save: every line of the good file that the damaged one still
// held is afterwards in hardware.ini or in the copy set aside beside it.
TEST_F(HardwareIni, DamagedFilesLoseNoGoodLine) {
  AddHybridCard();
  Registry().InitDevice();
  const std::string good = dir_.read(IniPath());
  const std::filesystem::path folder = std::filesystem::path(IniPath()).parent_path();
  auto read = [](const std::filesystem::path& p) {
    // Binary mode keeps line ends and zero bytes exactly as they are on disk.
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  auto linesOf = [](const std::string& bytes) {
    rtl::TMemIniFile doc;
    doc.SetFileBytes(bytes);
    // Key lines, wherever they stand: a device whose section header was
    // damaged keeps its settings under the name it is listed by now.
    std::multiset<std::string> lines;
    for (const std::string& name : doc.ReadSections())
      for (const std::string& value : doc.ReadSectionValues(name)) lines.insert(value);
    const std::string text = doc.GetText();
    // A damaged first header leaves its keys outside any section. The flip at 0 does this: '[' is
    // 0x5B, and 0x5B ^ 0x08 = 0x53 makes it 'S'.
    for (size_t at = 0; at < text.size() && text[at] != '[';) {  // lines before the first section
      const size_t end = text.find("\r\n", at);
      lines.insert(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  };
  std::vector<std::pair<std::string, std::string>> damages;
  // Steps of 37 bytes spread the single-bit flips over headers, keys, values and line ends.
  for (size_t at = 0; at < good.size(); at += 37) {
    std::string s = good;
    s[at] = char(s[at] ^ 0x08);
    damages.emplace_back("flip at " + std::to_string(at), s);
  }
  // Each position gives two damages: 16 bytes zeroed, as after a lost disk block, and the file cut
  // off there. The cut at 0 is an empty file.
  for (size_t at = 0; at < good.size(); at += 101) {
    std::string s = good;
    for (size_t i = at; i < at + 16 && i < s.size(); ++i) s[i] = 0;
    damages.emplace_back("zeros at " + std::to_string(at), s);
    damages.emplace_back("cut at " + std::to_string(at), good.substr(0, at));
  }
  // The UTF-16 byte order mark, then every character followed by a zero byte, which is a correct
  // conversion because the good text is plain ASCII.
  std::string utf16 = "\xFF\xFE";
  for (char c : good) utf16 += std::string{c, '\0'};
  damages.emplace_back("UTF-16LE", utf16);
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    // Copies set aside by the previous round go as well, or their lines would count as saved in
    // this one.
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("hardware.ini", 0) == 0) std::filesystem::remove(e.path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // restart reads them.
    std::ofstream(IniPath(), std::ios::binary) << bytes;
    Restart();
    Registry().InitDevice();
    Registry().SaveSettings();
    std::multiset<std::string> have;
    // Lines from hardware.ini and from every copy beside it go into one pool, since either place
    // counts as kept.
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("hardware.ini", 0) == 0)
        for (const std::string& l : linesOf(read(e.path()))) have.insert(l);
    // These are multisets because lines repeat: Priority=2 stands in all three sections. Each
    // match is erased once used, so three surviving copies in the damaged file need three in the
    // pool.
    std::multiset<std::string> kept = linesOf(good), damaged = linesOf(bytes);
    for (const std::string& line : kept) {
      auto d = damaged.find(line);
      if (d == damaged.end()) continue;  // the damage took this line
      damaged.erase(d);
      auto it = have.find(line);
      EXPECT_NE(it, have.end()) << "lost: " << line;
      if (it != have.end()) have.erase(it);
    }
  }
}

// The prefix 2 marks the second half of a hybrid card only for the back-end behind bda_. Here it
// belongs to the id, and taking it off would turn 2x into a different device.
TEST_F(HardwareIni, OtherBackEndsKeepTheirFirstCharacter) {
  TFakeBackEnd other(kOtherClassID);
  other.Register(Registry());
  dir_.write("common/Yelk/Orvanta/hardware.ini",
             "[2x]\r\nName=X\r\nInstID=i\r\nDeviceNr=0\r\nClassID={11111111-2222-3333-0404-050506060707}\r\n");
  Registry().InitDevice();
  TDeviceEntry e;
  ASSERT_TRUE(Registry().GetDeviceEntry(0, e));
  EXPECT_EQ("2x", e.DeviceID);
}

// A re-scan keeps the user's settings of the devices found again.
TEST_F(HardwareIni, StoredSettingsMergeIntoEnumeratedEntries) {
  TDeviceEntry& found = bda_.Add("@d", ttSatellite, 1);
  found.Options.Include(core::HasCI);
  found.Tag = 7;
  // The partner gets the same DeviceNr as the satellite half, which ties the two together.
  bda_.Add("@d", ttCable, 1, found.DeviceNr);  // its hybrid partner
  TFakeBackEnd renamable({0x21A52359, 0xEAA0, 0x46AD, {0x90, 0xE3, 0x15, 0x4E, 0x41, 0x4D, 0xD3, 0x0A}});
  renamable.Add("r", ttCable);
  renamable.Register(Registry());
  // The stored values differ from the enumerated ones on purpose, so each check below shows which
  // side won. Name, InstID, DeviceNr, Tag and Vendor stay as enumerated in the @d section, while
  // Status, Priority, SlotFrequency and CIID come from the file.
  dir_.write("common/Yelk/Orvanta/hardware.ini",
             "[@d]\r\nHasCI=0\r\nDVBS2=1\r\nName=User name\r\nTunerType=1\r\nStatus=2\r\nInstID=old\r\n"
             "DeviceNr=5\r\nTag=1\r\nVendor=3\r\nPriority=-1\r\nSlotFrequency=1420\r\nCIID=x\r\n"
             "[2@d]\r\nStatus=0\r\nSkipComponents=4\r\n"
             "[r]\r\nName=My cable tuner\r\nGroups=3\r\n");
  // The order matters: LoadSettings merges the stored sections into entries that GetAllDevices has
  // put in the list.
  Registry().GetAllDevices();
  Registry().LoadSettings();
  const std::vector<TDeviceEntry> list = List();
  ASSERT_EQ(3u, list.size());
  const TDeviceEntry& d = list[0];
  EXPECT_TRUE(d.Options.Contains(core::HasCI)) << "a stored clear option never clears an enumerated one";
  EXPECT_TRUE(d.Options.Contains(core::DVBS2));
  EXPECT_EQ(2, d.Status);
  EXPECT_EQ(-1, d.Priority);
  EXPECT_EQ(1420, d.SlotFrequency);
  EXPECT_EQ("x", d.CIID);
  EXPECT_EQ("Tuner @d", d.Name) << "enumerated identities stay";
  EXPECT_EQ("inst:@d", d.InstID);
  EXPECT_EQ(0, d.DeviceNr);
  // The file says 1 for Tag and 3 for Vendor, but both belong to what the enumeration found.
  EXPECT_EQ(7, d.Tag);
  EXPECT_EQ(0, d.Vendor);
  // The section has no Groups line, so the entry keeps its 255.
  EXPECT_EQ(255, d.Groups);
  EXPECT_EQ(0, list[1].Status) << "the hybrid partner's own section";
  EXPECT_EQ(4, list[1].SkipComponents);
  EXPECT_EQ("My cable tuner", list[2].Name) << "this back-end's devices may be renamed";
  EXPECT_EQ(3, list[2].Groups);
}

// A stored list that cannot be used is rebuilt, but the old file is kept
// beside the new one, byte for byte.
TEST_F(HardwareIni, DamagedListIsRebuiltAndTheOldFileKept) {
  // One missing or negative DeviceNr makes the whole list unusable, even when another section is
  // sound. That is stricter than for a missing ClassID, Name or InstID, which costs only the
  // section concerned. The garbage row needs the s suffix, because its zero byte would end an
  // ordinary C string.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"no device number",
       "[@a]\r\nName=A\r\nInstID=i\r\nDeviceNr=0\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"
       "[@b]\r\nName=B\r\nInstID=j\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"},
      {"negative device number",
       "[@a]\r\nName=A\r\nInstID=i\r\nDeviceNr=-3\r\nClassID={EAFB3270-65C7-4662-99D6-C06D5E009FA3}\r\n"},
      {"garbage", "[\x01\xff\x00zz\r\n=\x80\x81[[]]\r\n\xc3(\r\n[@a\r\nName"s},
  };
  bda_.Add("@a", ttSatellite, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied so that a hardware.ini.bad from the row before cannot satisfy the
    // check.
    std::filesystem::remove_all(dir_.file("common/Yelk/Orvanta"));
    dir_.write("common/Yelk/Orvanta/hardware.ini", c.content);
    Restart();
    Registry().InitDevice();
    ASSERT_EQ(1, Registry().DeviceCount());
    TDeviceEntry e;
    Registry().GetDeviceEntry(0, e);
    EXPECT_EQ("Tuner @a", e.Name) << "the enumerated list";
    EXPECT_EQ(c.content, dir_.read("common/Yelk/Orvanta/hardware.ini.bad"));
    EXPECT_NE(std::string::npos, dir_.read("common/Yelk/Orvanta/hardware.ini").find("[@a]\r\nName=Tuner @a"));
  }
}

TEST_F(HardwareIni, UnreadableFileIsNeverOverwritten) {
  bda_.Add("@a", ttSatellite, 1);
  // A directory of that name exists but cannot be read as a file, which is different from having
  // no list at all.
  std::filesystem::create_directories(dir_.file("common/Yelk/Orvanta/hardware.ini"));  // there, but no file to read
  Registry().InitDevice();
  EXPECT_EQ(1, Registry().DeviceCount()) << "devices are still found";
  // Saving has to refuse, because the stored content was never read and would be lost.
  EXPECT_FALSE(Registry().SaveSettings());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("common/Yelk/Orvanta/hardware.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("common/Yelk/Orvanta/hardware.ini.bad")));
}

TEST_F(HardwareIni, SaveReplacesEverySectionAndKeepsNoClearedOption) {
  bda_.Add("@a", ttSatellite, 1).Options.Include(core::LowBandWidth);
  dir_.write("common/Yelk/Orvanta/hardware.ini", "[stale]\r\nx=1\r\n");
  // The list comes from an enumeration and not from InitDevice, which reads the file first and
  // carries unusable sections over to the save.
  Registry().GetAllDevices();
  // e is a copy, so the cleared option takes effect only once SetDeviceEntry puts it back.
  TDeviceEntry e;
  Registry().GetDeviceEntry(0, e);
  e.Options.Exclude(core::LowBandWidth);
  Registry().SetDeviceEntry(0, e);
  ASSERT_TRUE(Registry().SaveSettings());
  const std::string text = dir_.read(IniPath());
  EXPECT_EQ(std::string::npos, text.find("stale"));
  EXPECT_EQ(std::string::npos, text.find("LowBandWidth"));
  // Option lines would stand between the header and Name, so finding the two together at position
  // 0 shows that no option was written and no section comes before.
  EXPECT_EQ(0u, text.find("[@a]\r\nName="));
}

}  // namespace
}  // namespace hardware::test
