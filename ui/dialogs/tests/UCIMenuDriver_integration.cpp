// The CAM dialog over a CI module of the landed driver families: a simulated
// tuner whose driver speaks the Twinhan CI tunnel, with a scripted CAM slot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UDriverCIModules.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/win/Messages.h"
#include "sim/tuner/VendorCiPersonalities.h"
#include "sim/tuner/tests/SimGraph.h"
#include "ui/dialogs/UCIMenu.h"

namespace {

class CIMenuOnDriver : public ::testing::Test {
protected:
  CIMenuOnDriver() {
    // A name of its own each time: a tuner keeps the slot its name was given first.
    static int serial = 0;
    const std::string personality = "ci-menu-dialog-" + std::to_string(++serial);
    sim::RegisterCiPersonality(personality, sim::VendorCi::Twinhan, slot);
    dshow::RegisterClasses();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    auto w = hardware::test::SatWorld();
    w->Bda({.name = "Sim CI Tuner", .bda = {.personality = personality, .components = {{.name = "Sim CI"}}}});
    install = std::make_unique<sim::TSimInstallation>(w);
    device = std::make_unique<hardware::TBDADevice>(hardware::test::SimEntry(*install, 0, hardware::bvTwinhan));
    device->TunerFilter = sim_test::Bind(sim_test::Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).at(0).moniker.Get());
    device->FilterChain = {device->TunerFilter,
                           sim_test::Bind(sim_test::Enumerate(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT).at(0).moniker.Get())};
    // The factory's pointer has another type, so ownership moves by release and reset. The module
    // is built on *device and must go before it.
    module.reset(static_cast<hardware::TDVBCIModule*>(
        hardware::MakeDriverCIModule(*device, "TBDACITwinhanModule").release()));
    form = std::make_unique<ui::TfrmCIMenu>(nullptr);
    // Form and module are tied both ways: the form asks Host for the module when it needs it, and
    // the module passes its MMI events to the form. Both lambdas read the fixture's members when
    // called, so the pointers must be set by then.
    form->Host.CIModule = [this]() -> hardware::TDVBCIModule* { return module.get(); };
    module->OnMMI = [this](hardware::TDVBCIModule& m) { form->CamEvent(m); };
    core::TTuningRec t;
    t.TunerType = core::ttSatellite;
    t.Frequency = 11836;
    t.Symbolrate = 27500;
    t.StreamID = 0x425;
    t.SID = 1;
    t.PMTPID = 0x100;
    t.Encrypted = 1;
    // The module gets an encrypted satellite channel and one tick to act on it, so each test
    // starts with the channel already set.
    module->SetChannel(t);
    Tick();
  }
  // Reverse order of building: the form can reach the module, and the module uses the device.
  // Messages still queued are drained while the back-end is there.
  ~CIMenuOnDriver() override {
    form.reset();
    module.reset();
    device.reset();
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
  }
  // Moves the virtual clock by 500 and then pumps messages, so that work due by then runs without
  // real waiting. Changes in the slot show in the form only after a tick.
  void Tick() {
    clock.Advance(500);
    win::ProcessMessages();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < form->lbMain->Items().Count(); ++i) out.push_back(form->lbMain->Items()[i]);
    return out;
  }
  std::vector<int32_t> Answers() {
    std::vector<int32_t> out;
    for (const auto& a : slot->Recorded().answers) out.push_back(a.answer);
    return out;
  }

  rtl::VirtualClock clock;
  rtl::ScopedClock scoped{clock};
  std::shared_ptr<sim::SimCiSlot> slot = std::make_shared<sim::SimCiSlot>();
  std::unique_ptr<sim::TSimInstallation> install;
  std::unique_ptr<hardware::TBDADevice> device;
  std::unique_ptr<hardware::TDVBCIModule> module;
  std::unique_ptr<ui::TfrmCIMenu> form;
};

TEST_F(CIMenuOnDriver, AMenuWithAnEmptyItemIsAnsweredByTheShownNumbers) {
  // The empty second item gets no line, but the others keep their numbers in the CAM's menu. Line
  // index 1 is therefore [3] Three, and choosing it must put 3 in the edit, not 2.
  slot->QueueMmi({.kind = 1, .title = "Main", .subTitle = "Sub", .bottomLine = "Bottom", .items = {"One", "", "Three"}});
  form->Show();  // asks the CAM for its menu
  Tick();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[1] One", "[3] Three"}));
  EXPECT_EQ(form->lblHeader->Caption, "Main");
  form->lbMain->SetItemIndex(1);
  form->lbMainClick();
  EXPECT_EQ(form->btnEdit->Text, "3");
  form->btnSend->Click();
  // The menu has no item 9, so this answer reaches the CAM as 0 instead of the typed number.
  form->btnEdit->SetText("9");
  form->btnSend->Click();
  Tick();
  EXPECT_EQ(Answers(), (std::vector<int32_t>{3, 0}));
  // Showing the form entered the CAM's menu once; neither answer enters it again.
  EXPECT_EQ(slot->Recorded().menuEntries, 1);
}

TEST_F(CIMenuOnDriver, PullingTheCamClosesTheDialog) {
  slot->QueueMmi({.kind = 1, .title = "Main", .items = {"One"}});
  form->Show();
  Tick();
  ASSERT_EQ(Lines(), std::vector<std::string>{"[1] One"});
  // The dialog is told nothing directly: the removal is noticed during the next tick, which hides
  // the form and empties its lines.
  slot->SetPresent(false);
  Tick();
  EXPECT_FALSE(form->Visible);
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
