// The scan dialog driven headless over a registry of recording tuners that
// deliver nothing: the trials each kind of scan makes, the input checks, the
// tuner requests through the notifier, Stop, and the form's picture.
#include <gtest/gtest.h>

#include <tuple>

#include "hardware/tests/FakeDevice.h"
#include "ui/dialogs/tests/ScanDialogFixture.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/forms/Timer.h"
#include "testing/Snapshot.h"

namespace hardware::test {
namespace {

using Tune = std::tuple<uint32_t, uint32_t, uint8_t>;  // frequency, symbol rate, polarity

// Logs each tuning request before the fake device handles it, so a request counts whatever its
// result. The log is held by reference and must outlive the tuner.
class TRecordingTuner : public TFakeDevice {
public:
  TRecordingTuner(const TDeviceEntry& e, std::vector<core::TTuningRec>& log) : TFakeDevice(e), log_(log) {}
  bool TuneDevice(const core::TTuningRec& t, bool needsDiSEqC) override {
    log_.push_back(t);
    return TFakeDevice::TuneDevice(t, needsDiSEqC);
  }

private:
  std::vector<core::TTuningRec>& log_;
};

class ScanDialog : public ScanDialogFixture {
protected:
  ScanDialog() {
    // The enumerator reads entries each time it runs, so tuners added after the registration are
    // found by the next GetAllDevices.
    devices.RegisterVendor([this] { for (const auto& e : entries) devices.AddDevice(e); }, classId,
                           [this](const TDeviceEntry& e) { return std::make_unique<TRecordingTuner>(e, tuned); });
  }
  // The form works on devices but lives in the base class, whose members are destroyed after this
  // class's own. Without the reset here it would outlive the devices it points to.
  ~ScanDialog() override {
    form.reset();
    devices.CloseAll();
  }

  // The count of entries so far makes each tuner's identity unique: the first is tuner0 with
  // DeviceNr 0, the second tuner1 with DeviceNr 1. Call it before the scan that needs the tuner.
  void AddTuner(core::TTunerType type) {
    TDeviceEntry e;
    e.ClassID = classId;
    e.DeviceID = "tuner" + std::to_string(entries.size());
    e.Name = "Tuner " + e.DeviceID;
    e.InstID = "inst:" + e.DeviceID;
    e.DeviceNr = int32_t(entries.size());
    e.TunerType = type;
    e.Status = 1;
    entries.push_back(e);
    devices.GetAllDevices();
  }
  TfrmScan& Open() {
    // Nothing is ever received from these tuners, so each wait runs to its timeout; short ones
    // keep the runs brief.
    ScanDialogFixture::Open(devices).Timeouts = {20, 20, 20};
    return *form;
  }
  std::vector<Tune> Tunes() const {
    std::vector<Tune> out;
    for (const auto& t : tuned) out.emplace_back(t.Frequency, t.Symbolrate, t.Polarity);
    return out;
  }

  // Declared before useClock and the devices, so the clock exists before anything is set to use it
  // and goes after them.
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock useClock{clock};
  const com::CLSID classId{0x5CA4D1A0, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
  TDVBDevice devices{&log_};
  std::vector<TDeviceEntry> entries;
  std::vector<core::TTuningRec> tuned;
};

TEST_F(ScanDialog, EachKindOfScanTriesItsSettingsInOrder) {
  const struct {
    const char* name;
    core::TTunerType type;
    bool list;
    const char* symbols;
    int position;          // raster or list position; -1: satellite start frequency 11836
    std::vector<Tune> want;
  } cases[] = {
      {"cable raster", core::ttCable, false, "6900,6875", 41,
       {{346000, 6900, 0}, {346000, 6900, 1}, {346000, 6900, 2}, {346000, 6900, 3}, {346000, 6900, 4}, {346000, 6900, 5},
        {346000, 6875, 0}, {346000, 6875, 1}, {346000, 6875, 2}, {346000, 6875, 3}, {346000, 6875, 4}, {346000, 6875, 5}}},
      {"satellite raster", core::ttSatellite, false, "22000,27500", -1,
       {{11836, 22000, 0}, {11836, 22000, 1}, {11836, 27500, 0}, {11836, 27500, 1}}},
      {"terrestrial UHF", core::ttTerrestrial, false, "", 11, {{474000, 0, 2}}},
      {"terrestrial VHF", core::ttTerrestrial, false, "", 3, {{177500, 0, 1}}},
      {"ATSC", core::ttATSC, false, "", 3, {{79000, 0, 0}}},
      {"cable list", core::ttCable, true, "", 0, {{394000, 6900, 3}}},
  };
  // One tuner for each type in the table, so that no case stops at the missing hardware message.
  for (core::TTunerType t : {core::ttCable, core::ttSatellite, core::ttTerrestrial, core::ttATSC}) AddTuner(t);
  // The first entry holds frequency 394000, then 3, then symbol rate 6900, which becomes the
  // expected tuple {394000, 6900, 3}. The single scan takes that entry alone and leaves 402000
  // out.
  WriteList("cable.ini", "[SATTYPE]\n1=4000\n2=Town cable\n[DVB]\n0=2\n1=394000,3,6900\n2=402000,5,6900\n");
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both logs are shared by all cases, so they are emptied before each one; otherwise
    // ChannelsSaved could answer for an earlier run.
    tuned.clear();
    channels->calls.clear();
    ChooseType(c.type, c.list ? 1 : 0);
    if (*c.symbols) form->edSymbolList->SetText(c.symbols);
    if (c.position >= 0) {
      form->udEnd->SetPosition(0);  // below the start: the single scan takes the start alone
      SetStart(c.position);
    } else {
      form->edStart->SetText("11836");
    }
    form->btnScanSingle->Click();
    EXPECT_EQ(Tunes(), c.want);
    for (const auto& t : tuned) {
      // A raster trial carries FEC 6, while the list entry is tuned with 0.
      EXPECT_EQ(t.FEC, c.list ? 0 : 6);
      if (c.type == core::ttSatellite) {
        EXPECT_EQ(t.LNB, 10600);
        EXPECT_EQ(t.LNBSelection, 1);
        EXPECT_EQ(t.DiseqC, 3);
      }
    }
    EXPECT_TRUE(dialogs->Requests.empty());
    EXPECT_FALSE(form->Scanning);
    EXPECT_TRUE(form->btnScanRange->Visible);
    EXPECT_FALSE(form->btnStop->Visible);
    EXPECT_EQ(form->Progress(), 100);
    EXPECT_TRUE(ChannelsSaved());
  }
  // The caption is left by the last case, the cable list, so this check depends on the order of
  // the table.
  EXPECT_EQ(form->lblSat->Caption, "Cable Transponder 394.000 Mhz, 6900, Q64");
}

TEST_F(ScanDialog, MissingInputAndMissingTunersAreToldThroughTheDialogs) {
  const struct {
    const char* name;
    core::TTunerType type;
    const char* field;
    // Neither 0 nor x counts as a symbol rate, so a text that is not empty can still be missing
    // input.
    const char* value;
    const char* message;
  } cases[] = {
      {"no symbol rates", core::ttCable, "edSymbolList", "0,x", "Insufficient input!"},
      {"no step", core::ttSatellite, "edStepsize", "0", "Insufficient input!"},
      {"no LOF1", core::ttSatellite, "edLOF1", "x", "Insufficient input!"},
      {"no LOF2", core::ttSatellite, "edLOF2", "", "Insufficient input!"},
      {"no tuner of the type", core::ttTerrestrial, "", "", "No Hardware found!"},
  };
  // There is deliberately no terrestrial tuner: the last case needs valid input and no hardware.
  AddTuner(core::ttCable);
  AddTuner(core::ttSatellite);
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->Requests.clear();
    channels->calls.clear();
    ChooseType(c.type);
    if (*c.field) static_cast<vcl::TEdit*>(form->FindComponent(c.field))->SetText(c.value);
    // The handler is called directly, so it runs even in the last case, where the button ends up
    // disabled for want of a tuner.
    form->btnScanClick(form->btnScanRange);
    ASSERT_EQ(dialogs->Requests.size(), 1u);
    EXPECT_EQ(dialogs->Requests[0].Text, c.message);
    EXPECT_EQ(dialogs->Requests[0].Caption, "Scan channels");
    // The mask 0xF0 keeps only the icon bits, so the check does not depend on which buttons the
    // box has.
    EXPECT_EQ(dialogs->Requests[0].Flags & 0xF0, vcl::MB_ICONERROR);
    EXPECT_TRUE(tuned.empty());
    EXPECT_FALSE(ChannelsSaved());
  }
  EXPECT_FALSE(form->btnScanRange->Enabled);  // no terrestrial tuner
}

TEST_F(ScanDialog, ABusyTunerIsAskedForThroughTheNotifier) {
  AddTuner(core::ttATSC);
  core::TTuningRec view;
  view.TunerType = core::ttATSC;
  view.Frequency = 57000;
  // Viewing takes the only ATSC tuner, so the scan cannot have it until the viewer lets go.
  // Getting the hardware tunes nothing, which is why the log is still empty after the refused
  // scan.
  TDVBHardware* viewer = devices.GetHardware(view, huView);
  ASSERT_NE(viewer, nullptr);
  auto holder = std::make_shared<TNotifyRecorder>();
  uNotify::GetNotifier().Register(holder, uNotify::MaskOf({uNotify::NotifyKindDevice}));
  Open();
  ChooseType(core::ttATSC);

  holder->refuse = true;
  form->btnScanSingle->Click();
  EXPECT_EQ(holder->calls, (std::vector<std::pair<int32_t, int32_t>>{{uNotify::NotifyQueryTunerType, core::ttATSC}}));
  EXPECT_TRUE(dialogs->Requests.empty());  // a refusal ends the scan without a word
  EXPECT_TRUE(tuned.empty());

  holder->calls.clear();
  holder->refuse = false;
  // The tuner is given back while the release notification is still being delivered, so the same
  // click goes on to scan with it.
  holder->onRelease = [&] { devices.ReleaseHardware(viewer, huView); };
  form->btnScanSingle->Click();
  EXPECT_EQ(holder->calls, (std::vector<std::pair<int32_t, int32_t>>{{uNotify::NotifyQueryTunerType, core::ttATSC},
                                                                     {uNotify::NotifyReleaseTunerType, core::ttATSC}}));
  EXPECT_EQ(Tunes(), (std::vector<Tune>{{57000, 0, 0}}));
  // The recorder's onRelease refers to locals of this test, so it leaves the notifier before they
  // go.
  uNotify::GetNotifier().Unregister(holder.get());
}

TEST_F(ScanDialog, StopDuringAWaitEndsTheRunAfterThatTransponderAndStillSaves) {
  AddTuner(core::ttTerrestrial);
  Open();
  ChooseType(core::ttTerrestrial);
  auto* timer = form->Create<vcl::TTimer>();
  timer->SetInterval(5);
  // Fires while the scan waits for its first transponder, when the form must report that it is
  // scanning and refuse to close. It switches itself off first so that these checks run once.
  timer->OnTimer = [&] {
    timer->SetEnabled(false);
    EXPECT_TRUE(form->Scanning);
    EXPECT_FALSE(form->btnExit->Enabled);
    bool canClose = true;
    form->OnCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    form->btnStop->Click();
  };
  form->btnScanRange->Click();
  // The range would go on after 50000, but Stop lets only the transponder in progress finish.
  // Progress ends at 0 here, whereas a completed run leaves it at 100.
  EXPECT_EQ(Tunes(), (std::vector<Tune>{{50000, 0, 1}}));
  EXPECT_TRUE(ChannelsSaved());
  EXPECT_FALSE(form->Scanning);
  EXPECT_TRUE(form->btnExit->Enabled);
  EXPECT_EQ(form->Progress(), 0);
}

TEST_F(ScanDialog, PositionsFrequenciesAndChannelNumbersFollowEachOther) {
  AddTuner(core::ttTerrestrial);
  // The file is out of order on purpose. The form sorts it, so positions 0, 1 and 2 are 474000,
  // 506000 and 514000. Channel numbers follow in steps of 8000 kHz from 21: 514000 lies five steps
  // higher and gets 26.
  WriteList("t.ini", "[SATTYPE]\n1=5000\n2=Air (EUR)\n[DVB]\n0=3\n1=506000,8\n2=474000,8\n3=514000,8\n");
  Open();
  ChooseType(core::ttTerrestrial, 1);
  EXPECT_EQ(form->edStart->Text, "474000");
  EXPECT_EQ(form->edStartNr->Text, "21");
  EXPECT_EQ(form->edEnd->Text, "514000");
  EXPECT_EQ(form->edEndNr->Text, "26");
  EXPECT_EQ(form->lblStart->Caption, "Start (KHz):");
  form->udEnd->SetPosition(0);
  form->udClick(form->udEnd);  // the start moves along
  EXPECT_EQ(form->udStart->Position(), 0);
  // The opposite direction: with both positions at 0, moving the start to 2 pulls the end up to 2,
  // so the range never runs backwards.
  SetStart(2);
  EXPECT_EQ(form->udEnd->Position(), 2);
  // Typing "50" at the end completes to the first listed frequency starting with it.
  form->edStart->SetText("");
  // Completion needs the key press before the text change, as in real typing. A typed 5 becomes
  // 506000 with 06000 selected, so the next key would replace the completed part.
  char32_t key = '5';
  form->edFrequencyKeyPress(form->edStart, key);
  form->edStart->SetText("5");
  EXPECT_EQ(form->edStart->Text, "506000");
  EXPECT_EQ(form->edStart->SelText(), "06000");
  EXPECT_EQ(form->udStart->Position(), 1);
  // A key that is no digit is swallowed by setting it to 0.
  key = 'x';
  form->edFrequencyKeyPress(form->edStart, key);
  EXPECT_EQ(key, 0u);
}

TEST_F(ScanDialog, ALanguageChangeTranslatesAtOnceOnlyWhenShown) {
  Open();
  EXPECT_TRUE(form->Translated);
  form->Hide();
  // A hidden form only drops its Translated flag; the next Show does the translation.
  uNotify::GetNotifier().Notify(uNotify::NotifyKindLanguage, uNotify::NotifyLanguageChanged, 0);
  EXPECT_FALSE(form->Translated);
  form->Show();
  EXPECT_TRUE(form->Translated);
  form.reset();  // unregistered: a later change reaches nobody
  // The result 0 means that no client was reached. The fixture's own recorder does not count,
  // since it listens to channel notifications only.
  EXPECT_EQ(uNotify::GetNotifier().Notify(uNotify::NotifyKindLanguage, uNotify::NotifyLanguageChanged, 0), 0);
}

TEST_F(ScanDialog, ALanguageFileSettingAnEditAtTheFirstShowDoesNotCrash) {
  dir_.write("prog/Language/English.lng", "[frmScan]\nedStart.Text=11000\nedEnd.Text=12000\n");
  Open();  // the texts are set before the transponder list exists
  EXPECT_TRUE(form->Translated);
  form.reset();
}

TEST_F(ScanDialog, PictureMatchesTheReference) {
  AddTuner(core::ttSatellite);
  Open();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/scan_dialog.png"));
}

}  // namespace
}  // namespace hardware::test
