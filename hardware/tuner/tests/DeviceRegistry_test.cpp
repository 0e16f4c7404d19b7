// Back-end registration, allocation counting, release and the claims in the
// busy list.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "hardware/tests/RegistryFixture.h"

namespace hardware::test {
namespace {

using core::ttCable;
using core::ttSatellite;

// Two calls with the same frequency give equal records, which count as one transponder when
// sharing is decided.
core::TTuningRec AnySat(uint32_t freq = 11000) {
  core::TTuningRec t;
  t.TunerType = ttSatellite;
  t.Frequency = freq;
  return t;
}

class DeviceRegistry : public RegistryFixture {
protected:
  // Takes a device by its index, past the choice GetHardware makes, so a test decides itself which
  // device is held and how often.
  TDVBHardware* Allocate(int index, THardwareUsage usage = huView) { return Registry().AllocateHardware(index, usage); }
};

TEST_F(DeviceRegistry, FirstRegistrationOfAClassIdWins) {
  bda_.Add("@a", ttSatellite);
  // Called for its effect: the fixture's back-end has to hold the class ID before the lambda below
  // tries to take it.
  Registry();
  bool secondRan = false;
  Registry().RegisterVendor([&] { secondRan = true; }, BDADeviceClassID, {});
  EXPECT_TRUE(Registry().FindVendorClass(BDADeviceClassID));
  EXPECT_FALSE(Registry().FindVendorClass(kOtherClassID));
  Registry().GetAllDevices();
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(1, Registry().DeviceCount());
}

// Each case puts a throwing enumerator ahead of a working one, so the device found proves that the
// enumeration went on. Only a std::exception brings its own text into the log; the other two are
// logged as unknown.
TEST_F(DeviceRegistry, FailingEnumeratorIsLoggedAndTheOthersStillRun) {
  struct DriverFault {};
  const struct {
    const char* what;
    std::function<void()> enumerate;
    const char* logged;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("driver gone"); }, "driver gone"},
      {"an int", [] { throw 42; }, "unknown exception"},
      {"a foreign type", [] { throw DriverFault{}; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the ini file, the registry and the log are all reset;
    // otherwise a device or line left by one case could satisfy the checks of the next.
    std::filesystem::remove(IniPath());
    registry_.reset();
    log_.lines.clear();
    Registry().RegisterVendor(c.enumerate, kOtherClassID, {});
    TFakeBackEnd third({0x33333333, 0, 0, {}});
    third.Add("c", ttCable);
    third.Register(Registry());
    Registry().GetAllDevices();
    EXPECT_TRUE(log_.Has(std::string("GetallDevices Error: |{11111111-2222-3333-0404-050506060707} ") + c.logged))
        << c.what;
    // bda_ has no devices in this test, so the one counted is that of third.
    EXPECT_EQ(1, Registry().DeviceCount()) << c.what;
    // The start-up search over an empty hardware.ini ends too, with the others' devices.
    log_.lines.clear();
    // The log was emptied just before, so the count of exactly one below shows that the search
    // does not call the failing enumerator again and again.
    Registry().InitDevice();
    EXPECT_EQ(1, Registry().DeviceCount()) << c.what;
    EXPECT_EQ(1, std::count(log_.lines.begin(), log_.lines.end(),
                            std::string("GetallDevices Error: |{11111111-2222-3333-0404-050506060707} ") + c.logged))
        << c.what;
    registry_.reset();  // before the back-end it registered goes
  }
}

// Follows one device from a viewer to a viewer plus a recording and back to nobody. The count goes
// 1, 2, 1, 0, and only the last step destroys the object and removes the claim.
TEST_F(DeviceRegistry, AllocationsAreCountedAndTheLastReleaseFreesDeviceAndClaim) {
  bda_.Add("@a", ttSatellite);
  Registry().GetAllDevices();
  TDVBHardware* first = Allocate(0);
  ASSERT_NE(nullptr, first);
  EXPECT_TRUE(log_.Has(" Allocate|Tuner @a"));
  EXPECT_EQ("|inst:@a|", BusyList());
  TDVBHardware* second = Allocate(0, huRecord);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2, first->AllocCount());
  // The recording that joins raises the usage; its release below brings it back to huView.
  EXPECT_EQ(huRecord, first->Usage);

  EXPECT_EQ(com::S_OK, Registry().ReleaseHardware(second, huRecord));
  // The caller's pointer is cleared by every release, even though the device lives on for the
  // viewer.
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(1, bda_.alive);
  EXPECT_EQ(huView, first->Usage);
  // The release clears first, so a copy keeps the address for the attempt further down, where the
  // registry must refuse a pointer to an object that no longer exists.
  TDVBHardware* stale = first;
  EXPECT_EQ(com::S_OK, Registry().ReleaseHardware(first, huView));
  EXPECT_EQ(0, bda_.alive);
  EXPECT_EQ("", BusyList());
  TDeviceEntry e;
  Registry().GetDeviceEntry(0, e);
  EXPECT_EQ(nullptr, e.Hardware);

  EXPECT_EQ(com::E_UNEXPECTED, Registry().ReleaseHardware(stale, huView));
  EXPECT_EQ(nullptr, stale);
  TDVBHardware* none = nullptr;
  EXPECT_EQ(com::E_UNEXPECTED, Registry().ReleaseHardware(none, huView));
}

// The claim is entered for a device that then does not open, so it has to be withdrawn on the
// failure path as well.
TEST_F(DeviceRegistry, FailedOpenGivesTheClaimBack) {
  bda_.Add("@a", ttSatellite);
  bda_.failOpen = {"@a"};
  Registry().GetAllDevices();
  EXPECT_EQ(nullptr, Allocate(0));
  EXPECT_TRUE(log_.Has(" Allocate Hardware|Open failed"));
  EXPECT_EQ(0, bda_.alive);
  EXPECT_EQ("", BusyList()) << "another copy must be able to use the tuner";
  // The index -1, which the choice gives when nothing fits, is answered with null too.
  EXPECT_EQ(nullptr, Registry().AllocateHardware(-1, huView));
}

// @c is preferred and therefore tried first. When it fails the search must go back to @a, not just
// on to devices behind @c, and the busy list must not keep a claim for @c.
TEST_F(DeviceRegistry, PreferredDeviceThatFailsLeavesTheFreeOnesBeforeIt) {
  bda_.Add("@a", ttSatellite);
  bda_.Add("@b", ttSatellite);
  bda_.Add("@c", ttSatellite, 2);
  bda_.failOpen = {"@c"};
  Registry().GetAllDevices();
  TDVBHardware* d = Registry().GetHardware(AnySat(), huView);
  ASSERT_NE(nullptr, d) << "a free tuner never gives no tuner";
  EXPECT_EQ("Tuner @a", d->Name);
  EXPECT_EQ("|inst:@a|", BusyList());

  bda_.failOpen = {"@a", "@b", "@c"};
  // @a is still held from the first half; after the restart all three devices have to be opened
  // anew, and all three fail.
  Restart();
  Registry().GetAllDevices();
  EXPECT_EQ(nullptr, Registry().GetHardware(AnySat(), huView));
  EXPECT_EQ("", BusyList());
}

TEST_F(DeviceRegistry, SharingThroughGetHardware) {
  bda_.Add("@a", ttSatellite);
  bda_.Add("@b", ttSatellite);
  Registry().GetAllDevices();
  TDVBHardware* view = Registry().GetHardware(AnySat(), huView);
  ASSERT_NE(nullptr, view);
  // GetHardware hands out the device without this record in it, so the test enters the transponder
  // that the recording's request is compared with.
  view->CurrentTuning = AnySat();
  EXPECT_EQ(view, Registry().GetHardware(AnySat(), huRecord)) << "the recording joins the viewed transponder";
  TDVBHardware* scan = Registry().GetHardware(AnySat(), huScan);
  ASSERT_NE(nullptr, scan);
  EXPECT_NE(view, scan);
  // One entry for each device, not for each user: @a appears once although a viewer and a
  // recording share it.
  EXPECT_EQ("|inst:@a||inst:@b|", BusyList());
}

TEST_F(DeviceRegistry, HybridPartnerInUseBlocksTheOtherHalf) {
  // The last argument is the device number; the same 0 on both entries makes them two halves of
  // one tuner.
  bda_.Add("@h", ttSatellite, 1, 0);
  bda_.Add("@h", ttCable, 1, 0);
  Registry().GetAllDevices();
  ASSERT_NE(nullptr, Allocate(0, huView));
  // The result is the index of a partner in use. Device 1 gets 0, while device 0 gets -1 because
  // its partner is idle.
  EXPECT_EQ(0, Registry().FindHybridPartner(1));
  EXPECT_EQ(-1, Registry().FindHybridPartner(0));
  EXPECT_EQ(nullptr, Allocate(1, huView));
  EXPECT_TRUE(log_.Has(" Allocate Hardware|Device is hybrid."));
  EXPECT_EQ(1, bda_.alive);
}

// Program end frees every device however often it is held, so no graph runs
// on and no claim outlives the program.
TEST_F(DeviceRegistry, CloseAllFreesDevicesWhateverTheirCount) {
  bda_.Add("@a", ttSatellite);
  bda_.Add("@b", ttSatellite);
  Registry().GetAllDevices();
  // Holds @a three times, as view, recording and view, so that a single release would not be
  // enough to free it.
  for (int n = 0; n < 3; ++n) ASSERT_NE(nullptr, Allocate(0, n == 1 ? huRecord : huView));
  ASSERT_NE(nullptr, Allocate(1, huRecord));
  EXPECT_EQ(2, bda_.alive);
  Registry().CloseAll();
  EXPECT_EQ(0, bda_.alive);
  EXPECT_EQ(0, Registry().DeviceCount());
  EXPECT_EQ("", BusyList());
  EXPECT_TRUE(log_.Has("Not released!!|Tuner @a"));

  // CloseAll has emptied the device list as well, so the devices must be enumerated again before
  // one can be allocated.
  Registry().GetAllDevices();
  ASSERT_NE(nullptr, Allocate(0));
  ASSERT_NE(nullptr, Allocate(0));
  registry_.reset();  // program end
  EXPECT_EQ(0, bda_.alive);
  EXPECT_EQ("", BusyList());
}

TEST_F(DeviceRegistry, EntriesByIndex) {
  bda_.Add("@a", ttSatellite);
  Registry().GetAllDevices();
  TDeviceEntry e;
  // A failed lookup clears DeviceID but leaves Name as it was, so callers must go by the return
  // value.
  e.Name = "kept";
  e.DeviceID = "x";
  EXPECT_FALSE(Registry().GetDeviceEntry(1, e));
  EXPECT_EQ("", e.DeviceID);
  EXPECT_EQ("kept", e.Name);
  EXPECT_FALSE(Registry().GetDeviceEntry(-1, e));

  TDVBHardware* d = Allocate(0);
  ASSERT_TRUE(Registry().GetDeviceEntry(0, e));
  EXPECT_EQ(d, e.Hardware);
  e.Status = 2;
  // Only the status may be taken over from the changed entry. If the null were stored too, the
  // registry would lose the device and the release below could not free it.
  e.Hardware = nullptr;
  Registry().SetDeviceEntry(0, e);
  Registry().SetDeviceEntry(5, e);  // ignored
  ASSERT_TRUE(Registry().GetDeviceEntry(0, e));
  EXPECT_EQ(2, e.Status);
  EXPECT_EQ(d, e.Hardware) << "the device object stays the registry's";
  EXPECT_EQ(com::S_OK, Registry().ReleaseHardware(d, huView));
  EXPECT_EQ(0, bda_.alive);
}

}  // namespace
}  // namespace hardware::test
