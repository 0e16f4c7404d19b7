/*
 * Loads built libraries through win::TLibrary, looks up exports by name and calls them with the
 * signature given at the lookup. The first two tests attach a RecordingWorld to the library's
 * control object, so the arguments of an export can be compared with what reached the hook. The
 * last test only asks which entries resolve. A test that sets a world resets the control as its
 * last step, because the world is a local object that dies with the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/vendorlibs/VendorLibs.h"

namespace {

using sim::vendorlibs::ControlOf;
using sim::vendorlibs::IWorldHook;

// Turns a bare name into a path: "AF05BDAEX" becomes libAF05BDAEX.so in SIM_VENDORLIB_DIR.
win::TLibrary Built(const std::string& name) {
  return win::TLibrary(std::string(SIM_VENDORLIB_DIR) + "/lib" + name + ".so");
}

// The lists messages, bursts and indexes grow together, one entry per Diseqc call, so equal
// positions belong to the same call. pidMap and bandwidth keep only the latest value.
struct RecordingWorld : IWorldHook {
  std::vector<uint32_t> reachable;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<int> bursts;
  std::vector<uint32_t> indexes;
  std::vector<uint16_t> pidMap;
  uint32_t bandwidth = 0;
  bool HasTuner(uint32_t index) override {
    return std::find(reachable.begin(), reachable.end(), index) != reachable.end();
  }
  bool Diseqc(uint32_t index, const uint8_t* m, size_t n, int burst) override {
    indexes.push_back(index);
    messages.emplace_back(m, m + n);
    bursts.push_back(burst);
    return true;
  }
  bool PidMap(const std::vector<uint16_t>& pids) override {
    pidMap = pids;
    return true;
  }
  void Bandwidth(uint32_t mhz) override { bandwidth = mhz; }
};

TEST(SimVendorLibsTest, TechnotrendLibraryDrivesTheTunerOfItsHardwareIndex) {
  win::TLibrary lib = Built("ttBdaDrvApi_Dll");
  auto* control = ControlOf(lib.Module());
  ASSERT_NE(nullptr, control);
  RecordingWorld world;
  // Only 0x77 is reachable, so opening 0x78 has to give -1.
  world.reachable = {0x77};
  control->SetWorld(&world);
  auto open = lib.ProcAs<intptr_t (*)(uint32_t, uint32_t)>("bdaapiOpenHWIdx");
  auto send = lib.ProcAs<int32_t (*)(intptr_t, const uint8_t*, uint8_t, uint8_t, uint8_t, uint8_t)>("bdaapiSetDiSEqCMsg");

  EXPECT_EQ(-1, open(1, 0x78));
  const intptr_t handle = open(1, 0x77);
  ASSERT_NE(-1, handle);
  const uint8_t message[] = {0xE0, 0x10, 0x38, 0xF1};
  EXPECT_EQ(0, send(handle, message, 4, 0, 2, 0));
  // An unknown handle must be refused and must not reach the world, which is why exactly one
  // message is expected next.
  EXPECT_NE(0, send(handle + 100, message, 4, 0, 0, 0));
  ASSERT_EQ(1u, world.messages.size());
  // The world sees the hardware index passed to open, not the handle.
  EXPECT_EQ(0x77u, world.indexes[0]);
  EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF1}), world.messages[0]);
  // The burst is the fifth argument of send, 2 in the accepted call.
  EXPECT_EQ(2, world.bursts[0]);
  control->Reset();
}

TEST(SimVendorLibsTest, AfatechLibraryTakesPidMapAndBandwidth) {
  win::TLibrary lib = Built("AF05BDAEX");
  auto* control = ControlOf(lib.Module());
  RecordingWorld world;
  control->SetWorld(&world);
  // Holds 33 entries so that the oversized count below still reads inside the array; entries after
  // the second are zero.
  const uint16_t pids[33] = {0x100, 0x101};
  auto setPidMap = lib.ProcAs<int32_t (*)(int32_t, const uint16_t*)>("af05_SetPidMap");
  // Nonzero means success here, while bdaapiSetDiSEqCMsg reports success as 0.
  EXPECT_NE(0, setPidMap(2, pids));
  EXPECT_EQ((std::vector<uint16_t>{0x100, 0x101}), world.pidMap);
  EXPECT_EQ(0, setPidMap(33, pids));  // more than the filter holds
  lib.ProcAs<int32_t (*)(int32_t)>("af05_SetBandWidth")(7);
  EXPECT_EQ(7u, world.bandwidth);
  control->Reset();
}

TEST(SimVendorLibsTest, VariantsLackExactlyTheirEntry) {
  // The present entry guards against a library that passes merely because it exports nothing.
  const struct {
    const char* built;
    const char* missing;
    const char* present;
  } cases[] = {
      {"ttBdaDrvApi_Dll_NoDiSEqC", "bdaapiSetDiSEqCMsg", "bdaapiOpenHWIdx"},
      {"ttBdaDrvApi_Dll_NoOpenHWIdx", "bdaapiOpenHWIdx", "bdaapiSetDiSEqCMsg"},
      {"FiresatApi_NoInitialize", "?FS_Initialize@@YAKXZ", "?FS_GetDisplayString@@YAKKPAD@Z"},
      {"FiresatApi_NoDisplayString", "?FS_GetDisplayString@@YAKKPAD@Z", "?FS_Initialize@@YAKXZ"},
      {"AF15BDAEX_NoInit", "af15_init", "af15_exit"},
      {"AF15BDAEX_NoDeviceInfo", "af15_GetDeviceInfo", "af15_init"},
      {"AF15BDAEX_NoPidMap", "af15_SetPidMap", "af15_SetBandWidth"},
      {"TTAF9005", "af15_init", "af05_init"},
      {"KNCBDACTRL_NoIsAvailable", "KNCBDA_CI_IsAvailable", "KNCBDA_CI_IsReady"},
      {"KNCBDACTRL_NoDiSEqC", "KNCBDA_HW_DiSEqCWrite", "KNCBDA_HW_Enable"},
      {"ciApi_NoControl", "anyseeCI_Control", "anyseeOpenCILib"},
      {"CI_Stack_NoSetAllPMT", "CIStack_SetAllPMT_ProgNum", "CIStack_SetAllPMT"},
  };
  for (const auto& c : cases) {
    win::TLibrary lib = Built(c.built);
    // A library that does not load ends the whole test; the later checks let the remaining rows
    // run.
    ASSERT_TRUE(lib.Loaded()) << c.built;
    EXPECT_EQ(nullptr, lib.Proc(c.missing)) << c.built;
    EXPECT_NE(nullptr, lib.Proc(c.present)) << c.built;
    EXPECT_NE(nullptr, ControlOf(lib.Module())) << c.built;
  }
}

}  // namespace
