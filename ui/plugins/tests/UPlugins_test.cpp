// The plugin hosts with real shared objects built against the plugin header.
#include "ui/plugins/UPlugins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "platform/rtl/ByteWriter.h"
#include "platform/vcl/menus/Menus.h"
#include "testing/HeadlessFixture.h"
#include "testing/TempDir.h"
#include "ui/plugins/UInputPluginHost.h"
#include "ui/plugins/UPluginMenu.h"

namespace {

// The lock lets a plugin record from whichever thread it is called on.
std::mutex recordLock;
std::vector<std::string> recorded;  // "<plugin>: <what>"

// Taking empties the list in the same step, so each check sees only what was recorded since the
// one before.
std::vector<std::string> TakeRecorded() {
  std::lock_guard guard(recordLock);
  return std::exchange(recorded, {});
}

// Keeps each log line as "source: text" and drops the number, so that tests can compare the lines
// in order.
class LinesLog : public core::TBaseLogger {
public:
  void LogText(int32_t, std::string_view source, std::string_view text) override {
    lines.push_back(std::string(source) + ": " + std::string(text));
  }
  std::vector<std::string> lines;
};

}  // namespace

// C linkage and default visibility keep the plain name visible outside the test program, so that
// the plugin libraries loaded at run time can find it.
extern "C" __attribute__((visibility("default"))) void TestPluginRecord(const char* plugin, const char* what) {
  std::lock_guard guard(recordLock);
  recorded.push_back(std::string(plugin) + ": " + what);
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ui::plugins::TNotifier;
using ui::plugins::TPluginMenus;
using ui::plugins::TRemoteNotifier;

// Each test gets a Plugins folder of its own in a temporary directory and installs only the
// libraries it needs. The file name is chosen separately from the built library, since the hosts
// go by both.
class PluginHosts : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    // Unloading at the end of an earlier test may have left records behind; they are dropped here.
    TakeRecorded();
    std::filesystem::create_directories(folder());
  }
  std::string folder() const { return dir_.file("Plugins"); }
  void Install(const char* built, const std::string& name) {
    std::filesystem::copy_file(built, folder() + "/" + name);
  }
  // PluginName can be called untested, because TNotifier keeps no module without it.
  std::vector<std::string> Names(const TNotifier& host) const {
    std::vector<std::string> names;
    for (const auto& m : host.Modules()) names.push_back(m.PluginName());
    return names;
  }

  testing_support::TempDir dir_;
  LinesLog log_;
};

TEST_F(PluginHosts, BadLibrariesAreSkippedWithOneLineEachAndTheOthersLoad) {
  Install(TEST_PLUGIN_PrioLow, "Good.so");
  dir_.write("Plugins/Text.so", "not a shared object");
  Install(TEST_PLUGIN_NoLibTyp, "NoKind.so");
  Install(TEST_PLUGIN_Throws, "Throws.so");
  Install(TEST_PLUGIN_OldVersion, "Old.so");
  Install(TEST_PLUGIN_NoVersion, "Unversioned.so");
  TNotifier host(folder(), &log_);
  // Throws.so passes every check at load time and fails only in this call, so the good plugin's
  // record below also shows that the failure of one does not keep the other from its start.
  host.SetAppHandle(win::HWND(7), 0);

  EXPECT_THAT(Names(host), ElementsAre("SLow"));
  EXPECT_THAT(TakeRecorded(), ElementsAre("SLow: SetAppHandle window 0"));
  ASSERT_EQ(log_.lines.size(), 5u) << ::testing::PrintToString(log_.lines);
  // The first four lines come from the constructor, in the order of the file names. Throws.so
  // stands last although its name sorts before Unversioned.so, because it is logged only by
  // SetAppHandle.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"NoKind.so", "no LibTyp"},
      {"Old.so", "interface version 1, not 2"},
      {"Text.so", "not a loadable library"},
      {"Unversioned.so", "no interface version"},
      {"Throws.so", "SetAppHandle raised an exception"},
  };
  // Only the start of the reason is compared, since the line for Text.so goes on with the loader's
  // own message.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_THAT(log_.lines[i], HasSubstr("plugin " + expected[i].first + " not used: " + expected[i].second));
  }
  // The one that failed its start gets no events.
  EXPECT_FALSE(host.EventMsg(PE_VIDEO_STOPPED, nullptr));
  EXPECT_THAT(TakeRecorded(), ElementsAre("SLow: event 1001"));
}

// Four libraries are installed and two remain: one is refused for its name and one is of the other
// host's kind.
TEST_F(PluginHosts, HigherPrioritySeesEventsFirstAndAHandledEventStopsThere) {
  Install(TEST_PLUGIN_PrioLow, "Low.so");
  Install(TEST_PLUGIN_PrioHigh, "High.so");
  Install(TEST_PLUGIN_Sample, "Sample.so");  // named "sample": not a "Plugin"
  Install(TEST_PLUGIN_Input, "Remote.so");   // the input host's
  TNotifier host(folder(), &log_);
  EXPECT_THAT(Names(host), ElementsAre("SHigh", "SLow"));
  // Only Sample.so gets a line. Remote.so is a sound library of another kind and is passed over
  // silently.
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_THAT(log_.lines[0], HasSubstr("plugin Sample.so not used: its name \"sample\" does not start with S"));

  core::TTuningRec tuning;
  // The plugin reports this number back, which shows that it finds the field at the right place in
  // the record.
  tuning.SID = 28006;
  const OrvantaTuningRec record = ui::plugins::ToPluginTuningRec(tuning);
  // SHigh answers that it handled the event, so SLow must not appear among the records. The cast
  // is needed because EventMsg takes a plain void pointer.
  EXPECT_TRUE(host.EventMsg(PE_CHANNEL_STARTED, const_cast<OrvantaTuningRec*>(&record)));
  EXPECT_THAT(TakeRecorded(), ElementsAre("SHigh: event 999 sid 28006"));
  // Neither plugin claims this event, so it passes through both in order of priority and the
  // result is false.
  EXPECT_FALSE(host.EventMsg(PE_SHUTDOWN, nullptr));
  EXPECT_THAT(TakeRecorded(), ElementsAre("SHigh: event 0", "SLow: event 0"));
  // Clicks have no such stop: both plugins get the id.
  host.MenuItemClick(77);
  EXPECT_THAT(TakeRecorded(), ElementsAre("SHigh: click 77", "SLow: click 77"));
}

TEST(PluginOrder, ExchangeRuleGivesHighestFirstForEveryArrangement) {
  // Every arrangement of up to six priorities with ties and negatives.
  const std::vector<int32_t> values = {3, -1, 3, 0, 7, 3};
  // The sizes run from 0 to 6, so the empty list is covered too; for it the loop body runs once.
  for (size_t n = 0; n <= values.size(); ++n) {
    std::vector<int32_t> p(values.begin(), values.begin() + std::ptrdiff_t(n));
    // The next_permutation function visits every arrangement only from the sorted start. Equal
    // values are not told apart: the six numbers with their three 3s give 720 / 6 = 120
    // arrangements.
    std::sort(p.begin(), p.end());
    do {
      ui::plugins::TPluginArray modules(n);
      for (size_t i = 0; i < n; ++i) {
        modules[i].Priority = p[i];
        // The file name records where the module started, so that it can be traced after the
        // exchanges.
        modules[i].FileName = std::to_string(i);
      }
      ui::plugins::SortByPriority(modules);
      std::vector<int32_t> got, want = p;
      std::vector<std::string> files;
      for (const auto& m : modules) {
        got.push_back(m.Priority);
        files.push_back(m.FileName);
      }
      std::sort(want.begin(), want.end(), std::greater<>());
      ASSERT_EQ(got, want);
      // Sorting as text is enough here, because the indices have a single digit.
      std::sort(files.begin(), files.end());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(files[i], std::to_string(i));  // none lost or doubled
    } while (std::next_permutation(p.begin(), p.end()));
  }
}

// The same tuning record goes through the file writer and through ToPluginTuningRec, and both must
// give the same bytes. Neighbouring values such as 0x6E, 0x6F, 0x70 and 0x71 for the four PIDs
// make an exchange of two fields show up.
TEST(PluginRecords, TuningRecordHasTheBytesOfTheChannelFile) {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Group = 2;
  t.Encrypted = 0x19;
  t.Frequency = 11836;
  t.Symbolrate = 27500;
  t.LNB = 9750;
  t.PMTPID = 0x64;
  t.Volume = 80;
  t.SatModulation = 1;
  t.AC3 = 0x12;
  t.FEC = 3;
  t.Audiochannel = 1;
  t.Polarity = 1;
  t.OrbitalPos = 192;
  t.LNBSelection = 1;
  t.EPGFlag = 1;
  t.DiSEqCValue = 0x1234;
  t.DiseqC = 4;
  t.Language = {'d', 'e', 'u'};
  t.APID = 0x6E;
  t.VPID = 0x6F;
  t.StreamID = 1101;
  t.TelePID = 0x70;
  t.NetworkID = 1;
  t.SID = 28106;
  t.PCRPID = 0x71;
  rtl::ByteWriter w;
  core::WriteTuningRec(w, t);
  const OrvantaTuningRec r = ui::plugins::ToPluginTuningRec(t);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  // The whole struct is compared, so a difference in its size, byte order or gaps would show as
  // well as a wrong field.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof r), w.data());
}

TEST_F(PluginHosts, MenuPopupIsMirroredClickedAndRefreshed) {
  Install(TEST_PLUGIN_PrioLow, "Low.so");
  Install(TEST_PLUGIN_Menu, "Menu.so");
  TNotifier host(folder(), &log_);
  vcl::TComponent owner(nullptr);
  auto* popup = owner.Create<vcl::TPopupMenu>();
  // Twenty entries leave room for the fixed position 15, so the cap on the insert position plays
  // no part here.
  for (int i = 0; i < 20; ++i) popup->Items()->AddNew("item " + std::to_string(i));
  TPluginMenus menus(&owner, popup->Items(), [&host] { return &host; });
  menus.Load(host);

  vcl::TMenuItem* plugins = menus.PluginsMenuItem();
  ASSERT_NE(plugins, nullptr);
  EXPECT_EQ(popup->Items()->IndexOf(plugins), 15);
  EXPECT_EQ(plugins->Caption, "Plugins");
  std::vector<std::string> captions;
  for (int i = 0; i < plugins->Count(); ++i)
    captions.push_back(plugins->Items(i)->Caption + "#" + std::to_string(plugins->Items(i)->Tag));
  EXPECT_THAT(captions, ElementsAre("Start#501", "Stop#502", "Options#503"));  // "Hidden" is a plain command

  // The records made while loading are dropped, so that only the click remains.
  TakeRecorded();
  // The command belongs to SMenu's pop-up, yet SLow gets it too, since a click goes to every
  // plugin.
  plugins->Items(1)->Click();
  EXPECT_THAT(TakeRecorded(), ElementsAre("SLow: click 502", "SMenu: click 502"));

  const auto it = std::find_if(host.Modules().begin(), host.Modules().end(),
                               [](const auto& m) { return std::string(m.PluginName()) == "SMenu"; });
  ASSERT_NE(it, host.Modules().end());
  // This function exists only in the test plugin. It changes the states in the native menu behind
  // the back of the mirrored entries.
  auto mark = win::GetProcAddressAs<void (*)()>(it->Handle, "TestPluginMarkMenu");
  ASSERT_NE(mark, nullptr);
  mark();
  // The native menu has changed, but the mirrored entry shows nothing of it until the refresh.
  EXPECT_FALSE(plugins->Items(0)->Checked);
  plugins->Click();  // opening the entry refreshes it
  EXPECT_TRUE(plugins->Items(0)->Checked);
  EXPECT_FALSE(plugins->Items(1)->Enabled);
  EXPECT_TRUE(plugins->Items(2)->Enabled);
  EXPECT_FALSE(plugins->Items(2)->Checked);
}

// The entry is made only at the first plugin with SetMenuHandle. SLow has none, so the main menu
// keeps its three entries and no container is created.
TEST_F(PluginHosts, NoPluginFillingAMenuLeavesNoPluginsEntry) {
  Install(TEST_PLUGIN_PrioLow, "Low.so");
  TNotifier host(folder(), &log_);
  vcl::TComponent owner(nullptr);
  auto* popup = owner.Create<vcl::TPopupMenu>();
  for (int i = 0; i < 3; ++i) popup->Items()->AddNew("item " + std::to_string(i));
  TPluginMenus menus(&owner, popup->Items(), [&host] { return &host; });
  menus.Load(host);
  EXPECT_EQ(menus.PluginsMenuItem(), nullptr);
  EXPECT_EQ(popup->Items()->Count(), 3);
  menus.RefreshPluginMenus();  // nothing to refresh
}

TEST_F(PluginHosts, InputKeysArriveOnTheOwnThreadOnlyWhileEnabled) {
  Install(TEST_PLUGIN_Input, "Remote.so");
  Install(TEST_PLUGIN_PrioLow, "Low.so");
  std::vector<std::string> keys;
  const std::thread::id ui = std::this_thread::get_id();
  // The sink takes the place of the input manager and checks on each key that it runs on the
  // test's own thread.
  auto remote = std::make_unique<TRemoteNotifier>(folder(), [&](const std::string& source, const std::string& key) {
    EXPECT_EQ(std::this_thread::get_id(), ui);
    keys.push_back(source + "/" + key);
  });
  // Low.so is of the "Plugin" kind, so this host has unloaded it again.
  ASSERT_EQ(remote->Modules().size(), 1u);
  EXPECT_EQ(remote->Modules()[0].Name, "TestRemote");
  auto press = win::GetProcAddressAs<void (*)(const char*)>(remote->Modules()[0].Handle, "TestPluginPressKey");
  ASSERT_NE(press, nullptr);

  remote->SetCallbacks();
  // A disabled module is told the window but gets no callback.
  EXPECT_THAT(TakeRecorded(), ElementsAre("TestRemote: SetCallback window none"));
  press("OK");
  // The messages are processed before the check, so an empty list means that no key was posted and
  // not merely that none has been delivered yet.
  win::ProcessMessages();
  EXPECT_TRUE(keys.empty());

  remote->Modules()[0].Enabled = true;
  // Setting the flag alone changes nothing for the library; this call hands it the callback.
  remote->SetCallbacks();
  EXPECT_THAT(TakeRecorded(), ElementsAre("TestRemote: SetCallback window callback"));
  std::thread receiver([press] { press("Up"); });
  // After the join the key has certainly been posted, so the empty list below shows that it is
  // waiting and not that it is late.
  receiver.join();
  EXPECT_TRUE(keys.empty());  // not on the receiver's thread
  win::ProcessMessages();
  EXPECT_THAT(keys, ElementsAre("TestRemote/Up"));

  // The destructor withdraws window and callback before it unloads the library.
  remote.reset();
  EXPECT_THAT(TakeRecorded(), ElementsAre("TestRemote: SetCallback none none"));
}

TEST_F(PluginHosts, TheOptionsDialogSeesTheRemoteHostsPluginsOnlyWhileItExists) {
  Install(TEST_PLUGIN_Input, "Remote.so");
  EXPECT_EQ(ui::plugins::RemoteInputPlugins(), nullptr);
  auto remote = std::make_unique<TRemoteNotifier>(folder());
  // The constructor does not set this pointer; whoever makes the host has to do so, and has to
  // clear it again.
  ui::plugins::RemoteHost = remote.get();
  ui::IInputPluginHost* host = ui::plugins::RemoteInputPlugins();
  ASSERT_NE(host, nullptr);
  EXPECT_THAT(host->PluginNames(), ElementsAre("TestRemote"));
  EXPECT_FALSE(host->PluginEnabled("TestRemote"));
  host->SetPluginEnabled("TestRemote", true);
  // An unknown name is ignored, and the single record below shows that it added no module.
  host->SetPluginEnabled("Nobody", true);
  host->SetCallbacks();
  EXPECT_THAT(TakeRecorded(), ElementsAre("TestRemote: SetCallback window callback"));
  auto settings = host->PluginSettings("TestRemote");
  ASSERT_TRUE(settings);
  // The settings function calls straight into the library, which is still loaded at this point.
  settings(win::HWND(7));
  EXPECT_THAT(TakeRecorded(), ElementsAre("TestRemote: ShowSettings"));
  EXPECT_FALSE(host->PluginSettings("Nobody"));

  // The pointer is cleared before the host is freed, so that the adapter cannot reach a host that
  // is already gone.
  ui::plugins::RemoteHost = nullptr;
  remote.reset();
  // Drops the record of the callback's withdrawal, so that the last check can expect nothing at
  // all.
  TakeRecorded();
  EXPECT_EQ(ui::plugins::RemoteInputPlugins(), nullptr);
  EXPECT_TRUE(host->PluginNames().empty());  // a dialog that kept it finds none
  host->SetCallbacks();
  EXPECT_TRUE(TakeRecorded().empty());
}

}  // namespace
