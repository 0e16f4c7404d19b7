// The CAM dialog on the program's whole CAM path: a simulated BDA tuner of
// the firm's CI cards opens its CAM module, which loads the built CAM library
// from the program folder; the library drives the simulated CAM. The CAM's
// menu reaches the dialog, a line is chosen, the next menu is shown, and
// Cancel closes the CAM's menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIQexModule.h"
#include "hardware/cam/UQexCam.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/forms/Timer.h"
#include "sim/cam/SimCam.h"
#include "sim/cam/SimModule.h"
#include "sim/tuner/QexCiPersonality.h"
#include "testing/ScopedEnv.h"
#include "ui/dialogs/UCIMenu.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> CamLines(const ui::TfrmCIMenu& form) {
  std::vector<std::string> out;
  for (int i = 0; i < form.lbMain->Items().Count(); ++i) out.push_back(form.lbMain->Items()[i]);
  return out;
}

TEST(CIMenuKavlet, TheCamsMenusReachTheDialogAndItsChoicesTheCam) {
  testing_support::ScopedEnv programDir("ORVANTA_PROGRAM_DIR",
                                        std::filesystem::path(KAVLET_PATH).parent_path().string() + "/");
  dshow::RegisterClasses();
  vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
  sim::TSimCam cam;
  sim::TSimModule camModule;
  camModule.Configure([](sim::TSimModuleConfig& c) {
    c.caSystemIds = {0x0100};
    c.mmiScript = {sim::TMmiObject::Menu("Main", "", "Exit", {"Info", "", "PIN"}),
                   sim::TMmiObject::Menu("PIN", "Youth protection", "", {"Change PIN"})};
  });
  cam.AttachModule(&camModule);
  sim::RegisterQexCiPersonality("qex-ci-dialog", cam);
  auto w = hardware::test::SatWorld();
  sim::TunerSpec spec = hardware::test::SatTuner();
  spec.name = "Qex 4410 CI Tuner";
  spec.bda.personality = "qex-ci-dialog";
  w->Tuner(spec);
  auto install = std::make_unique<sim::TSimInstallation>(w);
  {
    hardware::TBDADevice device(hardware::test::SimEntry(*install, 0, hardware::bvQexmedia));
    device.SetOption(core::HasCI, true);
    device.SetParserFactory(nullptr);
    ASSERT_TRUE(device.Open());
    auto* module = dynamic_cast<hardware::TBDACIQexModule*>(device.CIModule.get());
    ASSERT_NE(module, nullptr);

    ASSERT_TRUE(device.SetTuner(hardware::test::Sat11836()));
    // The library finds the CAM first (seconds on its own clock).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string name;
    win::RunModalLoop([&] {
      module->GetCAMName(name);
      return !name.empty() || std::chrono::steady_clock::now() > limit;
    });
    ASSERT_EQ(name, " Sim CAM");

    ui::TfrmCIMenu form(nullptr);
    form.Host.CIModule = [&]() -> hardware::TDVBCIModule* { return module; };
    module->OnMMI = [&](hardware::TDVBCIModule& m) { form.CamEvent(m); };

    // Steps as the CAM's objects arrive; the bound only ends a hung test.
    int step = 0;
    std::vector<std::vector<std::string>> seen;
    vcl::TTimer timer(nullptr);
    timer.SetInterval(20);
    timer.OnTimer = [&] {
      if (std::chrono::steady_clock::now() > limit) form.ModalResult = vcl::mrAbort;
      if (step == 0 && !CamLines(form).empty()) {
        seen.push_back(CamLines(form));
        form.lbMain->SetItemIndex(1);
        form.lbMainClick();
        form.btnSend->Click();
        step = 1;
      } else if (step == 1 && form.lblHeader->Caption == "PIN") {
        seen.push_back(CamLines(form));
        EXPECT_EQ(form.lblSubheader->Caption, "Youth protection");
        form.Button1->Click();
        step = 2;
      }
    };
    timer.SetEnabled(true);
    EXPECT_EQ(form.ShowModal(), vcl::mrCancel);
    timer.SetEnabled(false);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"[1] Info", "[3] PIN"}, {"[1] Change PIN"}}));
    EXPECT_EQ(form.gbCam->Caption, " Sim CAM");
    EXPECT_EQ(camModule.EnterMenus(), 1);
    // The choice went as the third entry, the number the line showed.
    const auto answers = camModule.MmiAnswers();
    EXPECT_NE(std::find(answers.begin(), answers.end(), Bytes{0x9F, 0x88, 0x0B, 0x01, 0x03}), answers.end());
    EXPECT_TRUE(CamLines(form).empty());
    EXPECT_EQ(camModule.Errors().apdu, 0);
    module->OnMMI = nullptr;
    device.Close();
  }
  hardware::FreeQexCam();
  cam.AttachModule(nullptr);
  win::ProcessMessages();
  vcl::SetBackend(nullptr);
}

}  // namespace
