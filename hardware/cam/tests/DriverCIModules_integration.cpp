// The CAM modules on driver properties against simulated drivers and a
// scripted CAM, on the virtual clock: the Twinhan poll and its add/replace
// rule, the FireDTV library's notifications and MMI objects, and the Digital
// Devices CI filter's poll. Each vendor runs one table of scenarios.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/UDvbMessages.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UDDCIModule.h"
#include "hardware/cam/UDriverCIModules.h"
#include "hardware/cam/UFireDTVCIModule.h"
#include "hardware/cam/UFireDTVMMI.h"
#include "hardware/cam/UTwinhanCIModule.h"
#include "hardware/tests/BDAWorld.h"
#include "hardware/cam/tests/SimFireDTV.h"
#include "platform/bda/VendorCi.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Messages.h"
#include "sim/tuner/VendorCiPersonalities.h"
#include "sim/tuner/tests/SimGraph.h"
#include "testing/PmtSections.h"

namespace hardware::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The PMT PIDs lie 0x100 apart because Feed puts each service's one stream on pmtPid + 1 (A on
// 0x101, B on 0x201). A new entry must keep clear of both PIDs.
struct Service {
  char name;
  uint16_t sid, pmtPid;
};
constexpr Service kServices[] = {{'A', 1, 0x100}, {'B', 2, 0x200}, {'C', 3, 0x300}};

// Steps name a service by one letter. A letter that is not in the table gives A instead of
// failing, so a typing slip in a step quietly becomes service A.
const Service& Find(char name) {
  for (const Service& s : kServices)
    if (s.name == name) return s;
  return kServices[0];
}

// StreamID has to match the transport stream id that Feed writes into its PAT, and SID and PMTPID
// have to match the PMT sections, so that a channel set here and the stream fed later describe the
// same service.
core::TTuningRec Rec(const Service& s) {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11836;
  t.Symbolrate = 27500;
  t.StreamID = 0x425;
  t.SID = s.sid;
  t.PMTPID = s.pmtPid;
  t.Encrypted = 1;
  return t;
}

// An empty list gives an empty string, which is why an expected log line such as "sent " ends in a
// space: nothing came after the verb.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// What OnMMI sees: "mmi <kind> <title>|<subtitle>|<bottom>|<items, comma-separated>",
// "mmi 3 <prompt> <blind> <length>" for an enquiry, "mmi gone" without a CAM.
std::string Shown(TDVBCIModule& m) {
  // Presence is asked first because OnMMI is also raised when the CAM goes away. The log then
  // reads "mmi gone" whether or not an older object could still be fetched.
  if (!m.CAMPresent()) return "mmi gone";
  TMMIObject o;
  int32_t kind = 0;
  if (m.GetMMIObject(o, kind) != com::S_OK) return "mmi none";
  if (kind == mkEnquiry)
    return "mmi 3 " + FieldText(o.EnquiryText) + " " + std::to_string(o.Blind) + " " + std::to_string(o.AnswerLength);
  // ItemCount, not the size of the array, bounds the loop, so the log shows how many items the
  // module accepted. With two items the tail reads "One,Two"; with none it ends after the last
  // bar.
  std::string items;
  for (int32_t i = 0; i < o.ItemCount; ++i) items += (i ? "," : "") + o.Item(i);
  return "mmi " + std::to_string(kind) + " " + FieldText(o.Title) + "|" + FieldText(o.SubTitle) + "|" +
         FieldText(o.BottomLine) + "|" + items;
}

// A tuner whose driver speaks one vendor's CI, with a scripted CAM behind it,
// and the module under test on it. Steps are words; what they observe goes to log.
class Rig {
public:
  Rig(sim::VendorCi vendor, uint8_t bdaVendor, std::string tunerName = "Sim CI Tuner") {
    // Personalities are registered by name and each one is bound to this rig's slot. The running
    // number gives every rig a name of its own, so a later scenario cannot pick up the CAM of an
    // earlier one.
    static int serial = 0;
    const std::string personality = "driver-ci-" + std::to_string(++serial);
    sim::RegisterCiPersonality(personality, vendor, slot);
    dshow::RegisterClasses();
    auto w = SatWorld();
    w->Bda({.name = tunerName, .bda = {.personality = personality, .components = {{.name = "Sim CI"}}}});
    install = std::make_unique<sim::TSimInstallation>(w);
    device = std::make_unique<TBDADevice>(SimEntry(*install, 0, bdaVendor));
    device->Log = &lines;
    device->TunerFilter = sim_test::Bind(sim_test::Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER).at(0).moniker.Get());
    // The chain is the tuner followed by the receiver component, in that order. The last test cuts
    // it to one entry to get a device without the CI filter.
    device->FilterChain = {device->TunerFilter,
                           sim_test::Bind(sim_test::Enumerate(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT).at(0).moniker.Get())};
  }
  ~Rig() {
    // The module works on the device, so it goes first. Doing it here also matters for log: that
    // member is declared after module and would be destroyed before it, while OnMMI still writes
    // to it.
    module.reset();
    device.reset();
  }

  void Attach(std::unique_ptr<TDVBCIModule> m) {
    module = std::move(m);
    // The handler is set on a finished module, so an event raised inside the constructor would not
    // appear in the log.
    module->OnMMI = [this](TDVBCIModule& mod) { log.push_back(Shown(mod)); };
  }
  TBDACIHandleModule& Handle() { return static_cast<TBDACIHandleModule&>(*module); }

  void Tick(uint64_t ms) {
    // Moving the virtual clock does not by itself deliver messages; the pump afterwards lets the
    // work that has come due run on this thread before the next step looks at the result.
    clock.Advance(ms);
    win::ProcessMessages();
  }
  // Sends a PAT that lists all three services, then a PMT for just the services named, so "feed
  // BC" leaves A announced but without a new PMT. The final pump delivers what the parsers posted.
  void Feed(const std::string& names) {
    std::vector<std::pair<uint16_t, uint16_t>> programs;
    for (const Service& s : kServices) programs.push_back({s.sid, s.pmtPid});
    Send(0, pmt_test::Pat(0x425, version, programs));
    for (char n : names) {
      const Service& s = Find(n);
      Send(s.pmtPid, pmt_test::Pmt(s.sid, version, uint16_t(s.pmtPid + 1), pmt_test::Ca(0x0B00, 0x1FF0),
                                   {{0x02, uint16_t(s.pmtPid + 1)}}));
    }
    // PAT and PMT carry a five-bit version number, so it wraps from 31 to 0. Raising it on each
    // call makes a repeated "feed B" a changed table and not a repeat that a parser may skip.
    version = uint8_t((version + 1) & 31);
    win::ProcessMessages();
  }
  void Send(uint16_t pid, const Bytes& section) {
    for (const auto& p : writer.Sections(pid, {section})) device->ProcessTSPacket(p.data());
  }
  // The CA PMTs the CAM received since the last look, as "<list management>:<program>".
  std::string Sent(size_t programAt) {
    const auto all = slot->Recorded().caPmts;
    std::vector<std::string> out;
    // The position is kept in a member, so a second "sent" with no traffic in between logs an
    // empty list. Scenarios rely on this to show that nothing was resent.
    for (; seen < all.size(); ++seen) {
      const Bytes& b = all[seen];
      // The program number is big-endian at programAt, and a CA PMT too short to hold it shows as
      // "?". Twinhan uses 1, just after the list management byte. FireDTV uses 5: two leading
      // bytes, then table id and section length take three more. Bytes 04 00 02 read at 1 give
      // "4:2".
      out.push_back(b.size() > programAt + 1 ? std::to_string(b[0]) + ":" + std::to_string(b[programAt] << 8 | b[programAt + 1])
                                             : "?");
    }
    return "sent " + Join(out);
  }
  // Unlike Sent this does not consume anything: each call lists the answers from the start of the
  // scenario, as kind/answer/text/menu id. A choice without text leaves an empty field, as in
  // "1/2//1".
  std::string Answers() {
    std::vector<std::string> out;
    for (const auto& a : slot->Recorded().answers)
      out.push_back(std::to_string(a.kind) + "/" + std::to_string(a.answer) + "/" + a.text + "/" + std::to_string(a.menuId));
    return "answers " + Join(out);
  }
  com::HRESULT Answer(int32_t kind, int32_t answer, const std::string& text, bool cancel) {
    TMMIObject a;
    a.Kind = kind;
    a.Answer = answer;
    SetFieldText(a.AnswerText, text);
    return module->SendMMIAnswer(a, kind, cancel);
  }

  // Steps every vendor shares; false for one it does not know.
  bool Common(const std::string& verb, const std::string& arg) {
    // Without a number the step lasts 500 ms. The Digital Devices loop handles "tick" itself
    // before calling Common because its default is 100 ms.
    if (verb == "tick") Tick(arg.empty() ? 500 : std::stoul(arg));
    else if (verb == "set") module->SetChannel(Rec(Find(arg[0])));
    else if (verb == "feed") Feed(arg);
    else if (verb == "enter") module->EnterMenu();
    else if (verb == "close") module->CloseMMI();
    else if (verb == "active") log.push_back("active " + std::to_string(module->MMIActive));
    else if (verb == "present") log.push_back("present " + std::to_string(module->CAMPresent()));
    else if (verb == "name") {
      std::string n;
      module->GetCAMName(n);
      log.push_back("name " + n);
    } else if (verb == "cam") slot->SetPresent(arg == "1");
    else if (verb == "usage") device->Usage = arg == "scan" ? huScan : huView;
    else if (verb == "answers") log.push_back(Answers());
    else if (verb == "menus") log.push_back("menus " + std::to_string(slot->Recorded().menuEntries) + "/" +
                                            std::to_string(slot->Recorded().menuCloses));
    else return false;
    // The vendor loops try Common first and go on to their own verbs only when it returns false. A
    // vendor verb spelled like one above would therefore never be reached.
    return true;
  }

  // Declaration order matters here. The clock and its scope come first, so virtual time is in
  // force while everything below is built and destroyed. The installation and the log lines
  // precede the device that uses them, and so outlive it.
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped{clock};
  std::shared_ptr<sim::SimCiSlot> slot = std::make_shared<sim::SimCiSlot>();
  std::unique_ptr<sim::TSimInstallation> install;
  TLogLines lines;
  std::unique_ptr<TBDADevice> device;
  std::unique_ptr<TDVBCIModule> module;
  std::vector<std::string> log;
  testing_support::TsWriter writer;
  uint8_t version = 0;
  size_t seen = 0;
};

// The log is compared as a whole after the last step. Most steps write nothing themselves, and a
// "tick" or "enter" can add an "mmi" line through OnMMI, so steps and log lines do not pair up one
// to one.
struct Scenario {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> log;
  std::string tunerName = "Sim CI Tuner";
};

// The fixed subtitle and bottom line are part of the expected logs: the Twinhan scenarios on blank
// items count on "Sub" being shown and on "Bottom" being the text an item repeats.
sim::SimMmi Menu(int32_t kind, std::vector<std::string> items, std::string title = "Main") {
  return {.kind = kind, .title = std::move(title), .subTitle = "Sub", .bottomLine = "Bottom", .items = std::move(items)};
}

void Split(const std::string& step, std::string& verb, std::string& arg) {
  std::istringstream in(step);
  // Clearing first is needed: for a step of one word the stream is already at its end, getline
  // fails and leaves arg as it was. "answer 3 3 1234" gives "answer" and "3 3 1234", which callers
  // split again for the kind, the answer and the text.
  verb.clear(), arg.clear();
  in >> verb;
  std::getline(in >> std::ws, arg);
}

// ---- Twinhan ------------------------------------------------------------------------

TEST(DriverCIModules, TwinhanScenarios) {
  // In the "sent" lines the first number is the list management value: 3 is the only entry, 4 is
  // an addition to the list. "sent 4:1" followed by "sent 3:1" thus means that A was first added
  // and later sent as a complete new list.
  const Scenario scenarios[] = {
      {"state 11 counts as present without a full resend; 11 to 12 replaces the list",
       {"state 12", "set A", "tick", "feed A", "sent", "state 11", "tick", "present", "sent", "state 12", "tick", "sent"},
       {"sent 4:1", "present 1", "sent ", "sent 3:1"}},
      {"1 and 2 count as present and replace; other states do not",
       {"set A", "tick", "feed A", "sent", "state 2", "tick", "sent", "state 1", "tick", "sent", "state 3", "tick",
        "present", "sent"},
       {"sent 4:1", "sent 3:1", "sent 3:1", "present 0", "sent "}},
      {"two new services join one already sent with list management 4 each",
       {"set A", "tick", "feed A", "sent", "state 0", "tick", "set B", "set C", "feed BC", "state 11", "tick", "ready",
        "sent"},
       {"sent 4:1", "sent 4:2 4:3"}},
      {"a removed scrambled service makes the next pass replace the list",
       {"set A", "tick", "feed A", "set B", "feed B", "sent", "remove A", "feed B", "sent"},
       {"sent 4:1 4:2", "sent 3:2"}},
      {"the CAM's name is read once it is in; a menu is fetched when one waits",
       {"cam 0", "set A", "tick", "name", "cam 1", "queue menu", "enter", "tick", "name", "active", "answer 2", "answers"},
       {"name ", "mmi 1 Main|Sub|Bottom|One,Two", "name Sim CAM", "active 1", "answers 1/2//0"}},
      {"a list whose one item is blank or repeats the bottom line shows the subtitle",
       {"set A", "tick", "queue blank", "enter", "tick", "close", "queue bottom", "enter", "tick"},
       {"mmi 2 Main|Sub|Bottom|Sub", "mmi 2 Main|Sub|Bottom|Sub"}},
      {"an object of unknown kind leaves no menu marked active",
       {"set A", "tick", "queue odd", "enter", "tick", "active", "queue menu", "enter", "tick", "menus"},
       {"active 0", "mmi 1 Main|Sub|Bottom|One,Two", "menus 2/0"}},
      {"the CAM pulled while a menu is open closes it and tells the dialog",
       {"set A", "tick", "queue menu", "enter", "tick", "cam 0", "tick", "active", "menus"},
       {"mmi 1 Main|Sub|Bottom|One,Two", "mmi gone", "active 0", "menus 1/1"}},
      {"small form for most drivers: nine items", {"set A", "tick", "queue twelve", "enter", "tick", "count"},
       {"mmi 1 Main|Sub|Bottom|0,1,2,3,4,5,6,7,8", "count 9"}},
      {"large form for the brands that take it", {"set A", "tick", "queue twelve", "enter", "tick", "count"},
       {"mmi 1 Main|Sub|Bottom|0,1,2,3,4,5,6,7,8,9,10,11", "count 12"}, "Terratec Cinergy S2 CI"},
      {"no poll without a channel list, or for a scan", {"tick", "present", "set A", "usage scan", "tick", "present"},
       {"present 0", "present 0"}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    Rig rig(sim::VendorCi::Twinhan, bvTwinhan, sc.tunerName);
    rig.Attach(std::unique_ptr<TDVBCIModule>(
        static_cast<TDVBCIModule*>(MakeDriverCIModule(*rig.device, "TBDACITwinhanModule").release())));
    auto& twinhan = static_cast<TBDACITwinhanModule&>(*rig.module);
    // The module chooses the form from the tuner's name. In this table just one scenario gives
    // another name, and it is the one that expects all twelve items.
    EXPECT_EQ(twinhan.LargeMMI, sc.tunerName != "Sim CI Tuner");
    for (const std::string& step : sc.steps) {
      std::string verb, arg;
      Split(step, verb, arg);
      if (rig.Common(verb, arg)) continue;
      if (verb == "state") rig.slot->SetStateWord(std::stoi(arg));
      else if (verb == "sent") rig.log.push_back(rig.Sent(1));  // list management, then program_number
      else if (verb == "remove") twinhan.RemoveChannel(Rec(Find(arg[0])));
      else if (verb == "ready") {  // from no listed parser: a pass over what is not yet sent
        win::PostMessage(twinhan.Window(), core::WM_DVBNOTIFY, core::DVBN_PMT_READY, 1);
        win::ProcessMessages();
      }
      else if (verb == "answer") rig.Answer(mkMenu, std::stoi(arg), "", false);
      else if (verb == "count") {
        // Reads the count from the object itself, as a check separate from the item list that
        // Shown wrote to the log.
        TMMIObject o;
        int32_t kind = 0;
        twinhan.GetMMIObject(o, kind);
        rig.log.push_back("count " + std::to_string(o.ItemCount));
      } else if (verb == "queue") {
        std::vector<std::string> twelve;
        // Each item's text is its own index, so the log shows where a list was cut: the small form
        // ends at 8, the large form at 11.
        for (int i = 0; i < 12; ++i) twelve.push_back(std::to_string(i));
        // Lookup goes through at(), so a misspelt object name throws and fails the test instead of
        // queueing nothing. "blank" and "bottom" hold stray white space on purpose, to show that
        // it does not count as text.
        const std::map<std::string, sim::SimMmi> objects = {
            {"menu", Menu(mkMenu, {"One", "Two"})},
            {"blank", Menu(mkList, {" \t "})},
            {"bottom", Menu(mkList, {" Bottom\r"})},
            {"odd", Menu(7, {"x"})},
            {"twelve", Menu(mkMenu, twelve)},
        };
        rig.slot->QueueMmi(objects.at(arg));
      } else ADD_FAILURE() << "unknown step " << step;
    }
    EXPECT_EQ(rig.log, sc.log);
  }
}

// ---- FireDTV ------------------------------------------------------------------------

// Text objects and MMI APDU bodies as a CAM writes them.
std::string TextObject(const std::string& text, uint32_t tag = kMMITagTextLast) {
  // Three tag bytes, one length byte, then the text: "T1" becomes the tag, 02, 'T', '1'. One
  // length byte holds only up to 127 in this coding, so keep the texts short.
  return std::string{char(tag >> 16), char(tag >> 8), char(tag), char(text.size())} + text;
}
std::string MenuBody(std::vector<std::string> texts) {
  // The leading byte counts the choices, not the texts: the first three are title, subtitle and
  // bottom line. {"T1", "S1", "B1", "a", "b"} gives 2. The comparison keeps the unsigned
  // subtraction from wrapping for shorter lists. Unused headings are passed as "" to hold their
  // place.
  std::string body(1, char(texts.size() > 3 ? texts.size() - 3 : 0));
  for (const auto& t : texts) body += TextObject(t);
  return body;
}

TEST(DriverCIModules, FireDTVScenarios) {
  const std::string tuner = "FireDTV S2 Sim";
  // Each entry is the APDU tag and the body. Lengths are given explicitly because a zero byte
  // would end a plain literal. "enq" is 6 bytes, two of header and four of text; "enq-short" stops
  // after the first, and its expected log has no prompt and a length of 0.
  const std::map<std::string, std::pair<uint32_t, std::string>> objects = {
      {"menu", {kMMITagMenuLast, MenuBody({"T1", "S1", "B1", "a", "b"})}},
      {"more", {kMMITagMenuMore, std::string(1, '\0') + TextObject("T2")}},
      {"last", {kMMITagMenuLast, std::string(1, '\0') + TextObject("T3")}},
      {"list", {kMMITagListLast, MenuBody({"L", "", "", "x"})}},
      {"enq", {kMMITagEnq, std::string("\x01\x04PIN?", 6)}},
      {"enq-short", {kMMITagEnq, std::string("\x01", 1)}},
      {"close", {kMMITagCloseMMI, std::string(1, '\0')}},
  };
  // 4097 is 0x1001, the handle of the library's second device. A "calls" line runs all calls of
  // one function together: "4097 1 4 1234 4097 0 0" is an answer with its length and text, then a
  // cancel with neither. In "1:1 2:2" the list management values mean first and last.
  const Scenario scenarios[] = {
      {"the library's device is the one whose display string is the tuner's friendly name",
       {"handle", "name", "present", "calls FS_CI_Open", "calls FS_RegisterNotifications",
        "calls FS_RegisterGeneralNotifications"},
       {"handle 2", "name Fire CAM", "present 1", "FS_CI_Open 4097", "FS_RegisterNotifications 4097 window",
        "FS_RegisterGeneralNotifications window"}},
      {"a notification for another handle is swallowed",
       {"mmi menu other", "calls FS_CI_GetMMIObject", "removed other", "present"},
       {"FS_CI_GetMMIObject", "present 1"}},
      {"menu_more keeps what it does not overwrite; menu_last starts empty",
       {"set A", "mmi menu", "mmi more", "mmi last", "active"},
       {"mmi 1 T1|S1|B1|a,b", "mmi 1 T2|S1|B1|", "mmi 1 T3|||", "active 1"}},
      {"a list, an enquiry, one too short for its text, and the CAM's close",
       {"set A", "mmi list", "mmi enq", "mmi enq-short", "mmi close", "active", "calls FS_CI_CloseMMI"},
       {"mmi 2 L|||x", "mmi 3 PIN? -1 4", "mmi 3  -1 0", "active 0", "FS_CI_CloseMMI 4097"}},
      {"no channel list, or no MMI object waiting: nothing",
       {"mmi none", "set A", "mmi none", "calls FS_CI_GetMMIObject"},
       {"FS_CI_GetMMIObject 4097"}},
      {"answers: a menu choice, an enquiry's text, an enquiry cancelled",
       {"answer 1 2", "answer 3 3 1234", "cancel 3", "calls FS_CI_SendMenuAnswer", "calls FS_CI_SendEnqAnswer"},
       {"FS_CI_SendMenuAnswer 4097 2", "FS_CI_SendEnqAnswer 4097 1 4 1234 4097 0 0"}},
      {"entering and closing the menu through the library",
       {"enter", "active", "enter", "close", "active", "calls FS_CI_EnterMenu", "calls FS_CI_CloseMMI"},
       {"active 1", "active 0", "FS_CI_EnterMenu 4097", "FS_CI_CloseMMI 4097"}},
      {"raw PMT sections through the property, every pass the whole list",
       {"set A", "set B", "feed AB", "sent"},
       {"sent 1:1 2:2 1:1 2:2"}},
      {"removal tells the dialog; insertion reads the CAM again and sends the list",
       {"set A", "feed A", "sent", "cam 0", "removed", "present", "cam 1", "inserted", "present", "sent"},
       {"sent 3:1", "mmi gone", "present 0", "present 1", "sent 3:1"}},
      {"notifications are ignored for a scan", {"set A", "usage scan", "mmi menu", "removed", "present"},
       {"present 1"}},
      {"both registrations end before the window goes",
       {"free", "calls FS_UnregisterNotifications", "general"},
       {"FS_UnregisterNotifications window 4097", "posts 0"}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    Rig rig(sim::VendorCi::FireDTV, bvFireDTV, tuner);
    // The tuner's name is the second of two display strings, so a module that simply took the
    // first device would log "handle 1".
    TSimFireDTV fd({"FireDTV C/CI Sim", tuner});
    auto& lib = fd.lib;
    // Set before the module is attached, because the first scenario asks for the name without any
    // tick in between.
    lib.SetStrings("cam-name", {"Fire CAM"});
    rig.Attach(MakeCIModule<TBDACIFireDTVModule>(*rig.device, fd.api));
    auto* fire = static_cast<TBDACIFireDTVModule*>(rig.module.get());
    // Handle and window are copied now because "free" destroys the module, after which fire
    // dangles. Steps that follow a "free" may use just these copies and the library's records.
    const uint32_t handle = fire->FireDTVHandle;
    const uint32_t window = fire->Window().value;
    auto fireEvent = [&](const std::string& event, std::vector<int64_t> args, std::vector<std::string> texts = {}) {
      fd.Fire(event, std::move(args), std::move(texts));
    };
    for (const std::string& step : sc.steps) {
      std::string verb, arg;
      Split(step, verb, arg);
      std::string word, rest;
      Split(arg, word, rest);
      // The next handle up, 4098, stands for a device that is not the module's. The word may come
      // second, as in "mmi menu other", or first, as in "removed other".
      const uint32_t target = rest == "other" || word == "other" ? handle + 1 : handle;
      if (rig.Common(verb, arg)) continue;
      if (verb == "handle") rig.log.push_back("handle " + std::to_string(handle - 0x1000 + 1));
      else if (verb == "sent") rig.log.push_back(rig.Sent(5));  // list management, ok_descrambling, the section
      else if (verb == "mmi" && word == "none") {  // a notice with no object behind it
        // Posts the module's own message directly, so the library has no object to hand out.
        // Before "set A" the module does not even ask; afterwards it asks once, which is the
        // single call the scenario expects.
        win::PostMessage(fire->Window(), TBDACIFireDTVModule::kMMIWaiting, handle);
        win::ProcessMessages();
      }
      else if (verb == "mmi") fireEvent("mmi", {target, objects.at(word).first, -1}, {objects.at(word).second});
      else if (verb == "removed" || verb == "inserted") fireEvent(verb, {target});
      else if (verb == "answer" || verb == "cancel") {
        std::string kind, rest2;
        Split(arg, kind, rest2);
        std::string answer, text;
        Split(rest2, answer, text);
        // Each answer in this table has to succeed. A cancel carries no number, so its answer
        // becomes 0.
        EXPECT_EQ(rig.Answer(std::stoi(kind), answer.empty() ? 0 : std::stoi(answer), text, verb == "cancel"), com::S_OK);
      } else if (verb == "free") {
        rig.module.reset();
      } else if (verb == "general") {
        // Counting restarts here, so posts from before the module was freed do not matter. Zero
        // after the next notification shows that the general registration has ended as well.
        fd.poster.posts = 0;
        fireEvent("general", {int64_t(win::WM_USER + 9), 0});
        rig.log.push_back("posts " + std::to_string(fd.poster.posts));
      } else if (verb == "calls") {
        std::string line = arg;
        for (const auto& c : lib.CallsOf(arg)) {
          // The window's number is not fixed, so it is logged as a word. The test for zero keeps
          // plain 0 arguments, like those of a cancelled enquiry, from being taken for a window.
          for (int64_t a : c.args) line += " " + (uint32_t(a) == window && a != 0 ? std::string("window") : std::to_string(a));
          if (!c.bytes.empty()) line += " " + std::string(c.bytes.begin(), c.bytes.end());
        }
        rig.log.push_back(line);
      } else ADD_FAILURE() << "unknown step " << step;
    }
    EXPECT_EQ(rig.log, sc.log);
    // The library object is declared after rig and so is destroyed before it; leaving this to
    // rig's destructor would be too late. After a "free" step the call does nothing.
    rig.module.reset();  // while the library it calls is loaded
  }
}

TEST(DriverCIModules, FireDTVWithoutItsLibraryReportsTheCamByPropertyOnly) {
  Rig rig(sim::VendorCi::FireDTV, bvFireDTV);
  // The option must be set before the module is built, since the two resets are expected straight
  // after construction.
  rig.device->Options.Include(core::ResetCI);
  TFireDTVBDA none("/nonexistent/FiresatApi.dll");
  rig.Attach(MakeCIModule<TBDACIFireDTVModule>(*rig.device, none));
  EXPECT_EQ(rig.slot->Recorded().resets, 2) << "the reset property and the reset host message";
  EXPECT_TRUE(rig.module->CAMPresent());
  EXPECT_EQ(rig.Answer(mkMenu, 1, "", false), com::E_FAIL);
  rig.module->EnterMenu();
  EXPECT_FALSE(rig.module->MMIActive);
  // Menus need the library, but the channel list does not: the CA PMT still goes out through the
  // driver property, as the only entry in the list.
  rig.module->SetChannel(Rec(Find('A')));
  rig.Feed("A");
  EXPECT_EQ(rig.Sent(5), "sent 3:1");
}

// ---- Digital Devices ----------------------------------------------------------------

TEST(DriverCIModules, DigitalDevicesScenarios) {
  // "programs" lists service ids, not a count: "programs 2" means that B was named once, and
  // "programs 1" is A. 80004005 is E_FAIL. The last field of an answer is the menu id, 1 for the
  // first object fetched.
  const Scenario scenarios[] = {
      {"no poll before a program is named; the program is named once per SetChannel",
       {"cam 0", "tick", "polls", "present", "set B", "programs", "tick", "polls"},
       {"polls 0", "present 1", "programs 2", "polls 1"}},
      {"menu id 0 right after construction is ignored; the same id twice raises OnMMI once",
       {"set A", "tick", "queue menu", "enter", "tick", "tick", "active"},
       {"mmi 1 Main|Sub|Bottom|One,Two", "active 1"}},
      {"a list count of 255 gives no items; more than 32 gives 32",
       {"set A", "enter", "queue none", "tick", "answer 1 0", "queue many", "tick", "count"},
       {"mmi 2 Main|Sub|Bottom|", "mmi 2 Main|Sub|Bottom|0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,"
                                  "25,26,27,28,29,30,31", "count 32"}},
      {"an enquiry with a hidden answer; answers carry the menu id",
       {"set A", "enter", "queue pin", "tick", "active", "answer 3 3 1234", "cancel 3", "answers"},
       {"mmi 3 PIN -1 4", "active 1", "answers 3/3/1234/1 3/0//1"}},
      {"a menu choice, then closing", {"set A", "enter", "queue menu", "tick", "answer 1 2", "close", "active", "answers", "menus"},
       {"mmi 1 Main|Sub|Bottom|One,Two", "active 0", "answers 1/2//1", "menus 1/1"}},
      {"after DeviceClosing every call fails and the poll stops",
       {"set A", "closing", "tick", "polls", "answer 1 1", "enter", "active", "programs"},
       {"polls 0", "answer 80004005", "active 0", "programs 1"}},
      {"no poll for a scan", {"set A", "usage scan", "tick", "polls"}, {"polls 0"}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    Rig rig(sim::VendorCi::DigitalDevices, bvDigitalDevices);
    rig.Attach(std::unique_ptr<TDVBCIModule>(
        static_cast<TDVBCIModule*>(MakeDriverCIModule(*rig.device, "TBDACIDigitalDevicesModule").release())));
    // The factory can return null, as the last test shows for a device without the CI filter, and
    // the next line dereferences the pointer.
    ASSERT_TRUE(rig.module);
    auto& dd = static_cast<TBDACIDigitalDevicesModule&>(*rig.module);
    // Counts the menu requests that reached the simulated driver since the rig was built. Each
    // scenario has its own rig, so "polls 0" means that none was ever made.
    auto polls = [&] {
      int n = 0;
      for (const auto& c : rig.install->Device(0).Calls())
        n += c.set == bda::KSMETHODSETID_DD_CI && c.id == bda::DD_METHOD_GET_MENU;
      return n;
    };
    for (const std::string& step : sc.steps) {
      std::string verb, arg;
      Split(step, verb, arg);
      if (verb == "tick") {
        rig.Tick(arg.empty() ? 100 : std::stoul(arg));
        continue;
      }
      if (rig.Common(verb, arg)) continue;
      if (verb == "polls") rig.log.push_back("polls " + std::to_string(polls()));
      else if (verb == "closing") dd.DeviceClosing();
      else if (verb == "programs") {
        std::vector<std::string> p;
        for (int32_t n : rig.slot->Recorded().programs) p.push_back(std::to_string(n));
        rig.log.push_back("programs " + Join(p));
      } else if (verb == "count") {
        TMMIObject o;
        int32_t kind = 0;
        dd.GetMMIObject(o, kind);
        rig.log.push_back("count " + std::to_string(o.ItemCount));
      } else if (verb == "answer" || verb == "cancel") {
        std::string kind, rest;
        Split(arg, kind, rest);
        std::string answer, text;
        Split(rest, answer, text);
        const com::HRESULT hr = rig.Answer(std::stoi(kind), answer.empty() ? 0 : std::stoi(answer), text, verb == "cancel");
        // Only a failure is logged, so a successful answer leaves no line and shows up through
        // "answers" instead.
        if (com::FAILED(hr)) {
          std::ostringstream hex;
          hex << std::hex << uint32_t(hr);
          rig.log.push_back("answer " + hex.str());
        }
      } else if (verb == "queue") {
        std::vector<std::string> many;
        // Forty items are more than the 32 an object holds, so the log has to end at 31.
        for (int i = 0; i < 40; ++i) many.push_back(std::to_string(i));
        sim::SimMmi none = Menu(mkList, {"x"});
        // The count is overwritten while the item stays in place. If 255 were taken as a number,
        // "x" would turn up in the log.
        none.itemCount = 255;
        const std::map<std::string, sim::SimMmi> objects = {
            {"menu", Menu(mkMenu, {"One", "Two"})},
            {"none", none},
            {"many", Menu(mkList, many)},
            {"pin", {.kind = mkEnquiry, .enquiry = "PIN", .blind = 1, .answerLength = 4}},
        };
        rig.slot->QueueMmi(objects.at(arg));
      } else ADD_FAILURE() << "unknown step " << step;
    }
    EXPECT_EQ(rig.log, sc.log);
  }
}

TEST(DriverCIModules, DigitalDevicesResetsTheCamOnlyForTheFirstModule) {
  Rig rig(sim::VendorCi::DigitalDevices, bvDigitalDevices);
  rig.device->Options.Include(core::ResetCI);
  const int32_t before = TBDACIDigitalDevicesModule::ModuleCount();
  // The count is shared by all modules of the class, and the reset depends on being the first. A
  // module left over from another test would spoil the result, so the test stops here.
  ASSERT_EQ(before, 0);
  auto first = MakeDriverCIModule(*rig.device, "TBDACIDigitalDevicesModule");
  auto second = MakeDriverCIModule(*rig.device, "TBDACIDigitalDevicesModule");
  EXPECT_EQ(TBDACIDigitalDevicesModule::ModuleCount(), 2);
  EXPECT_EQ(rig.slot->Recorded().resets, 1);
  // Freed by hand so that the count can be checked while the rig, whose device both modules use,
  // still exists.
  first.reset();
  second.reset();
  EXPECT_EQ(TBDACIDigitalDevicesModule::ModuleCount(), 0);
}

TEST(DriverCIModules, TheTunerMakesTheModuleItsVendorCalls) {
  struct Case {
    sim::VendorCi ci;
    uint8_t vendor;
    bool hasCI;
    const char* kind;  // null: none
  };
  // Twinhan and FireDTV get a module only when the entry says the tuner has a CI. Digital Devices
  // gets one without that option, here from the CI filter in its chain.
  const Case cases[] = {
      {sim::VendorCi::Twinhan, bvTwinhan, true, "TBDACITwinhanModule"},
      {sim::VendorCi::Twinhan, bvTwinhan, false, nullptr},
      {sim::VendorCi::DigitalDevices, bvDigitalDevices, false, "TBDACIDigitalDevicesModule"},
      {sim::VendorCi::FireDTV, bvFireDTV, true, "TBDACIFireDTVModule"},
      {sim::VendorCi::FireDTV, bvFireDTV, false, nullptr},
  };
  for (const Case& c : cases) {
    Rig rig(c.ci, c.vendor);
    TDeviceEntry e = SimEntry(*rig.install, 0, c.vendor);
    if (c.hasCI) e.Options.Include(core::HasCI);
    // A second device on the same installation, opened in the regular way. It builds its own chain
    // and module, where the other tests wire these up by hand.
    TBDADevice d(e);
    d.Log = &rig.lines;
    ASSERT_TRUE(d.Open()) << int(c.vendor);
    auto* module = dynamic_cast<TDVBCIModule*>(d.CIModule.get());
    // Both sides become strings, so a missing module and a null kind compare as equal empty texts
    // and no null pointer is read.
    EXPECT_EQ(module ? std::string(module->ClassName()) : std::string(), c.kind ? c.kind : "") << int(c.vendor);
    d.Close();
  }
  Rig plain(sim::VendorCi::Twinhan, bvTwinhan);
  // Leaves only the tuner in the chain. The factory then has no CI filter to work on and must
  // return null instead of a module that cannot reach its CAM.
  plain.device->FilterChain.resize(1);
  EXPECT_FALSE(MakeDriverCIModule(*plain.device, "TBDACIDigitalDevicesModule")) << "no CI filter";
  EXPECT_FALSE(MakeDriverCIModule(*plain.device, "TBDACIKNC1Module"));
}

}  // namespace
}  // namespace hardware::test
