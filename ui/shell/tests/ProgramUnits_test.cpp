// Unit start-up and finalization: every step once, in order, and a world
// file that does not read.
#include <gtest/gtest.h>

#include <algorithm>

#include "hardware/tuner/UDVBDevice.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

using ProgramUnits = ShellFixture;

TEST_F(ProgramUnits, StartAndEndRunEachStepOnceInOrder) {
  Start();
  Stop();
  const std::vector<std::string> expected = {
      // start-up
      "SetDllSearchPath", "InitConfigDir", "RemoveStaleConfigFiles", "LoadDiSEqCIni", "GlobalChannelList",
      "EPGBuffer", "TeleParser", "RegisterClasses", "RegisterMediaFilters", "RegisterDVBSource",
      "RegisterNetworkSource", "RegisterVideoRenderers", "InstallMachine", "RegisterBDADevice", "RegisterSkyStar2", "LoadDefaultMediaTypeGroups",
      // finalization: devices closed before Kavlet goes, settings written last
      "FreeVCR", "CloseDevices", "FreeQexCam", "UnregisterVideoRenderers", "FreeD3DScene", "FreeDVBDevices", "UninstallMachine", "UnregisterNetworkSource", "FreeEPGBuffer",
      "FreeGlobalChannelList", "CloseInstanceTable", "FreeSettings"};
  EXPECT_EQ(steps, expected);
}

TEST_F(ProgramUnits, OptionsDialogFillsTheRegistryFromTheWorld) {
  Start();
  EXPECT_TRUE(units_->HasMachine());
  // The demo world's tuners, found while the forms were made.
  EXPECT_GT(hardware::DVBDevices().DeviceCount(), 0);
}

TEST_F(ProgramUnits, BrokenWorldFileStartsWithoutTuners) {
  dir_.write("broken.ini", "[Tuner 1]\nName=Broken\nPidSlots=many\n");
  testing_support::ScopedEnv broken("ORVANTA_SIM_WORLD", dir_.file("broken.ini"));
  testing::internal::CaptureStderr();
  Start();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(units_->HasMachine());
  EXPECT_FALSE(units_->MachineError().empty());
  EXPECT_NE(err.find(units_->MachineError()), std::string::npos) << err;
  EXPECT_EQ(hardware::DVBDevices().DeviceCount(), 0);
  const std::string error = units_->MachineError();
  Stop();
  std::string log;
  ASSERT_TRUE(rtl::ReadFileBytes(Config() + "debug.log", log));
  EXPECT_NE(log.find("no tuners: " + error), std::string::npos);
}

}  // namespace
