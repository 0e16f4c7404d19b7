// The program's CAM path end to end: a simulated BDA tuner of the firm's CI
// cards opens with its CAM module, which loads the built CAM library by file
// name from the program folder; the library's task threads drive the
// simulated CAM behind the tuner's CI-access property. The CAM is found, its
// name reaches the module, the channel's PMT reaches it as a CA PMT, and a
// menu, a choice, an enquiry and a cancel travel both ways; closing the tuner
// joins every thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/cam/UBDACIQexModule.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/win/Messages.h"
#include "sim/cam/SimCam.h"
#include "sim/cam/SimModule.h"
#include "sim/tuner/QexCiPersonality.h"
#include "testing/PmtSections.h"
#include "testing/ScopedEnv.h"
#include "testing/ThreadCount.h"

namespace hardware::test {
namespace {

using Bytes = std::vector<uint8_t>;

size_t Threads() { return testing_support::ThreadCount(); }

// Runs the user-interface thread's loop (the module's poll timer) until cond
// holds. The library's start-up takes seconds on its own clock, so the bound
// is generous; it only ends a hung test.
bool Until(const std::function<bool()>& cond) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  win::RunModalLoop([&] { return cond() || std::chrono::steady_clock::now() > limit; });
  return cond();
}

TEST(QexKavletThreads, TheProgramsCamPathReachesTheSimulatedCamThroughTheLibrary) {
  // The program folder holds the library.
  testing_support::ScopedEnv programDir("ORVANTA_PROGRAM_DIR",
                                        std::filesystem::path(KAVLET_PATH).parent_path().string() + "/");
  dshow::RegisterClasses();
  sim::TSimCam cam;
  sim::TSimModule camModule;
  camModule.Configure([](sim::TSimModuleConfig& c) {
    c.caSystemIds = {0x0100};
    c.mmiScript = {sim::TMmiObject::Menu("Main", "", "Exit", {"Info", "PIN"}), sim::TMmiObject::Enquiry("PIN", 4, true)};
  });
  cam.AttachModule(&camModule);
  sim::RegisterQexCiPersonality("qex-ci-e2e", cam);

  // One scrambled service: program 0x102, PMT on 0x50 with CA for 0x0100 (the CAM's) and 0x0500.
  using namespace pmt_test;
  const Bytes pmt = Pmt(0x0102, 1, 0x100, Join({Ca(0x0100, 0x200), Ca(0x0500, 0x201)}),
                        {{0x02, 0x100, {}}, {0x04, 0x101, Lang("deu")}});
  testing_support::TsWriter writer;
  auto packets = writer.Sections(0, {Pat(0x425, 0, {{0x0102, 0x50}})});
  for (const auto& p : writer.Sections(0x50, {pmt})) packets.push_back(p);
  auto w = std::make_shared<sim::World>();
  w->Sat(192).Tp({11836, 'H', 27500}).TsData(testing_support::Concat(packets)).Pace(sim::Pacing::Fast).LockDelay(0);
  sim::TunerSpec spec = SatTuner();
  spec.name = "Qex 4410 CI Tuner";
  spec.bda.personality = "qex-ci-e2e";
  w->Tuner(spec);
  auto install = std::make_unique<sim::TSimInstallation>(w);

  std::thread([] {}).join();  // a sanitizer's helper thread starts with the first thread
  const size_t threadsBefore = Threads();
  {
    TBDADevice device(SimEntry(*install, 0, bvQexmedia));
    device.SetOption(core::HasCI, true);
    device.SetParserFactory(nullptr);
    ASSERT_TRUE(device.Open());
    auto* module = dynamic_cast<TBDACIQexModule*>(device.CIModule.get());
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module->Handle(), nullptr);
    int events = 0;
    module->OnMMI = [&](TDVBCIModule&) { ++events; };
    EXPECT_TRUE(module->CAMPresent());

    core::TTuningRec t = Sat11836();
    t.SID = 0x0102;
    t.PMTPID = 0x50;
    t.Encrypted = 1;
    ASSERT_TRUE(device.SetTuner(t));

    // The CAM introduces itself; its name comes through the poll.
    std::string name;
    EXPECT_TRUE(Until([&] {
      module->GetCAMName(name);
      return !name.empty();
    }));
    EXPECT_EQ(name, " Sim CAM");

    // The PMT as the CAM gets it: only its own CA system, list management "only".
    ASSERT_TRUE(Until([&] { return !camModule.CaPmts().empty(); }));
    const Bytes ca100 = {0x09, 0x04, 0x01, 0x00, 0xE2, 0x00};
    EXPECT_EQ(Join({{0x9F, 0x80, 0x32, 0x2B, 0x03, 0x01, 0x02, 0xC3, 0xF0, 0x07, 0x01}, ca100,
                    {0x02, 0xE1, 0x00, 0xF0, 0x07, 0x01}, ca100, {0x04, 0xE1, 0x01, 0xF0, 0x0D, 0x01}, ca100,
                    Lang("deu")}),
              camModule.CaPmts().front());

    // The menu, the choice of its second item, the enquiry it leads to, and a cancel.
    module->EnterMenu();
    ASSERT_TRUE(Until([&] { return events == 1; }));
    TMMIObject shown;
    int32_t kind = 0;
    ASSERT_EQ(module->GetMMIObject(shown, kind), com::S_OK);
    EXPECT_EQ(kind, mkMenu);
    EXPECT_EQ(FieldText(shown.Title), "Main");
    EXPECT_EQ(FieldText(shown.BottomLine), "Exit");
    ASSERT_EQ(shown.ItemCount, 2);
    EXPECT_EQ(shown.Item(1), "PIN");
    shown.Answer = 2;
    EXPECT_EQ(module->SendMMIAnswer(shown, kind, false), com::S_OK);

    ASSERT_TRUE(Until([&] { return events == 2; }));
    ASSERT_EQ(module->GetMMIObject(shown, kind), com::S_OK);
    EXPECT_EQ(kind, mkEnquiry);
    EXPECT_EQ(FieldText(shown.EnquiryText), "PIN");
    EXPECT_EQ(shown.Blind, -1);
    EXPECT_EQ(shown.AnswerLength, 4);
    SetFieldText(shown.AnswerText, "12");  // typed, then cancelled
    shown.Answer = 0;
    EXPECT_EQ(module->SendMMIAnswer(shown, kind, true), com::S_OK);
    // After the library's display control reply: menu_answ with choice 2, answ with answ_id 0 (cancel) and no text.
    ASSERT_TRUE(Until([&] { return camModule.MmiAnswers().size() == 3; }));
    EXPECT_EQ(camModule.MmiAnswers(), (std::vector<Bytes>{{0x9F, 0x88, 0x02, 0x02, 0x01, 0x01},
                                                          {0x9F, 0x88, 0x0B, 0x01, 0x02},
                                                          {0x9F, 0x88, 0x08, 0x01, 0x00}}));
    EXPECT_EQ(camModule.EnterMenus(), 1);
    EXPECT_EQ(camModule.Errors().apdu, 0);

    device.Close();  // the module ends the library's tasks
    EXPECT_EQ(device.CIModule, nullptr);
  }
  FreeQexCam();
  EXPECT_EQ(threadsBefore, Threads());
  cam.AttachModule(nullptr);
}

}  // namespace
}  // namespace hardware::test
