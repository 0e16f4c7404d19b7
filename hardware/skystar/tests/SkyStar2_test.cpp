/*
 * Checks the device, the library loader and the enumerator against a simulated driver. A test
 * usually gives the driver its adapters, builds a device or a registry, and then compares the raw
 * blocks the library was handed (CallsOf) or the state the driver ended in. The adapter key joins
 * the two sides: the key given to Entry has to be one given to Adapter. Adapters must be set
 * before a device is built, because its constructor already looks for its adapter and clears
 * leftovers. The driver is shared by the loaded library copies, while each copy has its own call
 * log.
 */
#include "hardware/skystar/USkyStar2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hardware/tuner/UDVBDevice.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "hardware/skystar/tests/SkyFixture.h"
#include "platform/rtl/Clock.h"
#include "hardware/skystar/USkyFilter.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/win/Foreground.h"
#include "platform/win/HiddenWindow.h"
#include "sim/vendorlibs/VendorLibs.h"

namespace {

using hardware::SkyEntry;
using hardware::TSkyDLL;
using hardware::TSkyStar2;
using skystar_test::Adapter;
using skystar_test::Entry;
using skystar_test::SkyFixture;
namespace fs = std::filesystem;

// Reads a little-endian cell. at() throws if the recorded block ends before at + 4, so a short
// block fails the test instead of reading past its end.
uint32_t Cell(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// A block of size bytes holding only the given cells.
std::vector<uint8_t> Block(size_t size, std::initializer_list<std::pair<size_t, uint32_t>> cells) {
  // The vector starts zeroed, so comparing whole blocks also shows that the cells not listed are
  // zero. The writes below are unchecked: at + 4 must not exceed size.
  std::vector<uint8_t> b(size);
  for (auto [at, v] : cells)
    for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  return b;
}

class SkyStar2Test : public SkyFixture {
protected:
  // Members are built in this order and destroyed in reverse, so the clock outlives the object
  // that refers to it.
  rtl::VirtualClock clock_;
  rtl::ScopedClock useClock_{clock_};
};

// Satellite frequencies are scaled by 1000 on their way into the block: 11836 becomes 11836000 in
// cell 0 and LNB 10600 becomes 10600000 in cell 4. Cable, terrestrial and ATSC frequencies go in
// unchanged.
TEST_F(SkyStar2Test, TunerBlockPerTunerType) {
  core::TTuningRec sat{.TunerType = core::ttSatellite, .Frequency = 11836, .Symbolrate = 27500, .LNB = 10600,
                       .FEC = 3, .Polarity = 0, .LNBSelection = 1};
  core::TTuningRec satB = sat;
  satB.DiseqC = 4;  // Pos B/Opt A: 0x20004, +2 horizontal, +1 high band
  core::TTuningRec simpleB = sat;
  // DiseqC 2 gives 0x10004 in cell 24. Polarity 1 and the low band add nothing to it, whereas satB
  // adds 2 and 1 to reach 0x20007.
  simpleB.DiseqC = 2;
  simpleB.Polarity = 1;
  simpleB.LNBSelection = 0;
  simpleB.LNB = 9750;
  // For cable, Polarity carries the modulation: 3 becomes 5 in cell 28, and leaving it out gives
  // 0xFFFFFFFF for automatic.
  const core::TTuningRec cable64{.TunerType = core::ttCable, .Frequency = 346000, .Symbolrate = 6900, .Polarity = 3};
  const core::TTuningRec cableAuto{.TunerType = core::ttCable, .Frequency = 346000, .Symbolrate = 6900};
  const core::TTuningRec terrestrial{.TunerType = core::ttTerrestrial, .Frequency = 506000, .Polarity = 1};
  // Polarity 9 makes no difference here: cell 72 is 7, as in the terrestrial case with polarity 1.
  const core::TTuningRec atsc{.TunerType = core::ttATSC, .Frequency = 57000, .Polarity = 9};
  const struct {
    const char* what;
    uint32_t kind;
    core::TTuningRec rec;
    bool diseqc;
    std::vector<uint8_t> block;
  } cases[] = {
      {"satellite", 0, sat, false,
       Block(128, {{0, 11836000}, {4, 10600000}, {8, 27500}, {12, 3}, {20, 1}, {40, 1}})},
      {"satellite switch", 0, satB, true,
       Block(128, {{0, 11836000}, {4, 10600000}, {8, 27500}, {12, 3}, {20, 1}, {24, 0x20007}, {40, 1}})},
      {"satellite burst", 0, simpleB, true,
       Block(128, {{0, 11836000}, {4, 9750000}, {8, 27500}, {12, 3}, {16, 1}, {24, 0x10004}, {40, 1}})},
      {"cable 64-QAM", 1, cable64, false, Block(128, {{0, 346000}, {8, 6900}, {28, 5}, {40, 1}})},
      {"cable auto", 1, cableAuto, false, Block(128, {{0, 346000}, {8, 6900}, {28, 0xFFFFFFFF}, {40, 1}})},
      {"terrestrial", 2, terrestrial, false, Block(128, {{0, 506000}, {40, 1}, {72, 7}})},
      {"ATSC", 3, atsc, false, Block(128, {{0, 57000}, {40, 1}, {72, 7}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Driver().SetAdapters({Adapter(7, c.kind, u"Card")});
    // There is no Open before TuneDevice: construction alone gives the device what it needs to
    // tune.
    TSkyStar2 device(Entry(7, 0, c.rec.TunerType));
    device.StartDataWait(0);
    ASSERT_TRUE(device.TuneDevice(c.rec, c.diseqc));
    EXPECT_EQ(c.block, Driver().TunerBlock(0));
  }
}

// The stream block marks the stream in the cell 4 x (stream number + 17),
// when opening and closing alike; all streams are closed with the filtered
// stream's cell.
TEST_F(SkyStar2Test, StreamBlocksMarkTheStreamsCell) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full stream" : "filtered stream");
    {
      TSkyStar2 device(Entry(7, 0, core::ttSatellite, full));
      ASSERT_TRUE(device.Open());
      device.Close();
    }
    // The filtered stream is number 10: its bit is 1 << 10 = 1024 and its cell 4 x (10 + 17) =
    // 108. The full stream is number 15: 1 << 15 = 32768 and 4 x (15 + 17) = 128.
    const uint32_t set = full ? 32768 : 1024;
    const std::vector<uint8_t> expected = Block(352, {{0, set}, {full ? size_t(128) : size_t(108), 0x1FFF}});
    const auto opened = Control().CallsOf("SkyAdapterOpenStreams");
    const auto closed = Control().CallsOf("SkyAdapterCloseStreams");
    ASSERT_EQ(1u, opened.size());
    // The first closing comes from the constructor, which ends whatever was left running by
    // setting all 16 stream bits (65535); the second is Close. The device is already destroyed
    // here, so the count also shows that its destructor adds no third call.
    ASSERT_EQ(2u, closed.size());
    EXPECT_EQ(expected, opened[0].bytes);
    EXPECT_EQ(Block(352, {{0, 65535}, {108, 0x1FFF}}), closed[0].bytes);
    EXPECT_EQ(expected, closed[1].bytes);
    // Empties the call log; otherwise the second pass would count the calls of the first.
    Control().Reset();
  }
}

TEST_F(SkyStar2Test, OpenRunsTheStreamAndSetsTheRegisters) {
  Driver().SetAdapters({Adapter(7, 3, u"Air2PC")});
  TSkyStar2 device(Entry(7, 0, core::ttATSC, true));
  ASSERT_TRUE(device.Open());
  EXPECT_TRUE(Driver().Streaming(0));
  EXPECT_EQ(0x40u, Driver().Register(0, 520));
  EXPECT_EQ(0x1FFF1FFFu, Driver().Register(0, 780));
  // The chunk size depends on the stream: a full stream is read 128 packets, or 24064 bytes, at a
  // time.
  EXPECT_EQ(128, device.Reader()->ChunkPackets());
  // 0x8000 is the full stream's bit again, the 32768 of the stream block.
  EXPECT_EQ(Block(160, {{0, 0x8000}, {132, 0x8000}}), Control().CallsOf("SkyAdapterMaskPidSet").at(0).bytes);
  device.Close();
  // Close has to do both: stop the data and give back the stream it had opened.
  EXPECT_FALSE(Driver().Streaming(0));
  EXPECT_EQ(0u, Driver().OpenStreamSet(0));
}

TEST_F(SkyStar2Test, WithoutAdapterTheDeviceCannotOpen) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  // Key 8 matches no adapter. The device must not take the one with key 7 instead, so it stays
  // without a library and its calls fail quietly.
  TSkyStar2 device(Entry(8, 0, core::ttSatellite));
  EXPECT_EQ(nullptr, device.Library());
  EXPECT_FALSE(device.Open());
  EXPECT_FALSE(device.TuneDevice(core::TTuningRec{.TunerType = core::ttSatellite, .Frequency = 11836}, false));
  EXPECT_EQ(0, device.SignalLevel());
}

TEST_F(SkyStar2Test, PidFilterFollowsThePidTable) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  // PIDs an earlier user left on the adapter are taken off.
  {
    // This object is gone before the device is built, but the PIDs stay in the shared driver, as
    // they would on a real card after another program's use.
    TSkyDLL dll;
    uint32_t key = 7;
    ASSERT_EQ(0, dll.Open(&key, 0));
    auto leftovers = hardware::SkyPidListBlock(std::vector<uint16_t>{0x200, 0x201}, true);
    ASSERT_EQ(0, dll.MaskPidSetExtra(leftovers.Span()));
  }
  TSkyStar2 device(Entry(7, 0, core::ttSatellite));
  // Checked before Open, because the clearing is done by the constructor.
  EXPECT_TRUE(Driver().FilteredPids(0).empty());
  ASSERT_TRUE(device.Open());
  EXPECT_EQ(32, device.MaxPids);
  skystar_test::PacketLog log;
  device.AddPid(0x000, 0, log.Callback());
  device.AddPid(0x100, 0, log.Callback());
  device.AddPid(0x101, 0, log.Callback());
  // Each AddPid takes effect at once; no tuning is needed in between.
  EXPECT_EQ((std::vector<uint16_t>{0x000, 0x100, 0x101}), Driver().FilteredPids(0));
  device.RemovePid(0x100, log.Callback());
  EXPECT_EQ((std::vector<uint16_t>{0x000, 0x101}), Driver().FilteredPids(0));
  // The log is asked of the library this device loaded, since another copy would have a log of its
  // own.
  const auto removal = ControlOf(*device.Library()).CallsOf("SkyAdapterMaskPidSetExtra").back().bytes;
  // Only the PID that goes is sent, in a block built with false for removal (true adds, as with
  // the leftovers above). The PIDs that stay are not sent again.
  const auto expected = hardware::SkyPidListBlock(std::vector<uint16_t>{0x100}, false).Bytes;
  EXPECT_EQ(std::vector<uint8_t>(expected.begin(), expected.end()), removal);
  device.Close();
  EXPECT_TRUE(Driver().FilteredPids(0).empty());
}

TEST_F(SkyStar2Test, FullStreamGivesNoPidList) {
  Driver().SetAdapters({Adapter(7, 3, u"Air2PC")});
  TSkyStar2 device(Entry(7, 0, core::ttATSC, true));
  ASSERT_TRUE(device.Open());
  skystar_test::PacketLog log;
  device.AddPid(0x100, 0, log.Callback());
  // The log covers construction too: the adapter had no leftover PIDs, so there was nothing to
  // take off either.
  EXPECT_TRUE(Control().CallsOf("SkyAdapterMaskPidSetExtra").empty());
}

// The adapter is the same in each case, so the entry's name alone decides. "SkyStar 2" passes the
// switch command E0 10 but refuses those starting E0 31, which address a rotor; "SkyStar USB HD"
// takes them.
TEST_F(SkyStar2Test, RotorCommandsOnlyWhereTheModelTakesThem) {
  const struct {
    const char* name;
    hardware::TDiSEqCStep step;
    bool sent;
  } cases[] = {
      {"SkyStar 2", hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF0}, 0x03), true},
      {"SkyStar 2", hardware::TDiSEqCStep::Command({0xE0, 0x31, 0x6B, 0x01}, 0x02), false},
      {"SkyStar 2", hardware::TDiSEqCStep::Command({0xE0, 0x31, 0x6E, 0xE0, 0x50}, 0x02), false},
      {"SkyStar USB HD", hardware::TDiSEqCStep::Command({0xE0, 0x31, 0x6B, 0x01}, 0x02), true},
  };
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.step.Payload[1]));
    auto entry = Entry(7, 0, core::ttSatellite);
    entry.Name = c.name;
    TSkyStar2 device(entry);
    EXPECT_EQ(c.sent, device.SendDiSEqCCommand(c.step));
    // A refused command must not reach the library at all; returning false is not enough.
    const auto calls = ControlOf(*device.Library()).CallsOf("SkyAdapterSendDiSEqCCommand");
    ASSERT_EQ(c.sent ? 1u : 0u, calls.size());
    if (c.sent) {
      // Cell 0 of the block holds the number of command bytes, 4 in both cases that are sent.
      EXPECT_EQ(uint32_t(c.step.Length), Cell(calls[0].bytes, 0));
    }
    Control().Reset();
  }
}

TEST_F(SkyStar2Test, LnbOffBlockAndSignal) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  TSkyStar2 device(Entry(7, 0, core::ttSatellite));
  device.SwitchLNBOff();
  // Switching off goes through an ordinary tuner block with fixed values. What sets it apart is
  // the 10 in cell 16, where the satellite cases above have 0 or 1.
  EXPECT_EQ(Block(128, {{0, 11568000}, {4, 9750000}, {8, 22000}, {16, 10}, {40, 1}}), Driver().TunerBlock(0));
  EXPECT_TRUE(device.IsTunerLocked());  // the simulated driver without a world reports lock
}

TEST_F(SkyStar2Test, EnumerationNamesAndIds) {
  // The second and third adapters both report filtering 1, but "HD" in the third name marks it as
  // second generation, so it gets DVBS2 and not LowBandWidth. "SkyStar 2" does not count as such:
  // the blank keeps it from containing "S2".
  Driver().SetAdapters({Adapter(0x11, 0, u"SkyStar 2"), Adapter(0x22, 1, u"CableStar 2", 1),
                        Adapter(0x33, 3, u"Air2PC HD", 1)});
  hardware::TDVBDevice registry;
  hardware::EnumerateSkyStar2(registry);
  ASSERT_EQ(3, registry.DeviceCount());
  const struct {
    const char* name;
    const char* instId;
    const char* deviceId;
    core::TTunerType type;
    std::vector<core::THardwareOption> options;
  } expected[] = {
      {"SkyStar 2 1", "SkyStar2 0", "00-D0-D7-1A-2B-11", core::ttSatellite, {core::CanUnicable}},
      {"CableStar 2 2", "CableStar2 1", "00-D0-D7-1A-2B-22", core::ttCable, {core::LowBandWidth}},
      {"Air2PC HD 3", "Air2PC-HDTV 2", "00-D0-D7-1A-2B-33", core::ttATSC, {core::UseHardwareFilter, core::DVBS2}},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    hardware::TDeviceEntry e;
    ASSERT_TRUE(registry.GetDeviceEntry(i, e));
    EXPECT_EQ(expected[i].name, e.Name);
    EXPECT_EQ(expected[i].instId, e.InstID);
    EXPECT_EQ(expected[i].deviceId, e.DeviceID);
    EXPECT_EQ(expected[i].type, e.TunerType);
    EXPECT_EQ(i, e.DeviceNr);
    // The keys 0x11, 0x22 and 0x33 come back as Tag, by which a device later finds its adapter.
    EXPECT_EQ(0x11 * (i + 1), e.Tag);
    core::THardwareOptions options;
    for (auto o : expected[i].options) options.Include(o);
    // Comparing the whole set also catches an option that should not be there.
    EXPECT_EQ(options, e.Options);
    EXPECT_EQ(hardware::SkyStar2ClassID, e.ClassID);
    EXPECT_EQ(1, e.Priority);
    EXPECT_EQ(255, e.Groups);
  }
}

TEST_F(SkyStar2Test, OneAdapterKeepsItsName) {
  Driver().SetAdapters({Adapter(0x11, 2, u"AirStar 2")});
  hardware::TDVBDevice registry;
  hardware::EnumerateSkyStar2(registry);
  hardware::TDeviceEntry e;
  ASSERT_TRUE(registry.GetDeviceEntry(0, e));
  // A number is added only when there is more than one adapter.
  EXPECT_EQ("AirStar 2", e.Name);
  EXPECT_EQ("AirStar2 0", e.InstID);
}

TEST_F(SkyStar2Test, FailingListFallsBackToTheFirstAdapter) {
  Driver().SetListFails(true);
  hardware::TDVBDevice registry;
  hardware::EnumerateSkyStar2(registry);
  // The list call fails and the opening that follows fails too, which leaves the registry empty
  // without an error.
  EXPECT_EQ(0, registry.DeviceCount());  // nothing to open either

  Driver().SetAdapters({Adapter(0x11, 2, u"AirStar 2")});
  hardware::EnumerateSkyStar2(registry);
  ASSERT_EQ(1, registry.DeviceCount());
  hardware::TDeviceEntry e;
  ASSERT_TRUE(registry.GetDeviceEntry(0, e));
  // The list call still fails, so the adapter's own name is not available; the entry is named
  // after the standard of its kind, here 2 for DVB-T.
  EXPECT_EQ("Flexcop based card 0 (DVB-T)", e.Name);
  EXPECT_EQ("AirStar2 0", e.InstID);
  EXPECT_EQ("00-D0-D7-1A-2B-11", e.DeviceID);
  EXPECT_EQ(core::ttTerrestrial, e.TunerType);
  EXPECT_EQ(0, e.DeviceNr);
}

TEST_F(SkyStar2Test, RegisteredBackEndEnumeratesAndMakesDevices) {
  Driver().SetAdapters({Adapter(0x11, 0, u"SkyStar 2")});
  hardware::TDVBDevice registry;
  hardware::RegisterSkyStar2(registry);
  ASSERT_TRUE(registry.FindVendorClass(hardware::SkyStar2ClassID));
  // The enumerator is reached through the registered callback here, not called directly as in the
  // tests above.
  registry.GetAllDevices();
  ASSERT_EQ(1, registry.DeviceCount());
  hardware::TDeviceEntry e;
  ASSERT_TRUE(registry.GetDeviceEntry(0, e));
  auto device = e.HardwareClass(e);
  ASSERT_NE(nullptr, dynamic_cast<TSkyStar2*>(device.get()));
  // A device whose Tag matches no adapter has no library, so this also shows that the key came
  // through the registry intact.
  EXPECT_NE(nullptr, static_cast<TSkyStar2*>(device.get())->Library());
}

// The second object loads a fresh private copy; a file someone left in the
// temporary folder under the copy's name is never loaded.
TEST_F(SkyStar2Test, FurtherObjectsLoadPrivateCopies) {
  // A different library, placed in the folder TMPDIR names and under the file name that slot 1
  // uses.
  const fs::path foreign = temp_.path() / "libSkyDLL1.so";
  fs::copy_file(std::string(SIM_VENDORLIB_DIR) + "/libttBdaDrvApi_Dll.so", foreign);
  const auto foreignSize = fs::file_size(foreign);

  TSkyDLL first, second;
  ASSERT_TRUE(first.Loaded());
  ASSERT_TRUE(second.Loaded());
  EXPECT_EQ(0, first.CopySlot());
  EXPECT_EQ(1, second.CopySlot());
  // Slot 0 loads the library where it was found; only further slots work from a copied file.
  EXPECT_EQ(fs::canonical(libs_.ProgramDir().file("libSkyDLL.so")),
            fs::canonical(win::GetModuleFileName(first.Module())));
  const fs::path copy = win::GetModuleFileName(second.Module());
  EXPECT_EQ("libSkyDLL1.so", copy.filename());
  // The copy has a folder of its own, which is why it does not collide with the file of the same
  // name.
  EXPECT_NE(fs::canonical(temp_.path()), fs::canonical(copy.parent_path()));
  struct stat st {};
  ASSERT_EQ(0, ::stat(copy.parent_path().c_str(), &st));
  // Only the owner may enter or write the folder, so other users cannot swap the copy before it is
  // loaded.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_NE(nullptr, second.Entry(SkyEntry::SkyOpen));
  // Different controls mean two separate modules, each with its own global state. Loading the same
  // file twice would normally give one shared module.
  EXPECT_NE(sim::vendorlibs::ControlOf(first.Module()), sim::vendorlibs::ControlOf(second.Module()));
  // The foreign file has not been overwritten by the copy either.
  EXPECT_EQ(foreignSize, fs::file_size(foreign));

  // The private folder goes at program end.
  second.Unload();
  // The copy is unloaded before its folder is removed. The first object may stay loaded, as it
  // runs from the program folder.
  hardware::FinalizeSkyDLL();
  EXPECT_FALSE(fs::exists(copy.parent_path()));
}

TEST_F(SkyStar2Test, SecondDeviceUsesItsOwnCopy) {
  Driver().SetAdapters({Adapter(0x11, 0, u"SkyStar 2"), Adapter(0x22, 0, u"SkyStar 2")});
  TSkyStar2 first(Entry(0x11, 0, core::ttSatellite));
  // Both devices are alive together, so the second cannot reuse slot 0.
  TSkyStar2 second(Entry(0x22, 1, core::ttSatellite));
  ASSERT_NE(nullptr, second.Library());
  EXPECT_EQ(0, first.Library()->CopySlot());
  EXPECT_EQ(1, second.Library()->CopySlot());
  EXPECT_EQ(1u, second.Library()->Handle());
  ASSERT_TRUE(second.Open());
  EXPECT_TRUE(Driver().Streaming(1));
  // Opening through the second copy must start adapter 1 only, although both copies reach the same
  // driver.
  EXPECT_FALSE(Driver().Streaming(0));
}

// Sixteen objects take the sixteen copy slots; a seventeenth is refused
// rather than sharing one, and a freed slot is taken again.
TEST_F(SkyStar2Test, SeventeenthObjectIsRefused) {
  // Held by pointer so that a single object can be destroyed later while the others keep their
  // slots.
  std::vector<std::unique_ptr<TSkyDLL>> dlls;
  for (int i = 0; i < TSkyDLL::kCopySlots; ++i) {
    dlls.push_back(std::make_unique<TSkyDLL>());
    ASSERT_TRUE(dlls.back()->Loaded());
    EXPECT_EQ(i, dlls.back()->CopySlot());
  }
  TSkyDLL refused;
  EXPECT_FALSE(refused.Loaded());
  EXPECT_EQ(-1, refused.CopySlot());
  uint32_t key = 0;
  // An object without a library still answers calls, with E_NOTIMPL, so callers need no check of
  // Loaded first.
  EXPECT_EQ(com::E_NOTIMPL, refused.Open(&key, 0));
  // Slot 5 is now the only free one, so the next object has to get it.
  dlls[5].reset();
  TSkyDLL again;
  EXPECT_EQ(5, again.CopySlot());
}

TEST_F(SkyStar2Test, MissingEntriesAnswerNotImplemented) {
  TSkyDLL none("Missing.dll");
  EXPECT_FALSE(none.Loaded());
  uint32_t key = 0;
  EXPECT_EQ(com::E_NOTIMPL, none.Open(&key, 0));
  EXPECT_EQ(com::E_NOTIMPL, none.Close());

  // A variant of the library that lacks one entry, placed under the usual file name. The inner
  // ScopedEnv puts its folder in front of the fixture's until the test ends.
  hardware_test::SimVendorLibs other;
  other.Place("SkyDLL_NoTunerGet", skystar_test::kLib);
  testing_support::ScopedEnv system("ORVANTA_SYSTEM_DIR", other.ProgramDir().str());
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  TSkyDLL dll;
  // One missing entry does not make the load fail; only calls to that entry are refused, and Open
  // below still works.
  ASSERT_TRUE(dll.Loaded());
  EXPECT_EQ(nullptr, dll.Entry(SkyEntry::SkyAdapterTunerGet));
  hardware::TSkyTunerBlock block;
  EXPECT_EQ(com::E_NOTIMPL, dll.TunerGet(block.Span()));
  // The key is still 0, which opens the first adapter although that one has key 7.
  EXPECT_EQ(0, dll.Open(&key, 0));
}

// The library is looked for in the folder of the vendor filter's registered
// server, then in the maker's folder under the program-files folder, then in
// the system folder; never in the program folder.
TEST_F(SkyStar2Test, TheLibraryIsLookedForInTheMakersOrder) {
  // Three candidate folders are rebuilt for each case, and every case also has the library in the
  // program folder, which must not be chosen even when it is the only place.
  const fs::path root = temp_.path() / "search";
  const fs::path server = root / "server", programs = root / "programs", maker = programs / "TechniSat DVB" / "bin",
                 system = root / "system";
  const struct {
    const char* what;
    bool inServer, inMaker, inSystem, inProgram;
    fs::path want;  // empty: not found
  } cases[] = {
      {"all three", true, true, true, true, server},
      {"maker and system", false, true, true, true, maker},
      {"system only", false, false, true, true, system},
      {"program folder only", false, false, false, true, {}},
  };
  for (const auto& c : cases) {
    hardware::FinalizeSkyDLL();
    fs::remove_all(root);
    hardware_test::SimVendorLibs program;
    for (const auto& [where, place] :
         {std::pair{server, c.inServer}, {maker, c.inMaker}, {system, c.inSystem}, {fs::path(program.ProgramDir().str()), c.inProgram}}) {
      fs::create_directories(where);
      // The folders are created in every case, so a folder that exists without the library has to
      // be passed over.
      if (place) fs::copy_file(std::string(SIM_VENDORLIB_DIR) + "/libSkyDLL.so", where / "libSkyDLL.so",
                               fs::copy_options::overwrite_existing);
    }
    // The filter is registered in every case, even when its folder holds no library, so the search
    // must go on from there. SkyFilter.ax itself is never created: only the folder part of its
    // path matters.
    std::ofstream(root / "registry.ini")
        << "[HKEY_CLASSES_ROOT\\CLSID\\{E82536A0-94DA-11D2-A463-00A0C95D308D}\\InprocServer32]\n"
        << "@=" << (server / "SkyFilter.ax").string() << "\n";
    // These three replace the fixture's settings for one pass of the loop and must be set before
    // FindSkyDLL runs.
    testing_support::ScopedEnv registry("ORVANTA_REGISTRY", (root / "registry.ini").string());
    testing_support::ScopedEnv programFiles("ORVANTA_PROGRAM_FILES", programs.string());
    testing_support::ScopedEnv systemDir("ORVANTA_SYSTEM_DIR", system.string());
    const std::string found = hardware::FindSkyDLL(skystar_test::kLib);
    if (c.want.empty()) {
      // Not found is reported as an empty path, and the loader must agree with the search.
      EXPECT_EQ("", found) << c.what;
      EXPECT_FALSE(TSkyDLL().Loaded()) << c.what;
      continue;
    }
    std::string path = found;
    std::replace(path.begin(), path.end(), '\\', '/');  // the maker's folder is written as the driver names it
    EXPECT_EQ(fs::path(path).parent_path(), c.want) << c.what;
    TSkyDLL dll;
    ASSERT_TRUE(dll.Loaded()) << c.what;
    // Compares the file really loaded with the wanted one; canonical resolves links, so two
    // spellings of one path count as equal.
    EXPECT_EQ(fs::canonical(c.want / "libSkyDLL.so"), fs::canonical(win::GetModuleFileName(dll.Module()))) << c.what;
  }
  hardware::FinalizeSkyDLL();
}

// The maker's filter is readied once per process, before the first device
// opens its adapter; a failing or missing filter changes nothing.
class TFakeSkyFilter final : public com::TUnknown, public hardware::ISkyFilterControl {
public:
  // Static, because the filter object is created through its class registration and the test never
  // holds a pointer to it. They keep their values between tests and have to be zeroed before use.
  static inline int initialized = 0, stateRead = 0;
  COM_DECLARE_UNKNOWN(hardware::ISkyFilterControl)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    // The control interface is answered here; other interface IDs are left to TUnknown.
    if (iid == hardware::IID_ISkyFilterControl)
      return com::GetInterface(static_cast<hardware::ISkyFilterControl*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
// Fills the methods of the interface that the device code is not expected to call; without them
// the class would stay abstract. The list leaves out 9. A call to one of them gets E_NOTIMPL.
#define SKY_RESERVED(n) \
  com::HRESULT Reserved##n() override { return com::E_NOTIMPL; }
  SKY_RESERVED(1) SKY_RESERVED(2) SKY_RESERVED(3) SKY_RESERVED(4) SKY_RESERVED(5) SKY_RESERVED(6) SKY_RESERVED(7)
  SKY_RESERVED(8) SKY_RESERVED(10) SKY_RESERVED(11) SKY_RESERVED(12) SKY_RESERVED(13) SKY_RESERVED(14)
  SKY_RESERVED(15) SKY_RESERVED(16) SKY_RESERVED(17) SKY_RESERVED(18) SKY_RESERVED(19) SKY_RESERVED(20)
  SKY_RESERVED(21) SKY_RESERVED(22) SKY_RESERVED(23) SKY_RESERVED(24) SKY_RESERVED(25) SKY_RESERVED(26)
  SKY_RESERVED(27) SKY_RESERVED(28)
#undef SKY_RESERVED
  com::HRESULT Initialize() override {
    ++initialized;
    return com::S_OK;
  }
  com::HRESULT GetState(uint32_t* state) override {
    ++stateRead;
    *state = 1;
    return com::S_OK;
  }
};

TEST_F(SkyStar2Test, TheMakersFilterIsReadiedOncePerProcess) {
  Driver().SetAdapters({Adapter(0x11, 0, u"SkyStar 2"), Adapter(0x22, 0, u"SkyStar 2")});
  TFakeSkyFilter::initialized = TFakeSkyFilter::stateRead = 0;
  {
    // The class stays registered only while this object lives, so the inner block ends the
    // registration before the failing filters are tried.
    auto registration = com::RegisterComClass<TFakeSkyFilter>(hardware::CLSID_SkyFilter);
    TSkyStar2 first(Entry(0x11, 0, core::ttSatellite));
    TSkyStar2 second(Entry(0x22, 1, core::ttSatellite));
    // Two devices have been built, yet the filter was initialized and its state read once.
    EXPECT_EQ(1, TFakeSkyFilter::initialized);
    EXPECT_EQ(1, TFakeSkyFilter::stateRead);
    EXPECT_NE(nullptr, second.Library());
  }
  // A filter that throws, or none at all, leaves the device as it was.
  const struct {
    const char* what;
    com::TCreateFunction create;
  } failing[] = {
      {"throws", [](com::IUnknown*, const com::IID&, void**) -> com::HRESULT { throw std::runtime_error("no driver"); }},
      {"refuses", [](com::IUnknown*, const com::IID&, void**) -> com::HRESULT { return com::E_FAIL; }},
  };
  for (const auto& f : failing) {
    hardware::FinalizeSkyDLL();
    // The exception and the failure code both arise while the filter is being created. Neither may
    // escape from the device's constructor or keep it from opening.
    auto registration = com::RegisterClassObject(hardware::CLSID_SkyFilter, f.create);
    TSkyStar2 device(Entry(0x11, 0, core::ttSatellite));
    EXPECT_NE(nullptr, device.Library()) << f.what;
    EXPECT_TRUE(device.Open()) << f.what;
  }
  hardware::FinalizeSkyDLL();
  // The loop's registrations have ended, so this device finds no filter class at all.
  TSkyStar2 none(Entry(0x11, 0, core::ttSatellite));
  EXPECT_NE(nullptr, none.Library());
}

// While the maker's server window exists the PIDs and streams on the card are
// its own and are left alone.
TEST_F(SkyStar2Test, LeftoversStayWhileTheMakersServerRuns) {
  Driver().SetAdapters({Adapter(7, 0, u"Card")});
  for (const bool serverRuns : {false, true}) {
    // Drops the calls of the previous pass, so the counts below belong to this device's
    // constructor.
    Control().Reset();
    const win::HWND server = win::AllocateHWnd([](win::TMessage&) {});
    // The window exists in both passes and only its title differs, so it is the title that makes
    // the device hold back.
    if (serverRuns) win::SetWindowText(server, "B2C2 Server");
    TSkyStar2 device(Entry(7, 0, core::ttSatellite));
    ASSERT_NE(nullptr, device.Library());
    // Without the server the constructor reads the leftover PIDs once and closes the streams once;
    // with it, neither call is made.
    EXPECT_EQ(serverRuns ? 0u : 1u, Control().CallsOf("SkyAdapterMaskPidGetExtra").size()) << serverRuns;
    EXPECT_EQ(serverRuns ? 0u : 1u, Control().CallsOf("SkyAdapterCloseStreams").size()) << serverRuns;
    // Destroyed within the pass, so that no titled window is left for later tests to find.
    win::DeallocateHWnd(server);
  }
}

}  // namespace
