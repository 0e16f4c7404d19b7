// The CAM modules on vendor libraries against the simulated libraries, on a
// fake tuner fed PAT and PMT packets: what each sends the CAM, how library
// callbacks become menu objects and events, the answers, and what a missing
// library or entry leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIAnyseeModule.h"
#include "hardware/cam/UBDACIJacTekModule.h"
#include "hardware/cam/UBDACIKNC1Module.h"
#include "hardware/cam/UBDACITTModule.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/tests/FakeFilter.h"
#include "hardware/vendorlib/tests/CIModuleRig.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Timers.h"
#include "sim/vendorlibs/TunerWorldHook.h"

using namespace hardware;
using hardware_test::Rec;
using hardware_test::TCIModuleRig;
using hardware_test::TService;
using sim::vendorlibs::ILibraryControl;

namespace {

// The last field marks a scrambled service, so B is the one that drops out when a module is set to
// send encrypted services only.
const TService A{1, 0x100, true}, B{2, 0x200, false}, C{3, 0x300, true};

// Reads program numbers as pairs with the low byte first: 01 00 03 00 gives {1, 3}. Comparing i +
// 1 with the size skips an odd last byte and makes an empty buffer give an empty list.
std::vector<uint16_t> Sids(const sim::vendorlibs::LibCall& call) {
  std::vector<uint16_t> sids;
  for (size_t i = 0; i + 1 < call.bytes.size(); i += 2) sids.push_back(uint16_t(call.bytes[i] | call.bytes[i + 1] << 8));
  return sids;
}

// The module's menu object as the dialog reads it.
TMMIObject Object(TDVBCIModule& m) {
  TMMIObject o;
  int32_t kind = 0;
  // The result code and the separate kind are dropped here; a test that needs them calls
  // GetMMIObject itself.
  m.GetMMIObject(o, kind);
  return o;
}

// Menus and lists are answered by the number in Answer, enquiries by AnswerText, so a test fills
// whichever the kind calls for.
TMMIObject Answer(int32_t kind, int32_t answer, const char* text = "") {
  TMMIObject o;
  o.Kind = kind;
  o.Answer = answer;
  SetFieldText(o.AnswerText, text);
  return o;
}

// ---- TechnoTrend ----------------------------------------------------------------------

class TTModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    rig.libs.Place("ttBdaDrvApi_Dll", TTechnotrendBDA::kDefaultLibrary);
    tt = std::make_unique<TTechnotrendBDA>();
    lib = &rig.libs.Control(TTechnotrendBDA::kDefaultLibrary);
    // The handle comes from calling the library entry directly. The simulated library records this
    // call too, which is why bdaapiOpenHWIdx heads the order checked in the first test.
    handle = reinterpret_cast<intptr_t (*)(uint32_t, uint32_t)>(tt->Entry(TTEntry::bdaapiOpenHWIdx))(1, 5);
  }
  template <class M>
  std::unique_ptr<M> Make() {
    auto m = MakeCIModule<M>(rig.dev, handle, *tt);
    // The rig needs a finished module to watch, so its event count starts after construction.
    rig.Watch(*m);
    return m;
  }

  // Members are destroyed in reverse order, so the binding in tt goes before the rig that holds
  // the simulated libraries. Modules are locals of the test bodies and are gone before either.
  TCIModuleRig rig;
  std::unique_ptr<TTechnotrendBDA> tt;
  ILibraryControl* lib = nullptr;
  intptr_t handle = -1;
};

TEST_F(TTModuleTest, OpensTheCIAfterClosingItAndClosesItOnDestruction) {
  auto m = Make<TBDACITTModule>();
  std::vector<std::string> order;
  for (const auto& c : lib->Calls()) order.push_back(c.entry);
  EXPECT_EQ((std::vector<std::string>{"bdaapiOpenHWIdx", "bdaapiCloseCI", "bdaapiOpenCI"}), order);
  EXPECT_TRUE(rig.Logged("TBDACITTModule:Create: CloseCI: "));
  EXPECT_TRUE(rig.Logged("TBDACITTModule:Create: OpenCI: "));
  m.reset();
  // One close comes from Create, before its open, and the second from the destructor.
  EXPECT_EQ(2u, lib->CallsOf("bdaapiCloseCI").size());
}

// Six list operations lead to four library calls, so not every operation sends. Each call carries
// the whole list rather than a change to it, which is why the last one has to name 1 and 3
// together.
TEST_F(TTModuleTest, SeveralServicesGoInOneCallWithoutTheRemovedOne) {
  auto m = Make<TBDACITTModule>();
  rig.Fire(*lib, "SlotStatus", {0, 2}, {"Sim CAM"});
  EXPECT_TRUE(m->CAMPresent());
  std::string name;
  m->GetCAMName(name);
  EXPECT_EQ("Sim CAM", name);
  m->SetChannel(Rec(A));
  m->SetChannel(Rec(B));
  m->SetChannel(Rec(C));
  EXPECT_TRUE(m->RemoveChannel(Rec(B)));
  m->ClearChannels();  // a retune keeps the list
  m->SetChannel(Rec(A));
  const auto calls = lib->CallsOf("bdaapiCIMultiDecode");
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ((std::vector<uint16_t>{1, 3}), Sids(calls.back()));
  // The second argument is the number of services, not of bytes: two services fill four bytes.
  EXPECT_EQ(2, calls.back().args[1]);
  // A was set twice, and the clear in between did not drop its first user. The first removal
  // therefore only lowers the count and returns false; the second takes the service out and
  // returns true.
  EXPECT_FALSE(m->RemoveChannel(Rec(A)));  // two users
  EXPECT_TRUE(m->RemoveChannel(Rec(A)));
}

TEST_F(TTModuleTest, OnlyScrambledServicesWhenSoConfigured) {
  rig.dev.SetOption(core::CISendEncryptedOnly, true);
  auto m = Make<TBDACITTModule>();
  // Slot state 3 lets services through here just as state 2 does in the test before.
  rig.Fire(*lib, "SlotStatus", {0, 3}, {});
  m->SetChannel(Rec(B));
  // With only the unscrambled B set there is no call at all, not a call with an empty list.
  EXPECT_TRUE(lib->CallsOf("bdaapiCIMultiDecode").empty());
  m->SetChannel(Rec(C));
  ASSERT_EQ(1u, lib->CallsOf("bdaapiCIMultiDecode").size());
  EXPECT_EQ((std::vector<uint16_t>{3}), Sids(lib->CallsOf("bdaapiCIMultiDecode")[0]));
}

// A is set first, so its PMT is the one sent even though C is scrambled as well and its PMT is fed
// in the same round.
TEST_F(TTModuleTest, SingleSendsOnlyTheFirstServicesPmtOnceItIsKnown) {
  auto m = Make<TBDACITTModuleSingle>();
  rig.Fire(*lib, "SlotStatus", {0, 2}, {});
  m->SetChannel(Rec(A));
  m->SetChannel(Rec(C));
  EXPECT_FALSE(m->SendPmtList());  // no PMT yet: nothing that could be a section
  EXPECT_TRUE(lib->CallsOf("bdaapiCIReadPSIFastWithPMT").empty());
  rig.Feed({A, C});
  const auto calls = lib->CallsOf("bdaapiCIReadPSIFastWithPMT");
  ASSERT_FALSE(calls.empty());
  // The number of sends is left open; what counts is that none of them carries C's section.
  for (const auto& c : calls) EXPECT_EQ(hardware_test::PmtOf(A), c.bytes);
  // A true result is written to the log as -1.
  EXPECT_TRUE(rig.Logged("TBDACITTModuleSingle evalPMT: -1"));
}

TEST_F(TTModuleTest, MenuBuffersBecomeObjects) {
  const std::string longItem(60, 'i');
  // The strings are title, subtitle and bottom line, then the items. Two strings therefore make a
  // menu without items, and control characters are stripped from "T\x01\x1F". Forty strings leave
  // 37 items, of which 32 are kept, each cut from 60 to 42 characters.
  const struct {
    const char* event;
    std::vector<std::string> strings;
    int32_t kind, items;
    const char* title;
    std::string lastItem;
  } cases[] = {
      {"DisplayMenu", {"T", "S"}, mkMenu, 0, "T", ""},
      {"DisplayList", {"T\x01\x1F", "S", "B", "one"}, mkList, 1, "T", "one"},
      {"DisplayMenu", std::vector<std::string>(40, longItem), mkMenu, 32, "", longItem.substr(0, 42)},
  };
  auto m = Make<TBDACITTModule>();
  m->SetChannel(Rec(A));  // menus need the list
  for (const auto& c : cases) {
    // The count is taken anew for each case, so that every buffer is seen to raise exactly one
    // event.
    const int before = rig.events;
    rig.Fire(*lib, c.event, {0}, c.strings);
    const TMMIObject o = Object(*m);
    EXPECT_EQ(c.kind, o.Kind) << c.event;
    EXPECT_EQ(c.items, o.ItemCount) << c.strings.size();
    if (c.items == 1) EXPECT_EQ(c.title, FieldText(o.Title));
    if (c.items > 0) EXPECT_EQ(c.lastItem, o.Item(c.items - 1));
    EXPECT_EQ(before + 1, rig.events);
  }
  EXPECT_EQ(0, rig.foreignEvents);
}

// The text and the input request arrive as two callbacks. The first only stores its text; the
// event waits for the second, because the dialog could not show the enquiry without knowing the
// answer's length and whether to hide it.
TEST_F(TTModuleTest, EnquiryIsCompleteWithTheInputRequest) {
  auto m = Make<TBDACITTModule>();
  m->SetChannel(Rec(A));
  rig.Fire(*lib, "DisplayString", {0}, {"Enter PIN"});
  EXPECT_EQ(0, rig.events);
  rig.Fire(*lib, "InputRequest", {0, 1, 4});
  EXPECT_EQ(1, rig.events);
  const TMMIObject o = Object(*m);
  EXPECT_EQ(mkEnquiry, o.Kind);
  EXPECT_EQ("Enter PIN", FieldText(o.EnquiryText));
  // The library's 1 for a blind entry turns into -1 in the menu object, while the length 4 is
  // passed on as it is.
  EXPECT_EQ(-1, o.Blind);
  EXPECT_EQ(4, o.AnswerLength);
}

// No slot status is fired and no service set, so answers do not depend on either. Cancelling an
// enquiry uses the same entry as answering it, but with length 0 and no bytes.
TEST_F(TTModuleTest, AnswersAndCancel) {
  auto m = Make<TBDACITTModule>();
  m->SendMMIAnswer(Answer(mkEnquiry, 0, "1234"), mkEnquiry, false);
  m->SendMMIAnswer(Answer(mkEnquiry, 0, "1234"), mkEnquiry, true);
  m->SendMMIAnswer(Answer(mkMenu, 0x105), mkMenu, false);
  const auto answers = lib->CallsOf("bdaapiCIAnswer");
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ("1234", std::string(answers[0].bytes.begin(), answers[0].bytes.end()));
  EXPECT_EQ(0, answers[1].args[2]);
  EXPECT_TRUE(answers[1].bytes.empty());
  ASSERT_EQ(1u, lib->CallsOf("bdaapiCIMenuAnswer").size());
  // Only the low byte of the choice reaches the library: 0x105 is sent as 5.
  EXPECT_EQ(5, lib->CallsOf("bdaapiCIMenuAnswer")[0].args[2]);
}

// Slot state 0 while a menu is open has to end the menu as well as the CAM's presence, and the
// dialog learns of it through a single event.
TEST_F(TTModuleTest, CamLeavingAnOpenMenuClosesIt) {
  auto m = Make<TBDACITTModule>();
  rig.Fire(*lib, "SlotStatus", {0, 2}, {});
  m->EnterMenu();
  EXPECT_TRUE(m->MMIActive);
  rig.Fire(*lib, "SlotStatus", {0, 0}, {});
  EXPECT_FALSE(m->MMIActive);
  EXPECT_FALSE(m->CAMPresent());
  EXPECT_EQ(1, rig.events);
}

TEST_F(TTModuleTest, ScanningIgnoresTheCallbacks) {
  // The usage is set before the module exists, so it holds from the first callback on.
  rig.dev.Usage = huScan;
  auto m = Make<TBDACITTModule>();
  // Menus need the service list, so A is set to make sure that scanning, and not an empty list, is
  // what keeps the menu away.
  m->SetChannel(Rec(A));
  rig.Fire(*lib, "SlotStatus", {0, 2}, {});
  rig.Fire(*lib, "DisplayMenu", {0}, {"T", "S", "B", "x"});
  EXPECT_FALSE(m->CAMPresent());
  EXPECT_EQ(0, rig.events);
}

// ---- KNC ------------------------------------------------------------------------------

class KNCModuleTest : public ::testing::Test {
protected:
  // The argument picks the simulated build that is placed under the library's real name, so a test
  // can choose one that lacks an entry. It has to run before Make, which builds the binding.
  void Install(const char* built = "KNCBDACTRL") {
    rig.libs.Place(built, TKNC1BDA::kLibrary);
    lib = &rig.libs.Control(TKNC1BDA::kLibrary);
  }
  // The module gets raw pointers to the binding and the filters, both owned by the fixture. A
  // second call replaces the binding, so the module made before must be destroyed first. The
  // fixture has two filters, which is the upper limit for filterCount.
  std::unique_ptr<TBDACIKNC1Module> Make(uint8_t vendor = bvKNC, size_t filterCount = 1) {
    knc = std::make_unique<TKNC1BDA>(&rig.log);
    std::vector<dshow::IBaseFilter*> chain;
    for (size_t i = 0; i < filterCount; ++i) chain.push_back(filters[i].Get());
    auto m = MakeCIModule<TBDACIKNC1Module>(rig.dev, vendor, 6, knc.get(), chain);
    rig.Watch(*m);
    return m;
  }

  // The binding keeps a pointer to the rig's log, so the rig is declared before it and outlives
  // it.
  TCIModuleRig rig;
  ILibraryControl* lib = nullptr;
  std::unique_ptr<TKNC1BDA> knc;
  com::ComPtr<hardware_test::TFakeFilter> filters[2] = {com::Make<hardware_test::TFakeFilter>(),
                                                       com::Make<hardware_test::TFakeFilter>()};
};

// The number before CI_Enable is the index of the filter tried. A new card with two filters starts
// at 1 and falls back to 0 only when the library answers 0; with one filter, or on an older card,
// only 0 is tried. The readiness line follows even when no filter could be enabled.
TEST_F(KNCModuleTest, EnablingTriesTheSecondFilterOfNewCardsFirst) {
  const struct {
    uint8_t vendor;
    size_t filters;
    std::vector<int64_t> enableAnswers;
    std::vector<std::string> lines;
  } cases[] = {
      {bvKNCNew, 2, {1}, {"1 CI_Enable: -1", " CIReady: -1"}},
      {bvKNCNew, 2, {0, 1}, {"1 CI_Enable: 0", "0 CI_Enable: -1", " CIReady: -1"}},
      {bvKNCNew, 1, {1}, {"0 CI_Enable: -1", " CIReady: -1"}},
      {bvKNC, 2, {0, 0}, {"0 CI_Enable: 0", " CIReady: -1"}},
  };
  Install();
  for (const auto& c : cases) {
    // Calls and log lines are cleared for each case, because the counts below are meant per
    // module.
    lib->Reset();
    rig.log.lines.clear();
    lib->QueueAnswers("KNCBDA_CI_Enable", c.enableAnswers);
    auto m = Make(c.vendor, c.filters);
    std::vector<std::string> lines;
    for (const auto& l : rig.log.lines)
      if (l.find("CI_Enable") != std::string::npos || l.find("CIReady") != std::string::npos) lines.push_back(l);
    EXPECT_EQ(c.lines, lines) << int(c.vendor) << " " << c.filters;
    // The hardware is enabled once, however many filters were tried. The 6 is the index passed in
    // Make.
    ASSERT_EQ(1u, lib->CallsOf("KNCBDA_CI_HW_Enable").size());
    EXPECT_EQ((std::vector<int64_t>{6, -1}), lib->CallsOf("KNCBDA_CI_HW_Enable")[0].args);
    m.reset();
    // The destructor disables the CI even in the last case, where enabling was answered with 0.
    EXPECT_EQ(1u, lib->CallsOf("KNCBDA_CI_Disable").size());
  }
}

// One missing entry is enough for the whole library to count as not loaded. The module still
// exists and can be used, but it refuses to send and calls none of the entries that are there.
TEST_F(KNCModuleTest, WithoutTheLibraryNothingWorks) {
  Install("KNCBDACTRL_NoIsAvailable");
  auto m = Make();
  EXPECT_TRUE(rig.Logged("TBDACIKNC1Module.Create: Can not load"));
  EXPECT_FALSE(m->CAMPresent());
  m->SetChannel(Rec(A));
  EXPECT_FALSE(m->SendPmtList());
  EXPECT_EQ(com::E_FAIL, m->SendMMIAnswer(Answer(mkMenu, 1), mkMenu, false));
  EXPECT_TRUE(lib->Calls().empty());
}

// CiMenu announces the number of items and MenuChoice delivers them by index. The event comes with
// the last index, 2 of 3, not after a certain number of deliveries, so the item without text stays
// empty and does not hold the menu back.
TEST_F(KNCModuleTest, MenusArriveItemByItem) {
  // Each step: an event, then the menu events so far and the item count.
  const struct {
    const char* event;
    std::vector<int64_t> args;
    std::vector<std::string> texts;
    int events, items;
  } steps[] = {
      {"CiMenu", {0, 3}, {" Title\t", "Sub", "Bottom"}, 0, 3},
      {"MenuChoice", {0, 0}, {" first "}, 0, 3},
      {"MenuChoice", {0, 40}, {"beyond the array"}, 0, 3},
      {"MenuChoice", {0, -1}, {"before the array"}, 0, 3},
      {"MenuChoice", {0, 1}, {}, 0, 3},  // no text from the library
      {"MenuChoice", {0, 2}, {"third"}, 1, 3},
      {"CiMenu", {0, 0}, {}, 2, 0},  // an empty menu is complete at once
      {"CiMenu", {0, 99}, {"T", "S", "B"}, 2, 32},
  };
  Install();
  auto m = Make();
  m->SetChannel(Rec(A));
  for (const auto& s : steps) {
    rig.Fire(*lib, s.event, s.args, s.texts);
    EXPECT_EQ(s.events, rig.events) << s.event << " " << s.args[1];
    EXPECT_EQ(s.items, Object(*m).ItemCount) << s.event << " " << s.args[1];
    // The contents are compared only at the step that completes the first menu; before it items
    // are still due, and after it a new menu has replaced them.
    if (s.events == 1 && rig.events == 1) {
      const TMMIObject o = Object(*m);
      EXPECT_EQ(mkMenu, o.Kind);
      EXPECT_EQ("Title", FieldText(o.Title));
      EXPECT_EQ("first", o.Item(0));
      EXPECT_EQ("", o.Item(1));
      EXPECT_EQ("third", o.Item(2));
    }
  }
  // The log shows the texts as the library sent them, while the object holds them trimmed.
  EXPECT_TRUE(rig.Logged("TBDACIKNC1Module CiMenu: Slot 0 Title  Title\t Subtitle Sub Bottom Bottom NumChoices3"));
  EXPECT_EQ(0, rig.foreignEvents);
}

TEST_F(KNCModuleTest, StateSevenClosesAnOpenMenuAndReportsNoCam) {
  Install();
  auto m = Make();
  m->EnterMenu();
  ASSERT_TRUE(m->MMIActive);
  EXPECT_TRUE(rig.Logged("TBDACIKNC1Module: InitMMI: 1"));
  rig.Fire(*lib, "CiState", {0, 7}, {"removed"});
  EXPECT_EQ(1u, lib->CallsOf("KNCBDA_CI_CloseMenu").size());
  EXPECT_FALSE(m->MMIActive);
  // The qualified call skips the module's override and reads what the base class has noted from
  // the state callback.
  EXPECT_FALSE(m->TDVBCIModule::CAMPresent());  // presence itself is asked of the library
  EXPECT_EQ(1, rig.events);
}

TEST_F(KNCModuleTest, CancelNeitherSelectsNorAnswers) {
  const struct {
    int32_t kind;
    bool cancel;
    const char* call;  // the one answering call, or the menu closed
  } cases[] = {
      {mkMenu, false, "KNCBDA_CI_SelectMenu"},
      {mkList, false, "KNCBDA_CI_SelectMenu"},
      {mkEnquiry, false, "KNCBDA_CI_SendMenuAnswer"},
      {mkMenu, true, "KNCBDA_CI_CloseMenu"},
      {mkEnquiry, true, "KNCBDA_CI_CloseMenu"},
  };
  Install();
  auto m = Make();
  for (const auto& c : cases) {
    // The menu is opened again for each case because a cancel closes it. The reset that follows
    // keeps the opening calls out of the comparison.
    m->EnterMenu();
    lib->Reset();
    EXPECT_EQ(com::S_OK, m->SendMMIAnswer(Answer(c.kind, 2, "42"), c.kind, c.cancel));
    std::vector<std::string> calls;
    for (const auto& call : lib->Calls())
      if (call.entry != "KNCBDA_CI_IsReady") calls.push_back(call.entry);
    EXPECT_EQ(std::vector<std::string>{c.call}, calls) << c.kind << c.cancel;
    // An answer leaves the menu open for the CAM's next object; only a cancel ends it.
    EXPECT_EQ(!c.cancel, m->MMIActive);
  }
}

TEST_F(KNCModuleTest, EveryEligibleServiceWithItsListManagement) {
  Install();
  auto m = Make();
  m->SetChannel(Rec(A));
  m->SetChannel(Rec(B));
  m->SetChannel(Rec(C));
  lib->Reset();
  rig.Feed({A, B, C});
  // Feeding the PMTs may already send them, so the calls are cleared again and the three counted
  // below belong to the state callback alone.
  lib->Reset();
  rig.Fire(*lib, "CiState", {0, 5}, {"ready"});
  const auto sent = lib->CallsOf("KNCBDA_CI_SendPMTCommand");
  ASSERT_EQ(3u, sent.size());
  // The first byte places the service in the list: 1 for the first, 0 for one in the middle, 2 for
  // the last. B is sent too, since the option for encrypted services only is not set here.
  EXPECT_EQ(1, sent[0].bytes.at(0));
  EXPECT_EQ(0, sent[1].bytes.at(0));
  EXPECT_EQ(2, sent[2].bytes.at(0));
  // The program number stands high byte first, so A's 1 is 00 01, the reverse of the order Sids
  // reads.
  EXPECT_EQ(0x00, sent[0].bytes.at(1));  // program number of A
  EXPECT_EQ(0x01, sent[0].bytes.at(2));
}

TEST_F(KNCModuleTest, NameComesFromTheLibraryOnce) {
  Install();
  lib->SetStrings("name", {"KNC CAM"});
  auto m = Make();
  std::string name = "old";
  m->GetCAMName(name);
  // The second request is answered from the name the module kept, which leaves a single library
  // call.
  m->GetCAMName(name);
  EXPECT_EQ("KNC CAM", name);
  EXPECT_EQ(1u, lib->CallsOf("KNCBDA_CI_GetName").size());
}

// ---- Anysee ---------------------------------------------------------------------------

class AnyseeModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    rig.libs.Place("ciApi", "ciApi.dll");
    lib = &rig.libs.Control("ciApi.dll");
    lib->SetStrings("devices", {"usb#{anysee}"});
    lib->SetWorld(&world);
    // The device ID equals the one the library lists, which is how the module finds its device;
    // without a match it would have no CAM.
    rig.dev.DeviceID = "usb#{anysee}";
  }
  std::unique_ptr<TBDACIAnyseeModule> Make() {
    auto m = MakeCIModule<TBDACIAnyseeModule>(rig.dev);
    rig.Watch(*m);
    return m;
  }
  // Advancing the virtual clock only makes the timer due; it fires when the messages are pumped,
  // so one poll needs both steps in this order.
  void Poll(TBDACIAnyseeModule& m) {
    clock.Advance(TBDACIAnyseeModule::kPollMs);
    win::ProcessMessages();
  }
  // Control calls with other commands are skipped, leaving the key codes in the order they were
  // pressed.
  std::vector<int64_t> Keys() {
    std::vector<int64_t> keys;
    for (const auto& c : lib->CallsOf("anyseeCI_Control"))
      if (c.args[0] == bda::ANYSEE_CI_KEY) keys.push_back(c.args[1]);
    return keys;
  }

  // The virtual clock is installed before the rig and the modules exist, so that their timers run
  // on it, and it is removed after they are gone.
  rtl::VirtualClock clock;
  rtl::ScopedClock scopedClock{clock};
  TCIModuleRig rig;
  sim::vendorlibs::TunerWorldHook world;
  ILibraryControl* lib = nullptr;
};

TEST_F(AnyseeModuleTest, OnlyTheFirstServiceOnceParsed) {
  auto m = Make();
  m->SetChannel(Rec(A));
  m->SetChannel(Rec(C));
  rig.Fire(*lib, "State", {bda::ANYSEE_STATE_READY});
  rig.Fire(*lib, "MMI", {0, 0, 0, 0}, {"Sim CAM"});  // names the CAM
  Poll(*m);
  EXPECT_TRUE(m->CAMPresent());
  EXPECT_TRUE(lib->CallsOf("anyseeSetanyseeCIPMTSection").empty());  // not parsed yet
  // C's PMT is fed first on purpose: arriving earlier must not let it take the place of A, the
  // first service set.
  rig.Feed({C, A});
  const auto sent = lib->CallsOf("anyseeSetanyseeCIPMTSection");
  ASSERT_FALSE(sent.empty());
  for (const auto& s : sent) EXPECT_EQ(hardware_test::PmtOf(A), s.bytes);
  EXPECT_TRUE(rig.Logged("TBDACIAnyseeModule evalPMT: Sid: 1 Result: 1"));
}

TEST_F(AnyseeModuleTest, MenuReachesTheDialogAndCancelLeavesIt) {
  auto m = Make();
  m->SetChannel(Rec(A));
  rig.Fire(*lib, "State", {bda::ANYSEE_STATE_READY});
  m->EnterMenu();
  // The strings are the CAM's name, title, subtitle and bottom line, then the items; the first
  // argument, 2, agrees with the two items that follow.
  rig.Fire(*lib, "MMI", {2, 0, 0, 0}, {"Sim CAM", "Main", "", "", "One", "Two"});
  EXPECT_EQ(0, rig.events);  // the poll hands it over
  Poll(*m);
  EXPECT_EQ(1, rig.events);
  EXPECT_TRUE(m->MMIActive);
  std::string name;
  m->GetCAMName(name);
  EXPECT_EQ("Sim CAM", name);
  TMMIObject o;
  int32_t kind = 0;
  ASSERT_EQ(com::S_OK, m->GetMMIObject(o, kind));
  EXPECT_EQ(mkMenu, kind);
  EXPECT_EQ("Two", o.Item(1));
  // A poll hands over an object only once, so a second poll without a new callback raises nothing.
  Poll(*m);
  EXPECT_EQ(1, rig.events);  // not new any more

  m->SendMMIAnswer(Answer(mkMenu, 2), mkMenu, true);
  // The first key comes from EnterMenu, the second from the cancel; the choice 2 in the answer is
  // not sent.
  EXPECT_EQ((std::vector<int64_t>{bda::ANYSEE_KEY_MENU, bda::ANYSEE_KEY_EXIT}), Keys());
  EXPECT_FALSE(m->MMIActive);
}

TEST_F(AnyseeModuleTest, CamRemovalForgetsTheCam) {
  auto m = Make();
  m->SetChannel(Rec(A));
  rig.Fire(*lib, "State", {bda::ANYSEE_STATE_READY});
  rig.Fire(*lib, "MMI", {1, 0, 0, 0}, {"Sim CAM", "List", "", "", "One"});
  Poll(*m);
  // The menu counts as open although EnterMenu was never called: a menu the CAM brings up by
  // itself does that too.
  ASSERT_TRUE(m->MMIActive);
  EXPECT_EQ(1, rig.events);
  rig.Fire(*lib, "State", {bda::ANYSEE_STATE_REMOVED});
  Poll(*m);
  EXPECT_FALSE(m->CAMPresent());
  std::string name = "x";
  m->GetCAMName(name);
  EXPECT_EQ("", name);
  // The one event is the menu's own; unlike the TechnoTrend and KNC modules, this one raises none
  // when the CAM goes.
  EXPECT_EQ(1, rig.events);
}

TEST_F(AnyseeModuleTest, WithoutDevicesThereIsNoCam) {
  // The list is emptied before the module is made, overriding the device placed by SetUp.
  lib->SetStrings("devices", {});
  auto m = Make();
  m->SetChannel(Rec(A));
  Poll(*m);
  EXPECT_FALSE(m->CAMPresent());
  EXPECT_FALSE(m->SendPmtList());
  EXPECT_EQ(com::E_FAIL, m->SendMMIAnswer(Answer(mkMenu, 1), mkMenu, false));
}

// ---- TeVii ----------------------------------------------------------------------------

class TeViiModuleTest : public ::testing::Test {
protected:
  // With nullptr no library is placed and lib stays unset, yet a module is still returned. Only
  // that case reports failure; a library that lacks an entry does not.
  std::unique_ptr<TBDACIJacTekModule> Make(const char* built = "CI_Stack") {
    if (built) {
      rig.libs.Place(built, TJacTecBDA::kLibrary);
      lib = &rig.libs.Control(TJacTecBDA::kLibrary);
    }
    bool failed = false;
    auto m = MakeCIModule<TBDACIJacTekModule>(rig.dev, failed);
    EXPECT_EQ(built == nullptr, failed);
    rig.Watch(*m);
    return m;
  }

  rtl::VirtualClock clock;
  rtl::ScopedClock scopedClock{clock};
  TCIModuleRig rig;
  ILibraryControl* lib = nullptr;
};

// Of 33 services numbered 1 to 33 the last is dropped. The closing mark must then sit on the 32nd,
// the last one passed, or the CAM would wait for a list end that never comes.
TEST_F(TeViiModuleTest, AtMostThirtyTwoServicesAndTheLastPassedClosesTheList) {
  std::vector<TService> services;
  for (uint16_t i = 0; i < 33; ++i) services.push_back({uint16_t(i + 1), uint16_t(0x100 + i), true});
  auto m = Make();
  rig.Fire(*lib, "Notify", {bda::CISTACK_EVENT_CAM_READY});
  for (const auto& s : services) m->SetChannel(Rec(s));
  rig.Feed(services);
  lib->Reset();
  ASSERT_TRUE(m->SendPmtList());
  const auto calls = lib->CallsOf("CIStack_SetAllPMT_ProgNum");
  ASSERT_EQ(1u, calls.size());
  const auto& call = calls[0];
  // Two counts come first, then the 32 program numbers, which is why the loop below starts at
  // index 2.
  ASSERT_EQ(2u + 32u, call.args.size());
  EXPECT_EQ(32, call.args[0]);
  EXPECT_EQ(32, call.args[1]);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(i + 1, call.args[2 + i]);
  ASSERT_EQ(32u * bda::CISTACK_PMT_SLOT, call.bytes.size());
  // Every PMT has a slot of fixed size whose first byte is its place in the list: 1 in the first
  // slot, 0 in slot 30 and 2 in slot 31.
  EXPECT_EQ(1, call.bytes[0]);
  EXPECT_EQ(0, call.bytes[30 * bda::CISTACK_PMT_SLOT]);
  EXPECT_EQ(2, call.bytes[31 * bda::CISTACK_PMT_SLOT]);
}

TEST_F(TeViiModuleTest, NotificationsOnTheWindow) {
  auto m = Make();
  EXPECT_EQ(1u, lib->CallsOf("CIStack_Initialize").size());
  EXPECT_EQ((std::vector<int64_t>{1}), lib->CallsOf("CIStack_TsOutToCAM").at(0).args);
  m->EnterMenu();
  EXPECT_TRUE(lib->CallsOf("CIStack_EnterMainMenu").empty());  // no CAM yet

  std::string info(30, ' ');
  info.replace(1, 5, "Hello");
  rig.Fire(*lib, "Notify", {bda::CISTACK_EVENT_INFO}, {info});  // too short for the second text
  EXPECT_TRUE(rig.Logged("TBDACIJacTekModule: CINotifyCallBackEvent: 0 - len30"));
  EXPECT_TRUE(rig.Logged("CINotifyCallBackEvent: Hello"));

  lib->SetStrings("scStatus", {"Smartcard OK"});
  // This notification carries no text; the module has to ask the library for the status and logs
  // what it gets.
  rig.Fire(*lib, "Notify", {bda::CISTACK_EVENT_SC_STATUS}, {""});
  EXPECT_EQ(1u, lib->CallsOf("CIStack_RequestSCStatus").size());
  EXPECT_TRUE(rig.Logged("CINotifyCallBackEvent: Smartcard OK"));

  rig.Fire(*lib, "Notify", {bda::CISTACK_EVENT_CAM_READY});
  EXPECT_TRUE(m->CAMPresent());
  m->EnterMenu();
  EXPECT_TRUE(m->MMIActive);
  EXPECT_TRUE(rig.Logged("TBDACIJacTekModule: InitMMI: 1"));
  m->CloseMMI();
  EXPECT_TRUE(rig.Logged("TBDACIJacTekModule: CloseMMI: 255"));
  std::string name = "kept";
  m->GetCAMName(name);
  // This module leaves the caller's string as it was, where the Anysee module empties it when
  // there is no name.
  EXPECT_EQ("kept", name);
}

TEST_F(TeViiModuleTest, TheLibrarysTimerRunsOnTheWindow) {
  auto m = Make();
  // The request only starts a timer. The library's work runs when the interval has passed and
  // messages are pumped, and it repeats without a second request.
  rig.Fire(*lib, "TimerRequest", {0, 0});
  EXPECT_TRUE(lib->CallsOf("CIStack_TimerProcess").empty());
  clock.Advance(TBDACIJacTekModule::kTimerMs);
  win::ProcessMessages();
  EXPECT_EQ(1u, lib->CallsOf("CIStack_TimerProcess").size());
  clock.Advance(TBDACIJacTekModule::kTimerMs);
  win::ProcessMessages();
  EXPECT_EQ(2u, lib->CallsOf("CIStack_TimerProcess").size());
  m.reset();
  EXPECT_EQ(1u, lib->CallsOf("CIStack_ExitCI").size());
  // The binding's current instance must be cleared with the module, since nothing may reach it
  // afterwards.
  EXPECT_EQ(nullptr, TJacTecBDA::Current());
}

TEST_F(TeViiModuleTest, MissingLibraryOrEntry) {
  // The returned module is destroyed at the end of this statement, before the next one is made.
  EXPECT_NE(nullptr, Make(nullptr));  // reported as failed
  auto m = Make("CI_Stack_NoSetAllPMT");
  rig.Fire(*lib, "Notify", {bda::CISTACK_EVENT_CAM_READY});
  m->SetChannel(Rec(A));
  rig.Feed({A});
  // The CAM is ready and the PMT known, so the missing entry is all that can stop the sending.
  EXPECT_FALSE(m->SendPmtList());
}

}  // namespace
