// The main window with plugins in its program folder: the "Plugins" entry of
// its pop-up menu and the events of a channel's start and stop and of the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/UInstanceTable.h"
#include "hardware/tests/FakeBackEnd.h"
#include "hardware/tuner/UDVBDevice.h"
#include "playback/scene/UInfo.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

#if defined(TEST_PLUGIN_PrioLow) && defined(TEST_PLUGIN_Menu)

namespace {

// Held by both the recording and the taking function, so the list is not changed while it is
// handed out.
std::mutex mainPluginLock;
std::vector<std::string> mainPluginRecords;  // "<plugin>: <what>"

// Empties the list as it hands it out, so each check sees only what was recorded since the
// previous take.
std::vector<std::string> TakeMainPluginRecords() {
  std::lock_guard guard(mainPluginLock);
  return std::exchange(mainPluginRecords, {});
}

}  // namespace

// C linkage and default visibility keep the name unmangled and exportable, so that a shared
// library loaded at run time can resolve it.
extern "C" __attribute__((visibility("default"))) void TestPluginRecord(const char* plugin, const char* what) {
  std::lock_guard guard(mainPluginLock);
  mainPluginRecords.push_back(std::string(plugin) + ": " + what);
}

namespace {

class PluginsInMainWindow : public ShellFixture {
protected:
  void Open() {
    // The plugins have to lie in the folder before the form is created, because the first expected
    // records come from that creation.
    std::filesystem::create_directories(Prog() + "Plugins");
    std::filesystem::copy_file(TEST_PLUGIN_PrioLow, Prog() + "Plugins/Low.so");
    std::filesystem::copy_file(TEST_PLUGIN_Menu, Prog() + "Plugins/Menu.so");
    // An empty installer takes the place of the fixture's simulated world; the tuner comes from
    // fakes_ instead.
    units_ = std::make_unique<ui::TProgramUnits>(Prog(), ui::TMachineInstaller{});
    ASSERT_TRUE(core::RegisterInstance());
    // Set only after a successful registration, so TearDown does not remove an entry that was not
    // made.
    registered_ = true;
    fakes_.Add("@s", core::ttSatellite, 1, 0);
    fakes_.Register(hardware::DVBDevices());
    hardware::DVBDevices().GetAllDevices();
    // Drops whatever was recorded so far; the first check then starts at the form's creation.
    TakeMainPluginRecords();
    main = vcl::Application().CreateForm<ui::TfrmMain>();
    ui::frmMain = main;
    auto& list = core::GlobalChannelList();
    list.Clear();
    auto c = std::make_unique<core::TBaseChannel>();
    c->Name = "Eins";
    c->Tuning.TunerType = core::ttSatellite;
    c->Tuning.Frequency = 11000;
    // 0x2F is 47, the sid expected in the records of event 999.
    c->Tuning.SID = 0x2F;
    c->Tuning.APID = c->Tuning.PCRPID = 0x102;
    c->Tuning.PMTPID = 0x64;
    list.Add(std::move(c));
  }
  void TearDown() override {
    if (main) main->StopVideo(true);
    playback::GetInfoDisplay()->SetVisible(false);
    win::ProcessMessages();
    // The base's TearDown ends units_, so the devices are closed and the instance entry is removed
    // before that.
    hardware::DVBDevices().CloseAll();
    if (registered_) core::UnregisterInstance();
    ShellFixture::TearDown();
  }

  hardware::test::TFakeBackEnd fakes_{hardware::test::kOtherClassID};
  ui::TfrmMain* main = nullptr;
  bool registered_ = false;
};

TEST_F(PluginsInMainWindow, MenuEntryAndEventsFromCreationToTheEnd) {
  Open();
  // Highest priority first: "SLow" (5) before "SMenu" (1).
  EXPECT_EQ(TakeMainPluginRecords(),
            (std::vector<std::string>{"SLow: SetAppHandle window 0", "SMenu: SetAppHandle window 0"}));
  vcl::TMenuItem* entry = main->PluginsMenuItem();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Parent(), main->pmMain->Items());
  EXPECT_EQ(entry->Count(), 3);

  ASSERT_TRUE(main->PlayChannel(core::GlobalChannelList().GetChannel(0), true));
  EXPECT_EQ(TakeMainPluginRecords(), (std::vector<std::string>{"SLow: event 999 sid 47", "SMenu: event 999 sid 47"}));
  main->StopVideo(true);
  EXPECT_EQ(TakeMainPluginRecords(), (std::vector<std::string>{"SLow: event 1001", "SMenu: event 1001"}));

  main->Close();  // the destroy handler runs at the application's end
  delete main;
  // TearDown tests main before it calls StopVideo, so the deleted form must not stay in it.
  main = nullptr;
  ui::frmMain = nullptr;
  EXPECT_EQ(TakeMainPluginRecords(), (std::vector<std::string>{"SLow: event 0", "SMenu: event 0"}));
}

}  // namespace

#endif
