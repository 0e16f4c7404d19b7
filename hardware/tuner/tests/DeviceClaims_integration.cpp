// Two copies of the program share the tuners through the instance table's
// busy list: a device one copy holds is passed over by the other, until the
// holder ends.
#include "hardware/tests/RegistryFixture.h"
#include "testing/PeerProcess.h"

namespace hardware::test {
namespace {

class DeviceClaims : public RegistryFixture {};

TEST_F(DeviceClaims, DeviceHeldByAnotherCopyIsSkippedUntilThatCopyEnds) {
  testing_support::TPeerProcess peer(ORV_DEVICE_PEER, {"@a", "@b"},
                                     {{"ORVANTA_COMMON_APPDATA", dir_.file("peer")}, {"ORVANTA_USER_APPDATA", dir_.file("peer")}});
  ASSERT_EQ("1", peer.Ask("register"));
  ASSERT_EQ("@a", peer.Ask("get"));
  EXPECT_EQ("@b", peer.Ask("free"));

  bda_.Add("@a", core::ttSatellite, 2);  // preferred here, but held there
  bda_.Add("@b", core::ttSatellite);
  Registry().GetAllDevices();
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11000;
  EXPECT_EQ(1, Registry().FindFreeDevice(t, 0));
  TDVBHardware* mine = Registry().GetHardware(t, huRecord);
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ("@b", mine->DeviceID);
  mine->CurrentTuning = t;
  EXPECT_EQ("none", peer.Ask("free")) << "what this copy holds is taken for the other";

  peer.Kill();
  t.Frequency = 12000;  // another transponder: the recording cannot share
  TDVBHardware* freed = Registry().GetHardware(t, huRecord);
  ASSERT_NE(nullptr, freed) << "the claim of an ended copy does not count";
  EXPECT_EQ("@a", freed->DeviceID);
}

}  // namespace
}  // namespace hardware::test
