// The demo world's CAM card as the program meets it: vendor detection takes
// its name and path for the firm's CI cards, its CAM module loads the CAM
// library, and the CAM the world file describes answers with its name and its
// scripted menus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "hardware/bda/UVendorDetect.h"
#include "hardware/cam/UBDACIQexModule.h"
#include "hardware/cam/UQexCam.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/win/Messages.h"
#include "sim/tuner/WorldFile.h"
#include "testing/ScopedEnv.h"

namespace hardware::test {
namespace {

bool UntilWorldCam(const std::function<bool()>& cond) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  win::RunModalLoop([&] { return cond() || std::chrono::steady_clock::now() > limit; });
  return cond();
}

TEST(WorldCamThreads, TheDemoWorldsCamCardOpensItsCamAndShowsItsMenus) {
  testing_support::ScopedEnv programDir("ORVANTA_PROGRAM_DIR",
                                        std::filesystem::path(KAVLET_PATH).parent_path().string() + "/");
  dshow::RegisterClasses();
  sim::World demo;
  std::string error;
  ASSERT_TRUE(sim::ReadWorldFile(DEMO_WORLD_INI, demo, &error)) << error;
  ASSERT_EQ(demo.Tuners().size(), 4u);
  sim::TunerSpec card = demo.Tuners()[3];
  ASSERT_EQ(card.cam.name, "Orvanta CAM");
  // Only this card carries a CAM.
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(demo.Tuners()[i].cam.name.empty()) << i;

  TBDAVendor vendor = bvUnknown;
  uint8_t option = 0;
  DetectVendor(card.name, card.devicePath, vendor, option);
  ASSERT_EQ(vendor, bvQexmedia);

  // The card on a one-satellite world of its own, its tuning as the test's.
  auto w = SatWorld();
  card.odu = sim::OduSpec::Direct(192);
  w->Tuner(card);
  {
    sim::TSimInstallation install(w);
    TBDADevice device(SimEntry(install, 0, vendor));
    device.SetOption(core::HasCI, true);
    device.SetParserFactory(nullptr);
    ASSERT_TRUE(device.Open());
    auto* module = dynamic_cast<TBDACIQexModule*>(device.CIModule.get());
    ASSERT_NE(module, nullptr);
    int events = 0;
    module->OnMMI = [&](TDVBCIModule&) { ++events; };
    ASSERT_TRUE(device.SetTuner(Sat11836()));

    std::string name;
    EXPECT_TRUE(UntilWorldCam([&] {
      module->GetCAMName(name);
      return !name.empty();
    }));
    EXPECT_EQ(name, " Orvanta CAM");

    // The first menu, its second entry chosen, the next menu.
    module->EnterMenu();
    ASSERT_TRUE(UntilWorldCam([&] { return events == 1; }));
    TMMIObject shown;
    int32_t kind = 0;
    ASSERT_EQ(module->GetMMIObject(shown, kind), com::S_OK);
    EXPECT_EQ(kind, mkMenu);
    EXPECT_EQ(FieldText(shown.Title), "Orvanta CAM");
    EXPECT_EQ(FieldText(shown.SubTitle), "Main menu");
    ASSERT_EQ(shown.ItemCount, 3);
    EXPECT_EQ(shown.Item(0), "Subscription");
    shown.Answer = 1;
    EXPECT_EQ(module->SendMMIAnswer(shown, kind, false), com::S_OK);
    ASSERT_TRUE(UntilWorldCam([&] { return events == 2; }));
    ASSERT_EQ(module->GetMMIObject(shown, kind), com::S_OK);
    EXPECT_EQ(FieldText(shown.Title), "Subscription");
    ASSERT_EQ(shown.ItemCount, 2);
    EXPECT_EQ(shown.Item(0), "Package: Orvanta Premium");
    module->OnMMI = nullptr;
    device.Close();
  }
  FreeQexCam();
  win::ProcessMessages();
}

}  // namespace
}  // namespace hardware::test
