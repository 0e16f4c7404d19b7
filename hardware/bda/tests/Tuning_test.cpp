// Tuning, sharing, the parsers a tune starts, the hidden window's messages,
// and the open/stream/close life with its counting.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <thread>

#include "core/UDvbMessages.h"
#include "hardware/tests/FakeDevice.h"
#include "platform/rtl/ThreadPriority.h"

namespace hardware::test {
namespace {

using core::TTuningRec;

// One type serves for all three kinds of guide parser: kind tells which factory method made it,
// and the counters and services record what the device did with it. It decodes nothing, so a test
// sees only whether calls and packets arrive.
struct TFakeParser : IGuideParser {
  explicit TFakeParser(std::string k, uint16_t pid = 0) : kind(std::move(k)), pid(pid) {}
  void SetService(const TTuningRec& t) override { services.push_back(t); }
  void SetPid(uint16_t p) override { pid = p; }
  uint16_t Pid() const override { return pid; }
  void Stop() override { ++stops; }
  bool ProcessPacket(const uint8_t*) override { ++packets; return true; }
  std::string kind;
  uint16_t pid;
  std::vector<TTuningRec> services;
  int stops = 0, packets = 0;
};

// pmtPid is written by the test, not learnt from packets: that is how a test plays a parser that
// has found its PMT.
struct TFakePortal : IPortalParser {
  void SetService(const TTuningRec& t) override { service = t; }
  uint16_t PmtPid() const override { return pmtPid; }
  bool ProcessPacket(const uint8_t*) override { ++packets; return true; }
  TTuningRec service{};
  uint16_t pmtPid = 0;
  int packets = 0;
};

// Ownership of each parser goes to the caller, while raw pointers stay here so that tests can look
// inside. After a retune or a hand-over the old pointers may dangle, so read only a parser the
// device still holds.
struct TFactory : IGuideParserFactory {
  std::unique_ptr<IGuideParser> CreateEPGParser(uint16_t pid) override { return Keep(std::make_unique<TFakeParser>("dvb", pid)); }
  std::unique_ptr<IGuideParser> CreateATSCEPGParser(win::HWND owner) override {
    atscOwner = owner;
    return Keep(std::make_unique<TFakeParser>("atsc", 0x1FFB));
  }
  std::unique_ptr<IGuideParser> CreatePremiereParser() override { return Keep(std::make_unique<TFakeParser>("premiere")); }
  std::unique_ptr<IPortalParser> CreatePortalParser(win::HWND owner) override {
    portalOwner = owner;
    auto p = std::make_unique<TFakePortal>();
    portal = p.get();
    return p;
  }
  std::unique_ptr<IGuideParser> Keep(std::unique_ptr<TFakeParser> p) {
    made.push_back(p.get());
    return p;
  }
  std::vector<TFakeParser*> made;  // not owned; valid while the device holds them
  TFakePortal* portal = nullptr;
  win::HWND atscOwner{}, portalOwner{};
};

struct TFakeCam : ICIModule {
  void ClearChannels() override { calls.push_back("Clear"); }
  bool UpdateChannel(const TTuningRec& t) override { calls.push_back("Update " + std::to_string(t.SID)); return true; }
  bool RemoveChannel(const TTuningRec& t) override { calls.push_back("Remove " + std::to_string(t.SID)); return true; }
  std::vector<std::string> calls;
};

struct TLines : core::TBaseLogger {
  void LogText(int32_t level, std::string_view source, std::string_view text) override {
    lines.push_back(std::to_string(level) + " " + std::string(source) + " " + std::string(text));
  }
  std::vector<std::string> lines;
};

// Records from here differ only in frequency and service, so a test knows what made the device
// treat two of them differently. PMTPID 0x100 shows up as 256 in the log line.
TTuningRec Sat(uint32_t freq, uint16_t sid = 1) {
  TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = freq;
  t.Symbolrate = 27500;
  t.SID = sid;
  t.PMTPID = 0x100;
  return t;
}

TTuningRec Atsc() {
  TTuningRec t;
  t.TunerType = core::ttATSC;
  t.Frequency = 57000;
  return t;
}

// Builds an empty transport packet: sync byte 0x47, then the 13-bit PID with its upper five bits
// in byte 1 and the lower eight in byte 2. PID 0x1F0 gives 0x01 and 0xF0, PID 0x1FFB gives 0x1F
// and 0xFB.
std::array<uint8_t, 188> PacketOn(uint16_t pid) {
  std::array<uint8_t, 188> p{};
  p[0] = 0x47;
  p[1] = uint8_t(pid >> 8 & 0x1F);
  p[2] = uint8_t(pid);
  return p;
}

// An unopened device with a CAM, a parser factory, a log and one user. The factory and the log are
// declared before dev, so they are destroyed after it; the device is given pointers to both.
struct Rig {
  explicit Rig(const TDeviceEntry& e = MakeEntry()) : dev(e) {
    auto c = std::make_unique<TFakeCam>();
    cam = c.get();
    dev.CIModule = std::move(c);
    dev.SetParserFactory(&factory);
    dev.Log = &log;
    // Makes the test the sole user, which lets SetTuner replace CurrentTuning even when no tuning
    // is needed; a second AddRef turns the device into a shared one.
    dev.AddRef();
  }
  void Send(uint16_t pid) {
    const auto p = PacketOn(pid);
    dev.ProcessBuffer(p.data(), 188);
  }
  TFactory factory;
  TLines log;
  TFakeDevice dev;
  TFakeCam* cam = nullptr;
};

TEST(SetTuner, TunesStartsTheGuideParserAndUpdatesTheCam) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836, 28006)));
  EXPECT_EQ(r.dev.Count("TuneDevice"), 1);
  EXPECT_EQ(r.dev.CurrentTuning, Sat(11836, 28006));
  EXPECT_EQ(r.cam->calls, (std::vector<std::string>{"Clear", "Update 28006"}));
  ASSERT_EQ(r.factory.made.size(), 1u);
  EXPECT_EQ(r.factory.made[0]->kind, "dvb");
  ASSERT_EQ(r.factory.made[0]->services.size(), 1u);
  EXPECT_EQ(r.factory.made[0]->services[0].SID, 28006);
  // 0x12 is the PID that carries the DVB event tables, so the packet must reach the guide parser
  // through the filter the tune set up.
  r.Send(0x12);
  EXPECT_EQ(r.factory.made[0]->packets, 1);
  EXPECT_EQ(r.log.lines, (std::vector<std::string>{"-1 TDVBHardware.SetTuner PMT: 256 - SID: 28006 - Freq: 11836 - Type: 1"}));
  EXPECT_EQ(r.dev.DataWait(), 0);
}

TEST(SetTuner, SameTransponderSkipsTuningButUpdatesTheCamAndTheCurrentRecord) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836, 1)));
  r.dev.StartDataWait(2000);
  ASSERT_TRUE(r.dev.SetTuner(Sat(11837, 2)));  // within 2 MHz: the same transponder
  EXPECT_EQ(r.dev.Count("TuneDevice"), 1);
  EXPECT_EQ(r.cam->calls.back(), "Update 2");
  EXPECT_EQ(r.dev.CurrentTuning.SID, 2) << "a sole user makes the new service current";
  EXPECT_EQ(r.dev.DataWait(), 0);
  EXPECT_EQ(r.factory.made.size(), 1u) << "the guide parser of the transponder keeps running";

  r.dev.AddRef();  // shared: the device keeps the record it was tuned with
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836, 3)));
  EXPECT_EQ(r.dev.CurrentTuning.SID, 2);
}

TEST(SetTuner, AFailedTuneLeavesNoRecordCurrent) {
  // A false result and an exception must end the same way: SetTuner returns false and the
  // exception does not get out.
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "TuneDevice raises" : "TuneDevice fails");
    Rig r;
    ASSERT_TRUE(r.dev.Open());
    ASSERT_TRUE(r.dev.SetTuner(Sat(11836)));
    r.dev.tuneResult = false;
    r.dev.tuneThrows = throws;
    EXPECT_FALSE(r.dev.SetTuner(Sat(12188)));
    EXPECT_NE(r.dev.CurrentTuning.Frequency, 12188u);
    EXPECT_TRUE(r.factory.made.size() == 1 && r.dev.EPGParser() == nullptr) << "no guide parser for a failed tune";
    EXPECT_FALSE(r.dev.HasPid(0x12));
    // Neither the failed record nor the one before may pass for tuned.
    r.dev.tuneResult = true;
    r.dev.tuneThrows = false;
    EXPECT_TRUE(r.dev.SetTuner(Sat(12188)));
    // Attempts count even when they fail: 11836, the failed 12188 and its repeat make 3. Had the
    // failed record passed for current, the repeat would have been skipped as the same transponder
    // and the count would be 2.
    EXPECT_EQ(r.dev.Count("TuneDevice"), 3);
    r.dev.tuneResult = false;
    EXPECT_FALSE(r.dev.SetTuner(Sat(11836)));
    r.dev.tuneResult = true;
    EXPECT_TRUE(r.dev.SetTuner(Sat(11836)));
    EXPECT_EQ(r.dev.Count("TuneDevice"), 5);
  }
}

TEST(SetTuner, RefusesAClosedDeviceAndAnotherTunerType) {
  Rig r;
  EXPECT_FALSE(r.dev.SetTuner(Sat(11836)));
  ASSERT_TRUE(r.dev.Open());
  TTuningRec cable;
  cable.TunerType = core::ttCable;
  cable.Frequency = 346000;
  EXPECT_FALSE(r.dev.SetTuner(cable));
  EXPECT_EQ(r.dev.Count("TuneDevice"), 0);
  // Not even Clear was called: both refusals come before the CAM is touched.
  EXPECT_TRUE(r.cam->calls.empty());
}

TEST(SetTuner, ScanUseStartsNoParserAndLeavesTheCamAlone) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  r.dev.SetUsage(huScan);
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836)));
  EXPECT_TRUE(r.factory.made.empty());
  // Clear still runs in a scan; only the Update for the new service is left out.
  EXPECT_EQ(r.cam->calls, (std::vector<std::string>{"Clear"}));
  EXPECT_EQ(r.dev.FilterCount(), 0);
}

TEST(SetTuner, DisableEPGStartsNoGuideParser) {
  TDeviceEntry e = MakeEntry();
  e.Options.Include(core::DisableEPG);
  Rig r(e);
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836)));
  EXPECT_TRUE(r.factory.made.empty());
}

TEST(SetTuner, ATSCGuideOnlyWhenTheDeviceDeliversTheWholeStream) {
  struct Row { bool wholeStream, lowBandwidth, parser; };
  // The parser needs UseHardwareFilter set and LowBandWidth clear; the rows are the one
  // combination that works and two that each break one condition.
  for (const Row& row : {Row{true, false, true}, Row{false, false, false}, Row{true, true, false}}) {
    TDeviceEntry e = MakeEntry(core::ttATSC);
    if (row.wholeStream) e.Options.Include(core::UseHardwareFilter);
    if (row.lowBandwidth) e.Options.Include(core::LowBandWidth);
    Rig r(e);
    ASSERT_TRUE(r.dev.Open());
    ASSERT_TRUE(r.dev.SetTuner(Atsc()));
    EXPECT_EQ(r.dev.HasPid(0x1FFB), row.parser);
    EXPECT_EQ(!r.factory.made.empty(), row.parser);
    if (row.parser) {
      EXPECT_EQ(r.factory.made[0]->kind, "atsc");
      EXPECT_EQ(r.factory.atscOwner, r.dev.Handle());
    }
  }
}

TEST(SetTuner, RetuneFreesTheParsersOfTheOldTransponder) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836)));
  ASSERT_TRUE(r.dev.SetTuner(Sat(12188)));
  EXPECT_EQ(r.factory.made.size(), 2u);
  // Exactly one entry for 0x12: the old parser's filter is gone rather than doubled, and the
  // packet sent next reaches the second parser. made[0] is not read, as its parser may be freed.
  EXPECT_EQ(r.dev.FilterPids(), (std::vector<uint16_t>{0x12}));
  r.Send(0x12);
  EXPECT_EQ(r.factory.made[1]->packets, 1);
}

TEST(SetTuner, StopStreamOptionStopsAroundTheRetune) {
  TDeviceEntry e = MakeEntry();
  e.Options.Include(core::StopStream);
  Rig r(e);
  ASSERT_TRUE(r.dev.Open());
  EXPECT_EQ(r.dev.Count("RunDevice"), 0) << "streams only once tuned";
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836)));
  // Without this option Open itself starts the stream; with it RunDevice waits for the first tune,
  // and a retune is wrapped in StopDevice and RunDevice.
  EXPECT_EQ(r.dev.calls, (std::vector<std::string>{"OpenDevice", "TuneDevice", "RunDevice"}));
  ASSERT_TRUE(r.dev.SetTuner(Sat(12188)));
  EXPECT_EQ(r.dev.calls, (std::vector<std::string>{"OpenDevice", "TuneDevice", "RunDevice", "StopDevice", "TuneDevice",
                                                   "RunDevice"}));
}

// ---- The portal and the hidden window ----------------------------------------

TTuningRec PortalTransponder(uint16_t stream) {
  // Service 10 differs from the portal's own 17 or 18, so a test can tell the tuned record from
  // the one the portal parser gets.
  TTuningRec t = Sat(11797, 10);
  t.NetworkID = 133;
  t.StreamID = stream;
  return t;
}

// Follows one portal from start to end: PAT, PMT, portal PID, hand-over, move, retune. Each stage
// relies on the state the stage before left behind, so the order matters.
TEST(HiddenWindow, PortalParserFindsThePortalAndHandsOverToThePremiereParser) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(PortalTransponder(3)));
  ASSERT_NE(r.factory.portal, nullptr);
  EXPECT_EQ(r.factory.portal->service.SID, 17);
  // Sat set 0x100, but that belongs to service 10; zero leaves the portal's PMT PID to be learnt
  // from the PAT.
  EXPECT_EQ(r.factory.portal->service.PMTPID, 0);
  EXPECT_EQ(r.factory.portalOwner, r.dev.Handle());
  r.Send(0);
  EXPECT_EQ(r.factory.portal->packets, 1);

  // The parser learnt its PMT PID from the PAT and says so.
  r.factory.portal->pmtPid = 0x64;
  // The message carries no PID, its last argument is 0; the device takes 0x64 from the parser's
  // PmtPid().
  win::PostMessage(r.dev.Handle(), core::WM_DVBNOTIFY, core::DVBN_PMT_PID, 0);
  // PostMessage only queues; the device's handler runs in this call, so the checks must come after
  // it.
  win::ProcessMessages();
  r.Send(0x64);
  EXPECT_EQ(r.factory.portal->packets, 2);

  // A portal PID that no packet can carry is ignored.
  win::PostMessage(r.dev.Handle(), core::WM_DVBNOTIFY, core::DVBN_PORTAL_PID, 0x10064);
  win::ProcessMessages();
  // Cut to 16 bits, 0x10064 would become 0x64, a usable PID, so the value has to be checked at
  // full width.
  EXPECT_EQ(r.dev.PremiereParser(), nullptr);
  EXPECT_NE(r.dev.PortalParser(), nullptr);

  // The portal is on PID 0x1F0: the Premiere parser takes over.
  win::PostMessage(r.dev.Handle(), core::WM_DVBNOTIFY, core::DVBN_PORTAL_PID, 0x1F0);
  win::ProcessMessages();
  EXPECT_EQ(r.dev.PortalParser(), nullptr);
  ASSERT_NE(r.dev.PremiereParser(), nullptr);
  auto* premiere = static_cast<TFakeParser*>(r.dev.PremiereParser());
  EXPECT_EQ(premiere->Pid(), 0x1F0);
  ASSERT_EQ(premiere->services.size(), 1u);
  EXPECT_EQ(premiere->services[0].SID, 10) << "the tuned record, not the portal's";
  EXPECT_EQ(r.dev.FilterPids(), (std::vector<uint16_t>{0x12, 0x1F0}));

  // A later move takes the parser off its old PID.
  win::PostMessage(r.dev.Handle(), core::WM_DVBNOTIFY, core::DVBN_PORTAL_PID, 0x1F1);
  win::ProcessMessages();
  EXPECT_EQ(r.dev.FilterPids(), (std::vector<uint16_t>{0x12, 0x1F1}));
  r.Send(0x1F1);
  EXPECT_EQ(premiere->packets, 1);

  ASSERT_TRUE(r.dev.SetTuner(Sat(12188)));
  EXPECT_EQ(r.dev.PremiereParser(), nullptr);
  EXPECT_EQ(r.dev.FilterPids(), (std::vector<uint16_t>{0x12}));
}

TEST(HiddenWindow, Stream4PortalIsService18) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(PortalTransponder(4)));
  ASSERT_NE(r.factory.portal, nullptr);
  EXPECT_EQ(r.factory.portal->service.SID, 18);
}

TEST(HiddenWindow, GuideParserPidRequests) {
  TDeviceEntry e = MakeEntry(core::ttATSC);
  e.Options.Include(core::UseHardwareFilter);
  Rig r(e);
  ASSERT_TRUE(r.dev.Open());
  ASSERT_TRUE(r.dev.SetTuner(Atsc()));
  // The PID travels in the third argument here, unlike the portal PID message, where it is the
  // fourth.
  win::PostMessage(r.dev.Handle(), AddEpgPidMessage, 0x1D00, 0);
  win::PostMessage(r.dev.Handle(), AddEpgPidMessage, 0, 0);  // PID 0 is never asked for
  win::ProcessMessages();
  EXPECT_EQ(r.dev.FilterPids(), (std::vector<uint16_t>{0x1FFB, 0x1D00}));
  r.Send(0x1D00);
  EXPECT_EQ(r.factory.made[0]->packets, 1);
  win::PostMessage(r.dev.Handle(), RemoveEpgPidMessage, 0x1D00, 0);
  win::ProcessMessages();
  EXPECT_EQ(r.dev.FilterPids(), (std::vector<uint16_t>{0x1FFB}));
}

TEST(HiddenWindow, RequestsWithoutAParserAreIgnored) {
  Rig r;
  ASSERT_TRUE(r.dev.Open());
  win::PostMessage(r.dev.Handle(), AddEpgPidMessage, 0x1D00, 0);
  win::PostMessage(r.dev.Handle(), core::WM_DVBNOTIFY, core::DVBN_PMT_PID, 0);
  win::ProcessMessages();
  EXPECT_EQ(r.dev.FilterCount(), 0);
}

// ---- Sharing -------------------------------------------------------------------

TEST(CanShare, Rules) {
  // Each row edits a pair that starts out as services 1 and 2 on the same transponder; the device
  // is tuned to current and then asked whether asked may join.
  struct Row {
    const char* name;
    uint32_t options;  // bits of THardwareOption
    // One bit per group: 0x01 serves group 0 and so refuses group 1, and group 8 has no bit even
    // in 255.
    uint8_t groups;
    std::function<void(TTuningRec& current, TTuningRec& asked)> edit;
    bool registerVideo;
    bool shares;
  };
  const auto bit = [](core::THardwareOption o) { return 1u << o; };
  const Row rows[] = {
      {"same transponder", 0, 255, [](auto&, auto&) {}, false, true},
      {"other transponder", 0, 255, [](auto&, auto& a) { a.Frequency = 12188; }, false, false},
      {"second generation without DVBS2", 0, 255, [](auto&, auto& a) { a.SatModulation = 4; }, false, false},
      {"second generation with DVBS2", bit(core::DVBS2), 255, [](auto&, auto& a) { a.SatModulation = 4; }, false, true},
      {"group not served", 0, 0x01, [](auto&, auto& a) { a.Group = 1; }, false, false},
      {"group above 7", 0, 255, [](auto&, auto& a) { a.Group = 8; }, false, false},
      {"two scrambled services", 0, 255,
       [](auto& c, auto& a) { c.Encrypted = a.Encrypted = core::EncScrambled; c.VPID = 0x100; a.VPID = 0x200; }, false, false},
      {"two scrambled services, multi-channel CAM", bit(core::MultiPID) | bit(core::HasCI), 255,
       [](auto& c, auto& a) { c.Encrypted = a.Encrypted = core::EncScrambled; c.VPID = 0x100; a.VPID = 0x200; }, false, true},
      {"one scrambled service", 0, 255, [](auto& c, auto& a) { a.Encrypted = core::EncScrambled; a.VPID = 0x200; }, false, true},
      {"low bandwidth, video not filtered", bit(core::LowBandWidth), 255, [](auto&, auto& a) { a.VPID = 0x200; }, false, false},
      {"low bandwidth, video filtered", bit(core::LowBandWidth), 255, [](auto&, auto& a) { a.VPID = 0x200; }, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TDeviceEntry e = MakeEntry();
    // Overwrites the whole set, so the outcome depends on the row's options and not on those
    // MakeEntry put there.
    e.Options.Bits = row.options;
    e.Groups = row.groups;
    Rig r(e);
    ASSERT_TRUE(r.dev.Open());
    TTuningRec current = Sat(11836, 1), asked = Sat(11836, 2);
    row.edit(current, asked);
    ASSERT_TRUE(r.dev.SetTuner(current));
    TPacketSink video;
    // 0x200 is the video PID that the last two rows ask for; once it is registered, sharing adds
    // no further video stream.
    if (row.registerVideo) r.dev.AddPid(0x200, 0, video.Callback());
    EXPECT_EQ(r.dev.CanShare(asked), row.shares);
  }
}

// ---- Life and counting -----------------------------------------------------------

TEST(Lifecycle, OpenStartsTheStreamAndCloseUndoesEverything) {
  TDeviceEntry e = MakeEntry();
  e.Options.Include(core::LNBOFf);
  Rig r(e);
  ASSERT_TRUE(r.dev.Open());
  EXPECT_TRUE(r.dev.Opened);
  EXPECT_EQ(r.dev.StreamState, 2);
  ASSERT_TRUE(r.dev.SetTuner(Sat(11836)));
  // The open update must not keep Close from emptying the PID table in the hardware, which
  // appliedPids shows below.
  r.dev.BeginPidUpdate();  // left open by a careless user
  // Leaves only what Close does in the list, so the order stop, LNB off, close can be compared
  // exactly.
  r.dev.calls.clear();
  r.dev.Close();
  EXPECT_FALSE(r.dev.Opened);
  EXPECT_EQ(r.dev.StreamState, 0);
  EXPECT_EQ(r.dev.calls, (std::vector<std::string>{"StopDevice", "SwitchLNBOff", "CloseDevice"}));
  EXPECT_EQ(r.dev.FilterCount(), 0);
  EXPECT_EQ(r.dev.appliedPids, std::vector<uint16_t>{}) << "the cleared table reached the hardware";
  EXPECT_EQ(r.dev.EPGParser(), nullptr);
  r.dev.Close();
  EXPECT_EQ(r.dev.Count("CloseDevice"), 1);
}

TEST(Lifecycle, AFailedOpenClosesTheDeviceAgain) {
  for (bool openFails : {true, false}) {
    Rig r;
    r.dev.openResult = !openFails;
    // Set in both rounds, but it matters only when the open works: then RunDevice is tried once
    // and fails. In both rounds CloseDevice must be called exactly once.
    r.dev.runResult = false;
    EXPECT_FALSE(r.dev.Open());
    EXPECT_FALSE(r.dev.Opened);
    EXPECT_EQ(r.dev.Count("CloseDevice"), 1);
    EXPECT_EQ(r.dev.Count("RunDevice"), openFails ? 0 : 1);
  }
}

TEST(Lifecycle, AllocationAndUsageCounting) {
  TFakeDevice dev;
  EXPECT_EQ(dev.Release(), 0);
  EXPECT_EQ(dev.AllocCount(), 0);
  dev.AddRef();
  dev.AddRef();
  EXPECT_EQ(dev.Release(), 1);
  EXPECT_EQ(dev.Usage, huView);
  dev.SetUsage(huRecord);
  dev.SetUsage(huRecord);
  // Recording is counted: two recordings began, so the view request does not lower the usage, and
  // it takes two EndUsage calls to get back to huView.
  dev.SetUsage(huView);
  EXPECT_EQ(dev.Usage, huRecord) << "stays recording while a recording holds it";
  dev.EndUsage(huRecord);
  EXPECT_EQ(dev.Usage, huRecord);
  dev.EndUsage(huRecord);
  EXPECT_EQ(dev.Usage, huView);
  EXPECT_EQ(dev.RecordCount(), 0);
  dev.EndUsage(huRecord);
  EXPECT_EQ(dev.RecordCount(), 0);
  dev.SetUsage(huScan);
  EXPECT_EQ(dev.Usage, huScan);
}

TEST(Lifecycle, EntrySettingsAreCopiedAndClamped) {
  TDeviceEntry e = MakeEntry();
  // Priority is limited to the range -2 to 2: 7 becomes 2 and, further down, -9 becomes -2.
  e.Priority = 7;
  e.MaxCIChannels = 4;
  TFakeDevice single(e);
  EXPECT_EQ(single.Priority, 2);
  EXPECT_EQ(single.MaxCIChannels, 1) << "several channels only with MultiPID";
  e.Options.Include(core::MultiPID);
  e.Priority = -9;
  TFakeDevice multi(e);
  EXPECT_EQ(multi.MaxCIChannels, 4);
  EXPECT_EQ(multi.Priority, -2);
  EXPECT_EQ(multi.CurrentTuning.TunerType, core::ttSatellite);
  EXPECT_EQ(multi.MaxPids, 8192);
  EXPECT_TRUE(multi.HasOption(core::MultiPID));
  multi.SetOption(core::MultiPID, false);
  EXPECT_FALSE(multi.HasOption(core::MultiPID));

  // A partner is the same device with another tuner type: a different DeviceNr or an equal tuner
  // type rules it out.
  TDeviceEntry other = e;
  other.TunerType = core::ttTerrestrial;
  EXPECT_TRUE(multi.IsHybridPartner(other));
  other.DeviceNr = 1;
  EXPECT_FALSE(multi.IsHybridPartner(other));
  EXPECT_FALSE(multi.IsHybridPartner(e));
}

TEST(Lifecycle, RemoveCIChannelOnlyForAnOpenDeviceOfItsType) {
  Rig r;
  // The answer is true although the CAM was not called: having nothing to do counts as success,
  // here for a closed device and below during a scan.
  EXPECT_TRUE(r.dev.RemoveCIChannel(Sat(11836, 5)));
  EXPECT_TRUE(r.cam->calls.empty());
  ASSERT_TRUE(r.dev.Open());
  EXPECT_TRUE(r.dev.RemoveCIChannel(Sat(11836, 5)));
  EXPECT_EQ(r.cam->calls, (std::vector<std::string>{"Remove 5"}));
  r.dev.SetUsage(huScan);
  EXPECT_TRUE(r.dev.RemoveCIChannel(Sat(11836, 6)));
  EXPECT_EQ(r.cam->calls.size(), 1u);
}

}  // namespace
}  // namespace hardware::test

namespace hardware::test {
namespace {

// The capture thread is raised to the device's priority where the system
// permits it, and otherwise runs on as it was with one debug line; it is never
// lowered.
TEST(CaptureThread, RunsAtTheDevicesPriorityOrLogsTheFallback) {
  for (int level : {-2, 0, 2}) {
    SCOPED_TRACE(level);
    TDeviceEntry e = MakeEntry();
    e.Priority = level;
    TFakeDevice dev(e);
    TLines log;
    dev.Log = &log;
    // PID 0x1FFF marks a null packet, which is mere stuffing, so the test exercises little besides
    // the priority handling.
    const uint8_t packet[188] = {0x47, 0x1F, 0xFF, 0x10};
    int before = 0, after = 0, afterSecond = 0;
    // A thread of its own keeps a raised priority from sticking to the test's main thread; on
    // Linux getpriority with 0 reads the calling thread.
    std::thread capture([&] {
      before = getpriority(PRIO_PROCESS, 0);
      dev.ProcessBuffer(packet, 188);
      after = getpriority(PRIO_PROCESS, 0);
      dev.ProcessBuffer(packet, 188);  // applied once per stream start
      afterSecond = getpriority(PRIO_PROCESS, 0);
    });
    capture.join();
    EXPECT_EQ(afterSecond, after);
    const int wanted = rtl::NiceForPriority(level);
    // Lower nice values mean higher priority: a thread at 0 with 5 wanted already runs higher and
    // must stay at 0, without a log line.
    if (before <= wanted) {
      EXPECT_EQ(after, before) << "never lowered";
      EXPECT_TRUE(log.lines.empty());
    } else if (after == wanted) {
      EXPECT_TRUE(log.lines.empty());
    } else {
      // Reached when raising was refused. Two buffers went through, yet exactly one line is
      // expected, so the attempt is not repeated for each buffer.
      EXPECT_EQ(after, before);
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], "-1 TDVBHardware.ProcessBuffer capture thread priority " + std::to_string(level) +
                                  " not permitted, left as it is");
    }
  }
}

}  // namespace
}  // namespace hardware::test
