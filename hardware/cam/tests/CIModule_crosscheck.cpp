// The CAM module base on a tuner fed PAT and PMT packets that libdvbpsi made:
// listing and removing services with their parsers' PID registrations, what
// is handed to the CAM (eligibility, list management), the menu object, the
// shutdown order, and a service whose PMT moves to another PID mid-stream.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/UDvbMessages.h"
#include "hardware/cam/UBDACIModule.h"
#include "hardware/cam/tests/DvbpsiTables.h"
#include "hardware/tests/FakeDevice.h"
#include "platform/win/HiddenWindow.h"
#include "testing/TsBuilder.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace ci_module_crosscheck {

using namespace hardware;
using namespace hardware::test;
using core::TTuningRec;

namespace {

struct Service {
  char name;
  uint16_t sid, pmtPid;
  bool scrambled;
};
// The names follow the service ids (1 is A, 2 is B, 3 is C), and SendPmtList relies on that to
// turn an id back into a letter. B is the one clear service.
constexpr Service kServices[] = {{'A', 1, 0x100, true}, {'B', 2, 0x200, false}, {'C', 3, 0x300, true}};

// An unknown name yields A, so steps whose argument is no service, such as "cam 1", still get a
// valid reference.
const Service& Find(char name) {
  for (const Service& s : kServices)
    if (s.name == name) return s;
  return kServices[0];
}

// All records share one transponder. A pmtPid other than 0 names the service by a PID different
// from its table entry, as after a PMT move.
TTuningRec Rec(const Service& s, uint16_t pmtPid = 0) {
  TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11836;
  t.Symbolrate = 27500;
  t.StreamID = 0x425;
  t.SID = s.sid;
  t.PMTPID = pmtPid ? pmtPid : s.pmtPid;
  t.Encrypted = s.scrambled ? 1 : 0;
  return t;
}

// A vendor module that records what reaches the CAM and each shutdown step.
class TRecordingModule : public TBDACIHandleModule {
public:
  TRecordingModule(TDVBHardware& device, std::vector<std::string>& log) : TBDACIHandleModule(device), log_(log) {}

  // Logs one line per transmission: each service's letter and the first byte of its CA PMT, the
  // list management value. With A and C eligible the line is "send A:1 C:2"; an empty body shows
  // as "?". Without a CAM or a channel list it returns before logging, so such a call leaves no
  // trace.
  bool SendPmtList() override {
    VendorCall("SendPmtList");
    if (!CAMPresent() || !ChannelsExist()) return false;
    const std::vector<TCIPmt> list = EligibleChannels();
    std::string line = "send";
    for (size_t i = 0; i < list.size(); ++i) {
      bodies.push_back(CaPmtBody(list[i], CaPmtListManagement(i, list.size())));
      line += " " + std::string(1, char('A' + list[i].ServiceId - 1)) + ":" +
              (bodies.back().empty() ? "?" : std::to_string(bodies.back()[0]));
    }
    // Logged even when no service is eligible; a bare "send" is what the scenario with a newly
    // listed, not yet parsed C expects.
    log_.push_back(line);
    MarkSent(list);
    return true;
  }
  void EnterMenu() override {
    VendorCall("EnterMenu");
    MMIActive = true;
  }
  void CloseMMI() override {
    VendorCall("CloseMMI");
    log_.push_back("CloseMMI");
    MMIActive = false;
  }
  // Logged only once StopTimers has run, so that clearing the list in normal running adds no line.
  // The count is taken before the base empties the list.
  void FreeChannels() override {
    if (shuttingDown_) log_.push_back("FreeChannels " + std::to_string(ChannelCount()));
    TBDACIHandleModule::FreeChannels();
  }
  void StopTimers() override {
    shuttingDown_ = true;
    log_.push_back("StopTimers");
  }
  // From here on any VendorCall adds an "after CloseVendor" line, which no scenario expects, so a
  // late call fails the comparison.
  void CloseVendor() override {
    log_.push_back("CloseVendor");
    vendorClosed_ = true;
  }
  void ReleaseWindow() override {
    log_.push_back("ReleaseWindow");
    TBDACIHandleModule::ReleaseWindow();
  }

  using TDVBCIModule::SetMMIObject;
  // Gives an empty callback for a service that isn't listed, so it has to be asked for while the
  // entry exists.
  TPidCallback CallbackOf(uint16_t sid) {
    std::lock_guard g(Channels.Lock);
    for (const auto& c : Channels.Items)
      if (c->Tuning.SID == sid) return c->Callback();
    return {};
  }
  bool Parsed(uint16_t sid) {
    std::lock_guard g(Channels.Lock);
    for (const auto& c : Channels.Items)
      if (c->Tuning.SID == sid) return c->Parser.Parsed();
    return false;
  }

  // Every CA PMT body built, one per service and in sending order, so back() is the last service
  // of the latest list.
  std::vector<Bytes> bodies;

private:
  void VendorCall(const std::string& call) {
    if (vendorClosed_) log_.push_back(call + " after CloseVendor");
  }
  std::vector<std::string>& log_;
  bool shuttingDown_ = false, vendorClosed_ = false;
};

// Runs a scenario's text steps against a module on a fake device. The module and the query steps
// write into the same log, so its order shows how actions and their effects interleave.
class Rig {
public:
  explicit Rig(bool encryptedOnly) {
    dev.SetOption(core::CISendEncryptedOnly, encryptedOnly);
    module = MakeCIModule<TRecordingModule>(dev, log);
    // A CAM is in from the start; scenarios that need none begin with "cam 0".
    module->SetCAMPresent(true);
  }
  // Shutting down still writes to the log and unregisters from the device, so the module goes
  // while all the rig's members are alive.
  ~Rig() { module.reset(); }

  // Sends the PAT first, since it tells the parsers where the PMTs are, then every service's PMT,
  // listed or not. Notices wait in the message queue until the end, by which time all PMTs are
  // parsed. With A and C listed, both notices therefore send the full list, giving "send A:1 C:2"
  // twice.
  void Feed() {
    std::vector<std::pair<uint16_t, uint16_t>> programs;
    for (const Service& s : kServices) programs.push_back({s.sid, s.pmtPid});
    Send(0, DvbpsiPat(0x425, version, programs));
    for (const Service& s : kServices)
      Send(s.pmtPid, DvbpsiPmt(s.sid, version, uint16_t(s.pmtPid + 0x10), s.scrambled));
    // The version field has five bits, so 31 is followed by 0. A new number on each feed marks the
    // tables as changed.
    version = uint8_t((version + 1) & 31);
    win::ProcessMessages();
  }
  void Send(uint16_t pid, const Bytes& section) {
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_FALSE(section.empty());
    for (const auto& p : writer.Sections(pid, {section})) dev.ProcessTSPacket(p.data());
  }

  // A step is a verb and an optional argument. Queries log the step's text followed by the result,
  // while actions log nothing themselves and show only through what the module records.
  void Run(const std::string& op) {
    std::istringstream in(op);
    std::string verb, arg;
    in >> verb >> arg;
    const Service& s = Find(arg.empty() ? 'A' : arg[0]);
    if (verb == "set") {
      module->SetChannel(Rec(s));
      // Kept here because "pids" must still be able to count registrations after the service has
      // been removed.
      callbacks[s.sid] = module->CallbackOf(s.sid);
    } else if (verb == "add") {
      log.push_back(op + " " + std::to_string(module->AddChannel(Rec(s))));
    } else if (verb == "remove") {
      log.push_back(op + " " + std::to_string(module->RemoveChannel(Rec(s))));
    } else if (verb == "pids") {
      // The first number counts this callback on PID 0, the second on the service's PMT PID: "pids
      // A 1 1" while listed, "pids A 0 0" once gone.
      const TPidCallback cb = callbacks[s.sid];
      log.push_back(op + " " + std::to_string(dev.PidNodeCount(0, cb)) + " " +
                    std::to_string(dev.PidNodeCount(s.pmtPid, cb)));
    } else if (verb == "parsed") {
      log.push_back(op + " " + std::to_string(module->Parsed(s.sid)));
    } else if (verb == "count") {
      log.push_back(op + " " + std::to_string(module->ChannelCount()));
    } else if (verb == "resend") {
      // Reading clears the flag, so the next "resend" reports only what happened in between.
      log.push_back(op + " " + std::to_string(module->ResendAll));
      module->ResendAll = false;
    } else if (verb == "feed") {
      Feed();
    } else if (verb == "cam") {
      module->SetCAMPresent(arg == "1");
    } else if (verb == "ready") {  // from a parser the module does not list
      win::PostMessage(module->Window(), core::WM_DVBNOTIFY, core::DVBN_PMT_READY, 12345);
      win::ProcessMessages();
    } else if (verb == "clear") {
      module->ClearChannels();
    } else if (verb == "enter") {
      module->EnterMenu();
    } else if (verb == "menu") {
      TMMIObject m;
      m.Kind = mkMenu;
      SetFieldText(m.Title, "Top");
      m.AddItem("One");
      module->SetMMIObject(m);
    } else if (verb == "clearmmi") {
      module->ClearMMI();
    } else if (verb == "get") {
      TMMIObject got;
      // The title and the 99 are markers: they turn up in the log if a failed call leaves its
      // outputs alone.
      SetFieldText(got.Title, "untouched");
      int32_t kind = 99;
      const bool ok = module->GetMMIObject(got, kind) == com::S_OK;
      log.push_back(ok ? "get " + std::to_string(got.Kind) + " " + std::to_string(kind) + " " + FieldText(got.Title)
                       : "get fail " + std::to_string(kind) + " " + FieldText(got.Title));
    } else if (verb == "answer") {
      std::ostringstream hex;
      // The base doesn't implement answers; its E_NOTIMPL prints as 80004001.
      hex << std::hex << uint32_t(module->SendMMIAnswer(TMMIObject{}, mkMenu, false));
      log.push_back("answer " + hex.str());
    } else if (verb == "free") {
      // Must be a scenario's last use of the module, as the pointer is null afterwards.
      module.reset();
      log.push_back("filters " + std::to_string(dev.FilterCount()));
    } else {
      ADD_FAILURE() << "unknown step " << op;
    }
  }

  TFakeDevice dev;
  std::vector<std::string> log;
  std::unique_ptr<TRecordingModule> module;
  std::map<uint16_t, TPidCallback> callbacks;
  testing_support::TsWriter writer;
  uint8_t version = 0;
};

struct Scenario {
  const char* name;
  bool encryptedOnly;
  std::vector<std::string> steps;
  std::vector<std::string> log;
};

// List management reads 3 for only, 1 for first, 0 for more and 2 for last. Services appear in the
// order they were listed, so A, C, B gives "A:1 C:0 B:2", once for each of the three PMT notices.
// With encrypted only, B's notice still triggers a send, but the list holds A alone.
TEST(CIModule, Scenarios) {
  const Scenario scenarios[] = {
      {"a service listed twice stays until its last user leaves", false,
       {"set A", "set A", "pids A", "remove A", "pids A", "remove A", "pids A", "remove A"},
       {"pids A 1 1", "remove A 0", "pids A 1 1", "remove A 1", "pids A 0 0", "remove A 0"}},
      {"two services on one transponder: two parsers on PID 0", false,
       {"set A", "set C", "pids A", "pids C", "count"},
       {"pids A 1 1", "pids C 1 1", "count 2"}},
      {"the list is replaced after a scrambled service leaves, not a clear one", false,
       {"set A", "set B", "resend", "remove B", "resend", "remove A", "resend"},
       {"resend 1", "remove B 1", "resend 0", "remove A 1", "resend 1"}},
      {"list management: only", false, {"set A", "feed"}, {"send A:3"}},
      {"list management: first, last", false, {"set A", "set C", "feed"}, {"send A:1 C:2", "send A:1 C:2"}},
      {"list management: first, more, last", false,
       {"set A", "set C", "set B", "feed"},
       {"send A:1 C:0 B:2", "send A:1 C:0 B:2", "send A:1 C:0 B:2"}},
      {"encrypted only: a clear service is listed and parsed, never sent", true,
       {"set A", "set B", "feed", "pids B", "parsed B"},
       {"send A:3", "send A:3", "pids B 1 1", "parsed B 1"}},
      {"without a CAM nothing is sent; a ready notice sends once it is there", false,
       {"cam 0", "set A", "feed", "cam 1", "ready"},
       {"send A:3"}},
      {"a ready notice from a parser no longer listed still sends", false,
       {"set A", "feed", "remove A", "set C", "ready"},
       {"send A:3", "remove A 1", "send"}},
      {"no list before the first SetChannel", false,
       {"remove A", "add A", "set B", "add A", "count", "remove C"},
       {"remove A 0", "add A 0", "add A 1", "count 2", "remove C 0"}},
      {"ClearChannels frees every entry and its PIDs", false,
       {"set A", "set B", "resend", "clear", "count", "resend", "pids A"},
       {"resend 1", "count 0", "resend 1", "pids A 0 0"}},
      {"menu object: none, one, cleared; answers not made by the base", false,
       {"get", "menu", "get", "clearmmi", "get", "answer"},
       {"get fail 99 untouched", "get 1 1 Top", "get fail 99 untouched", "answer 80004001"}},
      {"shutdown: timers, menu, channels, vendor, window; no vendor call after its exit", false,
       {"set A", "set C", "enter", "feed", "free"},
       {"send A:1 C:2", "send A:1 C:2", "StopTimers", "CloseMMI", "FreeChannels 2", "CloseVendor", "ReleaseWindow",
        "filters 0"}},
  };
  for (const Scenario& sc : scenarios) {
    Rig rig(sc.encryptedOnly);
    for (const std::string& step : sc.steps) rig.Run(step);
    // The whole log is compared, so an extra or misplaced line fails as surely as a missing one.
    EXPECT_EQ(rig.log, sc.log) << sc.name;
  }
}

TEST(CIModule, TheTunerListsWhatItTunesAndDropsWhatItsUsersLeave) {
  TFakeDevice dev;
  dev.SetParserFactory(nullptr);
  std::vector<std::string> log;
  dev.CIModule = MakeCIModule<TRecordingModule>(dev, log);
  auto& module = static_cast<TRecordingModule&>(*dev.CIModule);
  module.SetCAMPresent(true);
  ASSERT_TRUE(dev.Open());
  ASSERT_TRUE(dev.SetTuner(Rec(Find('A'))));
  ASSERT_TRUE(dev.SetTuner(Rec(Find('C'))));  // same transponder: both listed
  EXPECT_EQ(module.ChannelCount(), 2u);
  EXPECT_TRUE(dev.HasPid(0x100) && dev.HasPid(0x300));
  dev.RemoveCIChannel(Rec(Find('A')));
  EXPECT_EQ(module.ChannelCount(), 1u);
  EXPECT_FALSE(dev.HasPid(0x100));
  TTuningRec other = Rec(Find('B'));
  other.Frequency = 12000;  // another transponder: the list starts again
  ASSERT_TRUE(dev.SetTuner(other));
  EXPECT_EQ(module.ChannelCount(), 1u);
  EXPECT_FALSE(dev.HasPid(0x300));
  dev.Close();
  // The module holds a reference to log, which is destroyed before dev, so it must be released
  // here and not by the device's destructor.
  dev.CIModule.reset();
  EXPECT_EQ(dev.FilterCount(), 0);
}

TEST(CIModule, PriorityOneParsersRunBeforeTheOtherUsersOfAPid) {
  Rig rig(false);
  TPacketSink viewer;
  // Registered before the service is listed, so the parser can't come first just by having
  // registered earlier.
  rig.dev.AddPid(0x100, 0, viewer.Callback());
  bool parsedFirst = false;
  // Latches once true; the viewer asks from inside its own packet callback, when the parser must
  // already be done.
  viewer.onPacket = [&](const uint8_t*) { parsedFirst = parsedFirst || rig.module->Parsed(1); };
  rig.Run("set A");
  rig.Feed();
  EXPECT_TRUE(parsedFirst);  // the last PMT packet reached the CAM's parser before the viewer
}

TEST(CIModule, FollowsAServiceWhosePmtMovesToAnotherPid) {
  Rig rig(false);
  const Service& a = Find('A');
  rig.Run("set A");
  rig.Send(0, DvbpsiPat(0x425, 0, {{1, 0x100}}));
  rig.Send(0x100, DvbpsiPmt(1, 0, 0x110, true));
  win::ProcessMessages();
  ASSERT_EQ(rig.log, std::vector<std::string>{"send A:3"});
  // The same callback is counted before and after the move, which shows that the parser itself
  // changed PIDs.
  const TPidCallback cb = rig.callbacks[a.sid];

  // The PAT moves the PMT mid-stream; the old PID still carries packets for a while.
  rig.Send(0, DvbpsiPat(0x425, 1, {{1, 0x150}}));
  rig.Send(0x100, DvbpsiPmt(1, 1, 0x110, true));
  win::ProcessMessages();
  // The old PID is given up at once, the new one is registered, and PID 0 stays watched for
  // further changes.
  EXPECT_EQ(rig.dev.PidNodeCount(0x100, cb), 0);
  EXPECT_EQ(rig.dev.PidNodeCount(0x150, cb), 1);
  EXPECT_EQ(rig.dev.PidNodeCount(0, cb), 1);

  const Bytes moved = DvbpsiPmt(1, 2, 0x160, true);
  rig.Send(0, DvbpsiPat(0x425, 1, {{1, 0x150}}));  // the parser reads the PAT again first
  rig.Send(0x150, moved);
  win::ProcessMessages();
  // Just one more send: the PMT that still came on the old PID caused none.
  ASSERT_EQ(rig.log, (std::vector<std::string>{"send A:3", "send A:3"}));
  // Built directly from the section: a roomy buffer cut to the returned length, then 3 (only) as
  // first byte, since A is alone in the list.
  Bytes expected(1100);
  expected.resize(dvb::BuildCaPmt(moved, expected, false));
  expected[0] = 3;
  EXPECT_EQ(rig.module->bodies.back(), expected);

  // Its users still name it by the PID they listed it with, or by the new one.
  EXPECT_TRUE(rig.module->SetChannel(Rec(a, 0x150)));
  // The new PID found the existing entry and added a second user to it. The first removal
  // therefore returns false, and the second, by the old PID, takes the entry out.
  EXPECT_EQ(rig.module->ChannelCount(), 1u);
  EXPECT_FALSE(rig.module->RemoveChannel(Rec(a, 0x150)));
  EXPECT_TRUE(rig.module->RemoveChannel(Rec(a)));
  EXPECT_EQ(rig.dev.FilterCount(), 0);
}

}  // namespace

}  // namespace ci_module_crosscheck
