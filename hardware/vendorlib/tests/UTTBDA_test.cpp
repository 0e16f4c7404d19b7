/*
 * Checks the TechnoTrend binding in two parts: free functions that derive the device type from a
 * filter name and the hardware index from a pin medium, and the wrapper that opens a device with
 * both and sends DiSEqC steps to it. Fake filters supply the mediums, while a simulated library
 * records the arguments it receives. The caller's firstDone flag carries state between DiSEqC
 * sends: while it is false, a step is preceded by an extra send. A virtual clock measures the
 * pause after that send.
 */
#include "hardware/vendorlib/UTTBDA.h"

#include <gtest/gtest.h>

#include "hardware/tests/FakeFilter.h"
#include "hardware/vendorlib/tests/MediumPin.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "platform/rtl/Clock.h"

namespace {

using hardware::TTechnotrendBDA;
using hardware_test::TFakeFilter;
using hardware_test::TFakePin;
using hardware_test::TMediumPin;
using sim::vendorlibs::ILibraryControl;

constexpr char kTTLib[] = "ttBdaDrvApi_Dll.dll";

// A tuner filter with an input pin ahead of the output pin that carries the mediums.
com::ComPtr<TFakeFilter> TunerFilter(std::vector<bda::REGPINMEDIUM> mediums, bool withKsPin = true) {
  std::vector<com::ComPtr<dshow::IPin>> pins;
  // The input pin comes first so that a lookup taking the first pin without checking its direction
  // would give a wrong index.
  pins.emplace_back(com::Make<TFakePin>(dshow::PINDIR_INPUT).Get());
  pins.emplace_back(com::Make<TMediumPin>(std::move(mediums), withKsPin).Get());
  return com::Make<TFakeFilter>(std::move(pins));
}

// The rules are tried in order and the first match wins, so names that satisfy two rules show
// which one ranks higher. The lower-case rows show that case matters to some rules and not to
// others.
TEST(TechnotrendDeviceTypeTest, FirstMatchingRuleGivesTheType) {
  const struct {
    const char* name;
    hardware::TTDeviceType type;
  } cases[] = {
      {"TechnoTrend USB 2.0 BDA DVB-S Tuner", hardware::ttUsb2},  // rule 1 before rule 6
      {"USB 2.0 BDA DVB-C Tuner", hardware::ttUsb2},
      {"TTHybridTV BDA DVBT Tuner", hardware::ttHybrid},
      {"TechnoTrend BDA/DVB-S Tuner", hardware::ttBudget},
      {"TT 7162 BDA DVBS Tuner", hardware::ttBudget},
      {"Pinnacle PCTV 400e", hardware::ttPinnacle},
      {"pinNACLE TechnoTrend BDA", hardware::ttPinnacle},  // rule 4 before rule 6
      {"TT-premium BDA DVBS Tuner", hardware::ttPremium},
      {"tt-premium bda dvbs tuner", hardware::ttNone},  // rule 5 minds the case
      {"Technotrend S2-3200", hardware::ttBudget},
      {"usb 2.0 bda dvb-t tuner", hardware::ttNone},
      {"Generic BDA Tuner", hardware::ttNone},
      {"", hardware::ttNone},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type, hardware::TechnotrendDeviceType(c.name)) << c.name;
}

TEST(TTHardwareIndexTest, FirstMediumIdOfTheFirstOutputPin) {
  // The second medium's 9 is ignored. The lines below take away one condition at a time (mediums,
  // the pin's medium support, an output pin, the filter itself), and each gives index 0.
  EXPECT_EQ(0x1234u, hardware::GetTTHardwareIndex(TunerFilter({{{}, 0x1234, 0}, {{}, 9, 0}}).Get()));
  EXPECT_EQ(0u, hardware::GetTTHardwareIndex(TunerFilter({}).Get()));
  EXPECT_EQ(0u, hardware::GetTTHardwareIndex(TunerFilter({{{}, 5, 0}}, false).Get()));
  EXPECT_EQ(0u, hardware::GetTTHardwareIndex(com::Make<TFakeFilter>(std::vector{dshow::PINDIR_INPUT}).Get()));
  EXPECT_EQ(0u, hardware::GetTTHardwareIndex(nullptr));
}

class TTBindingTest : public ::testing::Test {
protected:
  hardware_test::SimVendorLibs libs;
  rtl::VirtualClock clock;
  // Declared after the clock it refers to, so it is destroyed first. Pauses then show up as
  // differences in TickCount64.
  rtl::ScopedClock scopedClock{clock};
};

TEST_F(TTBindingTest, OpensByTheHardwareIndexOfThePinMedium) {
  libs.Place("ttBdaDrvApi_Dll", kTTLib);
  TTechnotrendBDA tt;
  ASSERT_FALSE(tt.IsNotLoaded());
  ILibraryControl& lib = libs.Control(kTTLib);
  auto filter = TunerFilter({{{}, 0x51, 0}});

  const intptr_t handle = tt.OpenHWIdx(hardware::ttBudget, filter.Get());
  EXPECT_NE(hardware::kTTInvalidHandle, handle);
  ASSERT_EQ(1u, lib.CallsOf("bdaapiOpenHWIdx").size());
  // The arguments are the device type, where ttBudget arrives as 1, and then the medium id 0x51.
  EXPECT_EQ((std::vector<int64_t>{1, 0x51}), lib.CallsOf("bdaapiOpenHWIdx")[0].args);

  // An unknown type or a null filter is refused before the library is called, so the call count
  // below is still 1.
  EXPECT_EQ(hardware::kTTInvalidHandle, tt.OpenHWIdx(hardware::ttNone, filter.Get()));
  EXPECT_EQ(hardware::kTTInvalidHandle, tt.OpenHWIdx(hardware::ttBudget, nullptr));
  EXPECT_EQ(1u, lib.CallsOf("bdaapiOpenHWIdx").size());
  // From here on the library itself refuses: the call is made, but its nonzero answer must become
  // the invalid handle.
  lib.SetAnswer("bdaapiOpenHWIdx", 1);
  EXPECT_EQ(hardware::kTTInvalidHandle, tt.OpenHWIdx(hardware::ttBudget, filter.Get()));

  EXPECT_TRUE(tt.SetDVBTAntPwr(handle, true));
  EXPECT_TRUE(tt.Close(handle));
  // The handle is used up by the first Close, so a second one reports failure.
  EXPECT_FALSE(tt.Close(handle));
}

TEST_F(TTBindingTest, FirstStepAfterOpenIsSentTwiceAndSettles) {
  libs.Place("ttBdaDrvApi_Dll", kTTLib);
  TTechnotrendBDA tt;
  ILibraryControl& lib = libs.Control(kTTLib);
  auto filter = TunerFilter({{{}, 3, 0}});

  // The burst argument follows the flags: 0x03 gives 0, adding 0x04 (0x07) gives 1, and adding
  // 0x08 as well (0x0F) gives 2. A nonzero slot frequency goes with a last argument of 1 and a
  // pause of 10 ms instead of 250.
  const struct {
    uint32_t slotFrequency;
    uint8_t flags;
    int64_t burst;      // tone-burst argument
    int64_t last;       // last argument of the step's own send
    uint64_t pauseMs;   // after the extra first send
  } cases[] = {
      {0, 0x03, 0, 0, 250},
      {0, 0x07, 1, 0, 250},
      {0, 0x0F, 2, 0, 250},
      {1210, 0x12, 0, 1, 10},  // Unicable
  };
  for (const auto& c : cases) {
    // Forgets the calls of the previous case, so the counts of 2 and 3 below hold for each case by
    // itself.
    lib.Reset();
    const intptr_t handle = tt.OpenHWIdx(hardware::ttBudget, filter.Get());
    hardware::TDiSEqCStep step = hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF3}, c.flags);
    bool firstDone = false;  // the device has just opened

    const uint64_t before = clock.TickCount64();
    EXPECT_TRUE(tt.SendDiSEqC(handle, step, firstDone, c.slotFrequency));
    EXPECT_EQ(c.pauseMs, clock.TickCount64() - before);
    EXPECT_TRUE(firstDone);
    auto sends = lib.CallsOf("bdaapiSetDiSEqCMsg");
    ASSERT_EQ(2u, sends.size());
    // The 4 is the message length. The extra send ends in 1 whatever the step, while the step's
    // own send ends in the value from the table; for Unicable the two are the same.
    EXPECT_EQ((std::vector<int64_t>{handle, 4, 0, c.burst, 1}), sends[0].args);
    EXPECT_EQ((std::vector<int64_t>{handle, 4, 0, c.burst, c.last}), sends[1].args);
    EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF3}), sends[1].bytes);

    // Every later step: one call, no pause.
    EXPECT_TRUE(tt.SendDiSEqC(handle, step, firstDone, c.slotFrequency));
    // Still measured from before the first step, so an unchanged total means that the second step
    // added no pause.
    EXPECT_EQ(c.pauseMs, clock.TickCount64() - before);
    EXPECT_EQ(3u, lib.CallsOf("bdaapiSetDiSEqCMsg").size());
  }
}

TEST_F(TTBindingTest, FailedExtraSendIsRepeatedWithTheNextStepWithoutPause) {
  libs.Place("ttBdaDrvApi_Dll", kTTLib);
  TTechnotrendBDA tt;
  ILibraryControl& lib = libs.Control(kTTLib);
  auto filter = TunerFilter({{{}, 3, 0}});
  const intptr_t handle = tt.OpenHWIdx(hardware::ttBudget, filter.Get());
  const auto step = hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF0}, 0x03);

  // The first answer fails the extra send and the second lets the step's own send through. The
  // step therefore counts as sent, but firstDone stays false and no pause is made.
  lib.QueueAnswers("bdaapiSetDiSEqCMsg", {7, 0});
  bool firstDone = false;
  const uint64_t before = clock.TickCount64();
  EXPECT_TRUE(tt.SendDiSEqC(handle, step, firstDone, 0));
  EXPECT_FALSE(firstDone);
  EXPECT_EQ(before, clock.TickCount64());

  EXPECT_TRUE(tt.SendDiSEqC(handle, step, firstDone, 0));
  EXPECT_TRUE(firstDone);
  // Two sends for each step: the failed extra and the step, then the repeated extra and the step.
  EXPECT_EQ(4u, lib.CallsOf("bdaapiSetDiSEqCMsg").size());
  EXPECT_FALSE(tt.SendDiSEqC(hardware::kTTInvalidHandle, step, firstDone, 0));
}

// Each operation checks its own entry: a library without one entry fails only
// the operation that needs it.
TEST_F(TTBindingTest, MissingEntryFailsOnlyItsOwnOperation) {
  libs.Place("ttBdaDrvApi_Dll_NoDiSEqC", kTTLib);
  TTechnotrendBDA tt;
  ASSERT_FALSE(tt.IsNotLoaded());
  EXPECT_EQ(nullptr, tt.Entry(hardware::TTEntry::bdaapiSetDiSEqCMsg));
  auto filter = TunerFilter({{{}, 3, 0}});
  const intptr_t handle = tt.OpenHWIdx(hardware::ttUsb2, filter.Get());
  EXPECT_NE(hardware::kTTInvalidHandle, handle);
  bool firstDone = false;
  // Nothing can be sent without the entry, so the step fails and firstDone must stay false.
  EXPECT_FALSE(tt.SendDiSEqC(handle, hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF0}, 3), firstDone, 0));
  EXPECT_FALSE(firstDone);
  EXPECT_TRUE(tt.SetDVBTAntPwr(handle, false));
}

TEST_F(TTBindingTest, MissingOpenEntryOrLibraryGivesNoHandle) {
  libs.Place("ttBdaDrvApi_Dll_NoOpenHWIdx", kTTLib);
  auto filter = TunerFilter({{{}, 3, 0}});
  {
    TTechnotrendBDA tt;
    ASSERT_FALSE(tt.IsNotLoaded());
    // The library loads without this entry; the absence shows only when a device is opened.
    EXPECT_EQ(hardware::kTTInvalidHandle, tt.OpenHWIdx(hardware::ttBudget, filter.Get()));
  }
  TTechnotrendBDA missing("NoSuchDriver.dll");
  EXPECT_TRUE(missing.IsNotLoaded());
  bool firstDone = false;
  EXPECT_EQ(hardware::kTTInvalidHandle, missing.OpenHWIdx(hardware::ttBudget, filter.Get()));
  // The handle 1 is not the invalid handle, so these calls fail for want of the library and not
  // because of their argument.
  EXPECT_FALSE(missing.SendDiSEqC(1, hardware::TDiSEqCStep::Command({0xE0}, 0), firstDone, 0));
  EXPECT_FALSE(missing.SetDVBTAntPwr(1, true));
  EXPECT_FALSE(missing.Close(1));
}

}  // namespace
