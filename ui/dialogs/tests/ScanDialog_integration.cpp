// The scan dialog over the demo world installed as BDA tuners: the transponder
// lists the program ships, scanned from the form, fill channels.dat with every
// demo service; a cable raster that locks at each listed symbol rate adds its
// services once.
#include <gtest/gtest.h>

#include <filesystem>

#include "hardware/bda/UBDADevice.h"
#include "testing/FastDemoWorld.h"
#include "ui/dialogs/tests/ScanDialogFixture.h"
#include "platform/dshow/Classes.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/tuner/Installation.h"

namespace hardware::test {
namespace {
using testing_support::FastDemoWorld;

class ScanDialogDemo : public ScanDialogFixture {
protected:
  ScanDialogDemo() {
    // The program folder holds the shipped lists; the dialog copies them.
    std::filesystem::copy(TRANSPONDER_LISTS, dir_.file("prog") + "/Transponders");
    RegisterBDADevice(devices);
    devices.InitDevice();
  }
  ~ScanDialogDemo() override {
    form.reset();
    devices.CloseAll();
  }
  size_t DemoServices(broadcast::Delivery d) const {
    size_t n = 0;
    for (const auto& mux : broadcast::DemoLineup())
      if (mux.delivery == d) n += mux.services.size();
    return n;
  }

  sim::TSimInstallation install{FastDemoWorld()};
  TDVBDevice devices{&log_};
};

TEST_F(ScanDialogDemo, EveryShippedListFillsChannelsDat) {
  Open(devices);
  const struct {
    core::TTunerType type;
    std::vector<std::string> lists;
  } kinds[] = {{core::ttSatellite, {"Orvanta Sat 13.0E", "Orvanta Sat 19.2E"}},
               {core::ttCable, {"Orvanta Cable"}},
               {core::ttTerrestrial, {"Orvanta Terrestrial (EUR)"}},
               {core::ttATSC, {"Orvanta ATSC"}}};
  for (const auto& kind : kinds) {
    ChooseType(kind.type);
    ASSERT_EQ(form->cbTransponderList->Items().Count(), int(kind.lists.size()) + 1) << int(kind.type);
    for (size_t i = 0; i < kind.lists.size(); ++i) {
      SCOPED_TRACE(kind.lists[i]);
      ChooseType(kind.type, int(i) + 1);
      EXPECT_EQ(form->cbTransponderList->Text, kind.lists[i]);
      form->btnScanRange->Click();
      EXPECT_TRUE(dialogs->Requests.empty());
      EXPECT_GT(form->ProgramsFound, 0);
      EXPECT_EQ(form->pnlPAT->Color, gdi::RGB(0, 128, 0));
    }
  }
  EXPECT_EQ(form->edStartNr->Text, "2");  // ATSC numbers count from 2
  size_t all = 0;
  for (auto d : {broadcast::Delivery::Satellite, broadcast::Delivery::Cable, broadcast::Delivery::Terrestrial,
                 broadcast::Delivery::Atsc})
    all += DemoServices(d);
  core::TChannelList saved;
  ASSERT_TRUE(saved.Load(core::GetConfigFolder() + "channels.dat"));
  EXPECT_EQ(size_t(saved.Count()), all);
}

TEST_F(ScanDialogDemo, ACableRasterScansAFrequencyOnceWhateverRatesLock) {
  Open(devices);
  ChooseType(core::ttCable);
  form->edSymbolList->SetText("6900,6900,6900");
  SetStart(41);  // 346000 kHz
  ASSERT_EQ(form->edStart->Text, "346000");
  form->btnScanSingle->Click();
  EXPECT_TRUE(dialogs->Requests.empty());
  EXPECT_EQ(size_t(form->ProgramsFound), DemoServices(broadcast::Delivery::Cable));
  EXPECT_EQ(size_t(core::GlobalChannelList().Count()), DemoServices(broadcast::Delivery::Cable));
  EXPECT_TRUE(ChannelsSaved());
}

}  // namespace
}  // namespace hardware::test
