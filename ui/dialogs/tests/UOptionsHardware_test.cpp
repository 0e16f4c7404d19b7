// The options dialog's Hardware and Remote pages over the program's device
// registry with fake back-end devices.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "core/uNotify.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/tests/FakeBackEnd.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/evr/Evr.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/forms/Timer.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "testing/Snapshot.h"
#include "ui/dialogs/UOptions.h"
#include "ui/dialogs/UUnicable.h"
#include "ui/dialogs/tests/OptionsFixture.h"
#include "ui/dialogs/tests/OptionsHardwareScene.h"
#include "ui/input/UInputManager.h"

namespace {

namespace input = vcl::input;
using hardware::TDeviceEntry;

class FakeInputPlugins : public ui::IInputPluginHost {
public:
  std::vector<std::string> PluginNames() const override { return {"IR Receiver", "Remote Pad"}; }
  bool PluginEnabled(const std::string& name) const override {
    // find leaves the map alone, where [] would add an entry; a name not in it counts as disabled.
    auto it = enabled.find(name);
    return it != enabled.end() && it->second;
  }
  void SetPluginEnabled(const std::string& name, bool on) override { enabled[name] = on; }
  void SetCallbacks() override { ++callbacks; }
  std::map<std::string, bool> enabled;
  int callbacks = 0;
};

// Answers the device query; refuses it when told to.
class DeviceHolder : public uNotify::INotifyClient {
public:
  bool refuse = false;
  std::vector<int32_t> codes;
  // Records the code before deciding, so a refused query shows up in codes too. cancel is set on
  // refusal and otherwise left as it came, which keeps another client's refusal in force.
  void Notify(uint8_t kind, int32_t code, int32_t, bool& cancel) override {
    if (kind != uNotify::NotifyKindDevice) return;
    codes.push_back(code);
    if (code == uNotify::NotifyQueryDevice && refuse) cancel = true;
  }
};

class OptionsHardware : public ui::test::OptionsFixture {
protected:
  OptionsHardware() {
    // The order of these calls gives the indices the tests use: 0 satellite, 1 terrestrial, 2
    // cable, 3 ATSC.
    fakes.Add("sat", core::ttSatellite);
    fakes.Add("ter", core::ttTerrestrial);
    fakes.Add("cab", core::ttCable);
    fakes.Add("atsc", core::ttATSC);
    fakes.Register(hardware::DVBDevices());
  }
  ~OptionsHardware() override {
    // The form goes before the device registry, input manager and settings it works on, and the
    // queue is drained while the back end still exists.
    form.reset();
    win::ProcessMessages();
    uNotify::GetNotifier().Unregister(holder.get());
    vcl::SetDialogs(nullptr);
    vcl::SetBackend(nullptr);
    ui::FreeInputManager();
    hardware::FreeDVBDevices();
    core::FreeSettings();
  }
  void Open(ui::IInputPluginHost* plugins = nullptr) {
    form = std::make_unique<ui::TfrmOptions>(&vcl::Application(), plugins);
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    form->Show();  // the first activation fills the lists
    form->pcOptions->SetActivePage(form->TabSheet2);
  }
  void Select(int row) {
    form->lbDevice->SetItemIndex(row);
    // Setting the index from code stands in for the user's choice, so the click handler that loads
    // the device's boxes is called by hand.
    form->lbDeviceClick();
  }
  static TDeviceEntry Entry(int index) {
    TDeviceEntry e{};
    EXPECT_TRUE(hardware::DVBDevices().GetDeviceEntry(index, e));
    return e;
  }
  // The stored entry of a device, as hardware.ini holds it now.
  TDeviceEntry Stored(const std::string& name) {
    // Reads the file afresh on each call, so it shows what was really written, where Entry shows
    // the registry in memory. The device is matched by the name inside the entry, not by the
    // section's name.
    const rtl::TMemIniFile ini(core::GetConfigFile(hardware::kHardwareIniName, false));
    for (const std::string& section : ini.ReadSections()) {
      TDeviceEntry e{};
      if (hardware::ReadDeviceSection(ini, section, e) && e.Name == name) return e;
    }
    ADD_FAILURE() << name << " is not stored";
    return {};
  }
  // Runs action on the modal form that the next click opens, once it shows.
  void WhenModal(std::function<void(vcl::TCustomForm&)> action) {
    // Call it before the click, because the click doesn't return until the modal form has closed.
    // The timer keeps polling until the active form is modal; the options form was opened with
    // Show and so doesn't count. It is switched off before the action, which may pump messages and
    // would otherwise be started twice.
    auto* timer = form->Create<vcl::TTimer>();
    timer->SetInterval(10);
    timer->OnTimer = [timer, action] {
      vcl::TCustomForm* top = vcl::Screen().ActiveForm();
      if (!top || !top->Modal()) return;
      timer->SetEnabled(false);
      action(*top);
    };
  }

  // The virtual clock comes first, so it is in force before the devices and the form are built and
  // stays until they are gone.
  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock useClock{clock};
  hardware::test::TFakeBackEnd fakes{hardware::test::kOtherClassID};
  std::shared_ptr<DeviceHolder> holder = std::make_shared<DeviceHolder>();
  std::unique_ptr<ui::TfrmOptions> form;
};

TEST_F(OptionsHardware, EachTunerTypeShowsItsOwnBoxes) {
  Open();
  ASSERT_EQ(form->lbDevice->Items().Count(), 4);
  EXPECT_EQ(form->lbDevice->ItemIndex(), 0);
  EXPECT_FALSE(form->lblExternalCI->Visible);
  EXPECT_FALSE(form->cbExternalCI->Visible);
  struct Row {
    int device;
    const char* type;
    bool s2, satCR, antenna;
  } const rows[] = {
      {0, "Satellite", true, true, false},
      {1, "Terrestrial", false, false, true},
      {2, "Cable", false, false, false},
      {3, "ATSC", false, false, true},
  };
  for (const Row& r : rows) {
    Select(r.device);
    EXPECT_EQ(form->cbTunerTyp->Text, r.type);
    EXPECT_EQ(form->cbIsS2->Visible, r.s2) << r.type;
    EXPECT_EQ(form->btnUnicable->Visible, r.satCR) << r.type;
    EXPECT_EQ(form->cbAntenna->Visible, r.antenna) << r.type;
  }
  EXPECT_FALSE(form->DeviceListModified);  // showing a device changes nothing

  // A new type takes its boxes with it.
  form->cbTunerTyp->SetItemIndex(1);
  // Row 3 is still selected from the loop, so the ATSC device becomes a satellite one.
  form->cbTunerTyp->OnChange();
  EXPECT_EQ(Entry(3).TunerType, core::ttSatellite);
  EXPECT_TRUE(form->cbIsS2->Visible);
  EXPECT_FALSE(form->cbAntenna->Visible);
  EXPECT_TRUE(form->DeviceListModified);
}

TEST_F(OptionsHardware, AnEditReachesTheRegistryAtOnceAndHardwareIniOnlyAtOK) {
  Open();
  Select(1);
  const std::string before = [&] {
    std::string t;
    rtl::ReadFileBytes(core::GetConfigFile(hardware::kHardwareIniName, false), t);
    return t;
  }();
  // hardware.ini already has content once the dialog has been opened, so a later look at it reads
  // stored devices.
  ASSERT_FALSE(before.empty());
  input::Click(*form->chkHasCi);
  input::Click(*form->cbAntenna);
  form->cbStatus->SetItemIndex(2);
  form->cbStatus->OnChange();
  EXPECT_TRUE(Entry(1).Options.Contains(core::HasCI));
  EXPECT_TRUE(Entry(1).Options.Contains(core::ActiveAntenna));
  EXPECT_EQ(Entry(1).Status, 2);
  EXPECT_FALSE(Entry(0).Options.Contains(core::HasCI));
  EXPECT_TRUE(form->DeviceListModified);

  input::Click(*form->btnCancel);  // the registry keeps the edit, the file is untouched
  EXPECT_TRUE(Entry(1).Options.Contains(core::HasCI));
  EXPECT_FALSE(Stored("Tuner ter").Options.Contains(core::HasCI));

  form->Show();
  // No new edit was made since Cancel: OK writes what the registry had kept, and then clears the
  // modified flag.
  input::Click(*form->btnOK);
  EXPECT_TRUE(Stored("Tuner ter").Options.Contains(core::HasCI));
  EXPECT_EQ(Stored("Tuner ter").Status, 2);
  EXPECT_FALSE(form->DeviceListModified);
}

TEST_F(OptionsHardware, SatCROpensTheUnicableDialogForTheSelectedDevice) {
  Open();
  Select(0);
  WhenModal([](vcl::TCustomForm& top) {
    // The cast to a reference throws if some other form turns out to be the modal one.
    auto& u = dynamic_cast<ui::TfrmUnicable&>(top);
    EXPECT_EQ(u.lblDevice->Caption, "Tuner sat");
    u.cbUseSlot->SetChecked(true);
    u.edSlot->SetText("3");
    u.edFrequency->SetText("1680");
    input::Click(*u.btnOK);
  });
  input::Click(*form->btnUnicable);
  EXPECT_EQ(Entry(0).SlotFrequency, 1680);
  // The dialog counts slots from 1 and the entry from 0, so the typed 3 is stored as 2.
  EXPECT_EQ(Entry(0).Slot, 2);
  EXPECT_TRUE(form->DeviceListModified);

  // Without a selected device the dialog shows an empty entry and its OK is
  // written nowhere.
  form->DeviceListModified = false;
  // With the flag cleared and no row selected, a set flag at the end could come only from this
  // dialog's OK.
  form->lbDevice->SetItemIndex(-1);
  WhenModal([](vcl::TCustomForm& top) {
    auto& u = dynamic_cast<ui::TfrmUnicable&>(top);
    EXPECT_EQ(u.lblDevice->Caption, "");
    EXPECT_FALSE(u.cbUseSlot->Checked);
    EXPECT_EQ(u.edFrequency->Text, "0");
    // Slot 0 of the empty entry, shown counted from 1.
    EXPECT_EQ(u.edSlot->Text, "1");
    EXPECT_FALSE(u.edFrequency->Enabled);
    u.cbUseSlot->SetChecked(true);
    u.edFrequency->SetText("1210");
    input::Click(*u.btnOK);
  });
  input::Click(*form->btnUnicable);
  EXPECT_FALSE(form->DeviceListModified);
  // The 1210 has reached no device, and the satellite tuner keeps the 1680 from the first round.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Entry(i).SlotFrequency, i == 0 ? 1680 : 0);
}

TEST_F(OptionsHardware, AScanRefusedByADeviceHolderLeavesTheListEmpty) {
  uNotify::GetNotifier().Register(holder, uNotify::MaskOf({uNotify::NotifyKindDevice}));
  Open();
  input::Click(*form->chkStopStream);
  holder->refuse = true;
  input::Click(*form->btnScanDevice);
  // The list is emptied even though the holder refused. The codes show that the scan stopped after
  // the query: no release was sent, and the registry still has its four devices.
  EXPECT_EQ(form->lbDevice->Items().Count(), 0);
  EXPECT_FALSE(form->DeviceListModified);
  EXPECT_EQ(holder->codes, std::vector<int32_t>{uNotify::NotifyQueryDevice});
  EXPECT_EQ(hardware::DVBDevices().DeviceCount(), 4);  // nothing let go

  holder->refuse = false;
  holder->codes.clear();
  // Added after the registry was first filled, so it can be found only by a scan that looks at the
  // back end again.
  fakes.Add("new", core::ttCable);
  input::Click(*form->btnScanDevice);
  EXPECT_EQ(holder->codes, (std::vector<int32_t>{uNotify::NotifyQueryDevice, uNotify::NotifyReleaseDevice}));
  ASSERT_EQ(form->lbDevice->Items().Count(), 5);
  EXPECT_EQ(form->lbDevice->Items()[4], "Tuner new");
  EXPECT_EQ(form->lbDevice->ItemIndex(), 0);
  // A scan stores a newly found device at once, without waiting for OK.
  EXPECT_EQ(Stored("Tuner new").TunerType, core::ttCable);
}

TEST_F(OptionsHardware, TheKeyboardStaysCheckedAndAnEditedPluginIsEnabledOnlyMeanwhile) {
  FakeInputPlugins plugins;
  plugins.enabled["Remote Pad"] = true;
  core::GetSettings().WriteBool("Input", "Remote Pad", true);
  Open(&plugins);
  EXPECT_TRUE(form->tsRemote->TabVisible());
  ASSERT_EQ(form->cbRemote->Items().Count(), 3);
  // Row 0 is the keyboard, and the plugins follow in the order of PluginNames: row 1 is IR
  // Receiver, row 2 Remote Pad.
  EXPECT_TRUE(form->cbRemote->Checked(0));
  EXPECT_FALSE(form->cbRemote->Checked(1));
  EXPECT_TRUE(form->cbRemote->Checked(2));

  form->pcOptions->SetActivePage(form->tsRemote);
  form->cbRemote->SetItemIndex(0);
  form->cbRemote->SetFocus();
  input::Type(*form, " ");  // no effect: checked again at once
  EXPECT_TRUE(form->cbRemote->Checked(0));
  form->cbRemote->SetItemIndex(1);
  input::Type(*form, " ");
  EXPECT_TRUE(form->cbRemote->Checked(0));
  // The host is told as soon as the box is ticked, before any OK.
  EXPECT_TRUE(plugins.enabled["IR Receiver"]);
  const int callbacks = plugins.callbacks;
  EXPECT_GE(callbacks, 1);

  // The editor for a disabled plugin: enabled while it runs, disabled after.
  form->cbRemote->SetItemIndex(1);
  input::Type(*form, " ");
  ASSERT_FALSE(plugins.enabled["IR Receiver"]);
  bool enabledMeanwhile = false;
  // Looks at the plugin while its editor is open, then closes the editor by setting its result.
  WhenModal([&](vcl::TCustomForm& top) {
    enabledMeanwhile = plugins.enabled["IR Receiver"];
    top.ModalResult = vcl::mrCancel;
  });
  input::Click(*form->btnSettings);
  EXPECT_TRUE(enabledMeanwhile);
  EXPECT_FALSE(plugins.enabled["IR Receiver"]);
  // Three changes since the count was taken: unticked by the space key, enabled for the editor and
  // disabled again after it. Each one sets the callbacks anew.
  EXPECT_EQ(plugins.callbacks, callbacks + 3);
}

TEST_F(OptionsHardware, WithoutPluginHostTheRemotePageIsHidden) {
  Open();
  EXPECT_FALSE(form->tsRemote->TabVisible());
  // The keyboard's row is there even without a plugin host.
  EXPECT_EQ(form->cbRemote->Items().Count(), 1);
}

TEST_F(OptionsHardware, HardwareAndRemotePagePictures) {
  FakeInputPlugins plugins;
  plugins.enabled["IR Receiver"] = true;
  core::GetSettings().WriteBool("Input", "IR Receiver", true);
  Open(&plugins);
  ui::test::PrepareOptionsPage(*form, form->TabSheet2, 2);
  // Selected after the page is prepared, so the picture shows the satellite tuner's boxes.
  Select(0);
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(),
                                               std::string(UI_DIALOGS_TEST_DATA) + "/options_hardware.png"));
  ui::test::PrepareOptionsPage(*form, form->tsRemote, 8);
  EXPECT_TRUE(
      testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/options_remote.png"));
}

}  // namespace
