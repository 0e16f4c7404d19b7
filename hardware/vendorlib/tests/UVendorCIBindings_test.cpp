// The KNC, Anysee and CI stack bindings against the simulated libraries:
// which file loads, which entries must be there, the Anysee device list,
// MMI record and key sequences, and the process-wide CI stack forwarding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hardware/vendorlib/UAnyseeCam.h"
#include "hardware/vendorlib/UJacTecBDA.h"
#include "hardware/vendorlib/UKNC1BDA.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "hardware/vendorlib/tests/VendorLogCapture.h"
#include "platform/bda/VendorCiLibraries.h"
#include "platform/win/Messages.h"
#include "sim/vendorlibs/TunerWorldHook.h"
#include "testing/TempDir.h"

namespace {

using hardware::TAnyseeCam;
using hardware::TJacTecBDA;
using hardware::TKNC1BDA;
using hardware_test::TLogCapture;
using sim::vendorlibs::ILibraryControl;

// ---- KNC --------------------------------------------------------------------------

TEST(KNC1BDATest, RequiredEntriesDecideTheLoad) {
  // Two kinds of entry are told apart: without a required one the whole binding is given up,
  // without an optional one the library stays loaded and only the operation needing it fails.
  const struct {
    const char* built;  // placed as KNCBDACTRL.dll, or null
    bool loaded;
    const char* lastLine;
  } cases[] = {
      {nullptr, false, "loadlib error"},
      {"KNCBDACTRL_NoIsAvailable", false, "binding failure"},  // required though never called
      {"KNCBDACTRL_NoDiSEqC", true, "binding functions"},      // optional
      {"KNCBDACTRL", true, "binding functions"},
  };
  for (const auto& c : cases) {
    hardware_test::SimVendorLibs libs;
    if (c.built) libs.Place(c.built, TKNC1BDA::kLibrary);
    TLogCapture log;
    TKNC1BDA knc(&log);
    EXPECT_EQ(!c.loaded, knc.NotLoaded()) << (c.built ? c.built : "none");
    ASSERT_FALSE(log.lines.empty());
    // The first log line is the full path that was tried, and it is written even when no library
    // is there; the last line tells the outcome.
    EXPECT_EQ(libs.ProgramDir().file("KNCBDACTRL.dll"), log.lines.front());
    EXPECT_EQ(c.lastLine, log.lines.back());
    const uint8_t message[] = {0xE0, 0x10, 0x38, 0xF0};
    // Expects 1 only from the complete library. The other cases give 0, either because nothing is
    // loaded or because the DiSEqC entry is absent.
    EXPECT_EQ(c.built && std::string(c.built) == "KNCBDACTRL" ? 1 : 0, knc.HWDiSEqCWrite(3, message, 4));
  }
}

TEST(KNC1BDATest, CallsPassTheirArguments) {
  hardware_test::SimVendorLibs libs;
  libs.Place("KNCBDACTRL", TKNC1BDA::kLibrary);
  TKNC1BDA knc;
  ILibraryControl& lib = libs.Control(TKNC1BDA::kLibrary);
  lib.SetStrings("name", {"Sim CAM"});
  // One byte larger than the length passed below, so the zero fill leaves a terminator even if the
  // library uses the full 255.
  char name[256] = {};
  EXPECT_NE(0, knc.CIGetName(2, name, 255));
  EXPECT_STREQ("Sim CAM", name);
  EXPECT_NE(0, knc.CISelectMenu(2, 0, 7));
  EXPECT_NE(0, knc.CISendMenuAnswer(2, 0, "1234"));
  ASSERT_EQ(1u, lib.CallsOf("KNCBDA_CI_SelectMenu").size());
  EXPECT_EQ((std::vector<int64_t>{2, 0, 7}), lib.CallsOf("KNCBDA_CI_SelectMenu")[0].args);
  const auto answer = lib.CallsOf("KNCBDA_CI_SendMenuAnswer");
  ASSERT_EQ(1u, answer.size());
  // The answer text is recorded as bytes and not among the numeric arguments; its four characters
  // arrive without a terminator.
  EXPECT_EQ((std::vector<int64_t>{2, 0, 0}), answer[0].args);
  EXPECT_EQ("1234", std::string(answer[0].bytes.begin(), answer[0].bytes.end()));

  hardware::TDiSEqCStep step = hardware::TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF3}, 0);
  EXPECT_TRUE(knc.SendDiSEqC(2, step));
  // Only Length is changed, the data stays as it was. The send must be cut to the 8 bytes of the
  // block rather than read 200 bytes from it.
  step.Length = 200;  // more than the block holds
  EXPECT_TRUE(knc.SendDiSEqC(2, step));
  const auto diseqc = lib.CallsOf("KNCBDA_HW_DiSEqCWrite");
  ASSERT_EQ(2u, diseqc.size());
  EXPECT_EQ((std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF3}), diseqc[0].bytes);
  EXPECT_EQ((std::vector<int64_t>{2, 4, 0}), diseqc[0].args);
  EXPECT_EQ(8u, diseqc[1].bytes.size());
}

// ---- Anysee library choice and device list -------------------------------------------

class ScopedCurrentFolder {
public:
  // The old folder is stored by the initialiser, before the body changes it, so the destructor can
  // go back to it.
  explicit ScopedCurrentFolder(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }

private:
  std::filesystem::path old_;
};

// A numbered file is preferred, whether it lies in the program folder or the current one;
// otherwise the plain ciApi.dll is taken. Numbers 0 and -1 go straight to the plain name. A file
// found in the program folder gives a full path, while the other results are bare names.
TEST(AnyseeLibraryTest, FileChoiceByDeviceNumber) {
  const struct {
    int32_t number;
    std::vector<const char*> inProgram, inCurrent;
    const char* chosen;  // "<p>/" stands for the program folder
  } cases[] = {
      {0, {"ciApi.dll"}, {}, "<p>/ciApi.dll"},
      {0, {}, {}, "ciApi.dll"},
      {3, {"ciApi3.dll"}, {}, "<p>/ciApi3.dll"},
      {3, {"ciApi.dll"}, {}, "<p>/ciApi.dll"},  // only the plain library installed
      {3, {}, {}, "ciApi.dll"},
      {3, {}, {"ciApi3.dll"}, "ciApi3.dll"},  // named, but the loader never searches the current folder
      {3, {"ciApi.dll"}, {"ciApi3.dll"}, "ciApi3.dll"},
      {-1, {"ciApi.dll"}, {}, "<p>/ciApi.dll"},
  };
  for (const auto& c : cases) {
    hardware_test::SimVendorLibs libs;
    testing_support::TempDir current;
    for (const char* f : c.inProgram) libs.Place("ciApi", f);
    for (const char* f : c.inCurrent) {
      // Uses the same naming as Place: "ciApi3.dll" loses its four last characters and is stored
      // as libciApi3.so.
      const std::string base = std::string(f).substr(0, std::string(f).size() - 4);
      std::filesystem::copy_file(std::string(SIM_VENDORLIB_DIR) + "/libciApi.so", current.path() / ("lib" + base + ".so"));
    }
    // Declared after the temporary folder, so the process leaves that folder before it is removed.
    ScopedCurrentFolder cd(current.path());
    std::string expected = c.chosen;
    // The program folder is a temporary one whose path is known only at run time, so the marker is
    // replaced here.
    if (expected.rfind("<p>/", 0) == 0) expected = libs.ProgramDir().file(expected.substr(4));
    EXPECT_EQ(expected, hardware::AnyseeLibraryFile(c.number)) << c.number << " " << c.chosen;
  }
}

// Builds the device list as the library lays it out: path texts at a stride of ANYSEE_TEXT,
// followed by the numbers from ADL_NUMBERS on. The zero fill ends the texts, so a path must be
// shorter than ANYSEE_TEXT, and the devices must fit the list.
std::vector<uint8_t> DeviceList(const std::vector<std::pair<std::string, int32_t>>& devices) {
  std::vector<uint8_t> list(bda::ANYSEE_DEVICE_LIST_SIZE, 0);
  for (size_t i = 0; i < devices.size(); ++i) {
    std::copy(devices[i].first.begin(), devices[i].first.end(), list.begin() + ptrdiff_t(i * bda::ANYSEE_TEXT));
    // Writes the number low byte first, whatever the host's byte order: 7 becomes 07 00 00 00.
    for (size_t b = 0; b < 4; ++b)
      list[bda::ADL_NUMBERS + 4 * i + b] = uint8_t(uint32_t(devices[i].second) >> (8 * b));
  }
  return list;
}

TEST(AnyseeLibraryTest, DeviceNumberByPathPrefix) {
  const auto list = DeviceList({{"\\\\?\\usb#vid_1c73&pid_861f#a1#{fd0a5af4}\\x", 4},
                                {"\\\\?\\usb#vid_1c73&pid_861f#b2#{fd0a5af4}\\y", 7}});
  // Paths are compared up to the brace, so "#b2#{other}" finds the entry with a different GUID
  // after "#b2#". With two devices, an ID without a brace matches nothing. A count of 1 returns
  // that device's number without comparing, and a count of zero or less gives -1.
  const struct {
    int32_t count;
    const char* deviceID;
    int32_t number;
  } cases[] = {
      {2, "\\\\?\\usb#vid_1c73&pid_861f#b2#{other}", 7},
      {2, "\\\\?\\usb#vid_1c73&pid_861f#a1#{x}", 4},
      {2, "\\\\?\\usb#vid_1c73&pid_861f#c3#{x}", -1},
      {2, "no brace", -1},
      {1, "anything", 4},  // the only device
      {0, "\\\\?\\usb#vid_1c73&pid_861f#a1#{x}", -1},
      {-5, "\\\\?\\usb#vid_1c73&pid_861f#a1#{x}", -1},
      {1000, "\\\\?\\usb#vid_1c73&pid_861f#b2#{x}", 7},  // the count is held to the list
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.number, hardware::AnyseeDeviceNumber(list, c.count, c.deviceID)) << c.count << " " << c.deviceID;
}

// ---- Anysee MMI record -------------------------------------------------------------

std::vector<uint8_t> Record(int32_t count, int32_t form, int32_t blindLength, int32_t answerLength) {
  std::vector<uint8_t> r(bda::ANYSEE_MMI_RECORD_SIZE, 'x');  // texts without terminators
  // Stores a 32-bit value low byte first. The cast to unsigned gives negative values their two's
  // complement bytes, so -2 becomes FE FF FF FF.
  const auto put = [&](size_t at, int32_t v) {
    for (size_t b = 0; b < 4; ++b) r[at + b] = uint8_t(uint32_t(v) >> (8 * b));
  };
  put(bda::AMR_ITEM_COUNT, count);
  put(bda::AMR_ENQUIRY_FORM, form);
  put(bda::AMR_BLIND_LENGTH, blindLength);
  put(bda::AMR_ANSWER_LENGTH, answerLength);
  return r;
}

TEST(AnyseeLibraryTest, MMIRecordFields) {
  // The item count is held to 0 to 32, so 40 becomes 32 and -3 becomes 0. With items,
  // menuRequested decides between menu and list. Without items, a form of 1 or an answer length of
  // 6 makes an enquiry, while a length of -2 leaves a list. The blind length is ignored unless the
  // form asks for a hidden answer, as the rows with 9 show.
  const struct {
    int32_t count, form, blindLength, answerLength;
    bool menuRequested;
    int32_t items, blind, length, kind;
  } cases[] = {
      {3, 0, 9, 0, false, 3, 0, 0, hardware::mkList},
      {3, 0, 9, 0, true, 3, 0, 0, hardware::mkMenu},
      {0, 1, 4, 0, false, 0, -1, 4, hardware::mkEnquiry},  // hidden answer: the length beside the form
      {0, 0, 4, 6, true, 0, 0, 6, hardware::mkEnquiry},
      {40, 0, 0, 0, true, 32, 0, 0, hardware::mkMenu},
      {-3, 0, 0, -2, false, 0, 0, -2, hardware::mkList},
  };
  for (const auto& c : cases) {
    std::string cam;
    const auto o = hardware::ReadAnyseeMMIRecord(Record(c.count, c.form, c.blindLength, c.answerLength),
                                                 c.menuRequested, cam);
    EXPECT_EQ(c.items, o.ItemCount) << c.count;
    EXPECT_EQ(c.blind, o.Blind);
    EXPECT_EQ(c.length, o.AnswerLength);
    EXPECT_EQ(c.kind, o.Kind);
    // The record holds no terminators, so these lengths prove that reading stops at the end of
    // each field and does not run on into the next.
    EXPECT_EQ(std::string(255, 'x'), hardware::FieldText(o.Title));
    EXPECT_EQ(std::string(255, 'x'), hardware::FieldText(o.EnquiryText));
    EXPECT_EQ(256u, cam.size());
    // With no items, the index would be -1.
    if (c.items > 0) EXPECT_EQ(std::string(41, 'x'), o.Item(c.items - 1));
  }
}

// ---- Anysee wrapper on the simulated library -----------------------------------------

class AnyseeCamTest : public ::testing::Test {
protected:
  // The library with these device paths, under the names given.
  ILibraryControl& Install(const std::vector<std::string>& paths, std::vector<const char*> files = {"ciApi.dll"}) {
    // Returns the control of the first file named, so the list must not be empty. Each copy is a
    // library of its own and needs the device paths and the world set separately, because the
    // wrapper may read the list from one and open another.
    ILibraryControl* first = nullptr;
    for (const char* f : files) {
      libs.Place("ciApi", f);
      auto& lib = libs.Control(f);
      lib.SetStrings("devices", paths);
      lib.SetWorld(&world);
      if (!first) first = &lib;
    }
    return *first;
  }
  void Deliver(ILibraryControl& lib, const std::string& event, std::vector<int64_t> args,
               std::vector<std::string> texts = {}) {
    // The order matters: the library must have finished delivering the event before the messages
    // are pumped, or the wrapper's window might not have received it when the test looks at the
    // result.
    lib.Fire(event, std::move(args), std::move(texts));
    lib.WaitIdle();
    win::ProcessMessages();
  }
  std::vector<int64_t> Keys(ILibraryControl& lib) {
    std::vector<int64_t> keys;
    // Commands other than keys, such as the open command sent on construction, go through the same
    // entry and are left out here.
    for (const auto& c : lib.CallsOf("anyseeCI_Control"))
      if (c.args[0] == bda::ANYSEE_CI_KEY) keys.push_back(c.args[1]);
    return keys;
  }

  hardware_test::SimVendorLibs libs;
  sim::vendorlibs::TunerWorldHook world;
  // Lives in the fixture, so it outlasts the wrappers that are created in the test bodies and
  // write to it.
  TLogCapture log;
};

TEST_F(AnyseeCamTest, UnmatchedDeviceOpensThePlainLibraryWithNumberMinusOne) {
  // ciApi1.dll is installed as well, to show that a numbered library is not picked when no device
  // matches. The control returned belongs to ciApi.dll.
  auto& lib = Install({"a#{1}", "b#{2}"}, {"ciApi.dll", "ciApi1.dll"});
  TAnyseeCam cam("c#{3}", &log);
  EXPECT_EQ(-1, cam.DeviceNumber());
  ASSERT_EQ(1u, lib.CallsOf("anyseeOpenCILib").size());
  EXPECT_EQ(-1, lib.CallsOf("anyseeOpenCILib")[0].args[1]);
  // The library gets the wrapper's own window as its first argument, which is where its events are
  // sent.
  EXPECT_EQ(int64_t(cam.Window().value), lib.CallsOf("anyseeOpenCILib")[0].args[0]);
  ASSERT_FALSE(lib.CallsOf("anyseeCI_Control").empty());
  EXPECT_EQ(bda::ANYSEE_CI_OPEN, lib.CallsOf("anyseeCI_Control")[0].args[0]);
}

TEST_F(AnyseeCamTest, DeviceNumberThreeLoadsThePlainLibraryWhenOnlyItIsInstalled) {
  auto& lib = Install({"only#{1}"});
  // Gives the first listed device the number 3. Since ciApi3.dll is not installed, the plain file
  // is loaded, but the library must still be opened with 3 and not with 0.
  lib.SetValue("deviceNumber0", 3);
  TAnyseeCam cam("only#{1}", &log);
  EXPECT_EQ(3, cam.DeviceNumber());
  EXPECT_TRUE(cam.Loaded());
  ASSERT_EQ(1u, lib.CallsOf("anyseeOpenCILib").size());  // the listing copy is the same file
  EXPECT_EQ(3, lib.CallsOf("anyseeOpenCILib")[0].args[1]);
}

TEST_F(AnyseeCamTest, NoDevicesLeavesItInert) {
  // The library is installed and can be listed; it is the empty device list alone that keeps the
  // wrapper from opening it.
  auto& lib = Install({});
  TAnyseeCam cam("x#{1}", &log);
  EXPECT_FALSE(cam.Loaded());
  EXPECT_FALSE(cam.Window());
  EXPECT_EQ(com::E_FAIL, cam.EnterMenu());
  EXPECT_FALSE(cam.SetPMT(std::vector<uint8_t>{2, 0xB0, 0}));
  EXPECT_TRUE(lib.CallsOf("anyseeOpenCILib").empty());
  EXPECT_EQ(1u, lib.CallsOf("DestroyDtvCIAPI").size());  // the listing's own API object
}

TEST_F(AnyseeCamTest, AnswersBecomeKeySequences) {
  // In a menu, 23 is sent once less than the item number and 26 follows: item 3 gives 23, 23, 26.
  // Items 0 and 1 both give just 26. In lists and enquiries each digit is sent as its value plus
  // 1, and other characters are dropped: "1a9-0" gives 2, 10, 1. An empty list text falls back to
  // the answer number, so 12 gives 2, 3. Cancelling sends 21 alone.
  const struct {
    const char* what;
    int32_t kind, answer;
    const char* text;
    bool cancel;
    std::vector<int64_t> keys;
  } cases[] = {
      {"menu item 3", hardware::mkMenu, 3, "", false, {23, 23, 26}},
      {"menu item 1", hardware::mkMenu, 1, "", false, {26}},
      {"menu item 0", hardware::mkMenu, 0, "", false, {26}},
      {"list, no text, answer 0", hardware::mkList, 0, "", false, {1, 26}},
      {"enquiry digits only", hardware::mkEnquiry, 0, "1a9-0", false, {2, 10, 1, 26}},
      {"list answer 12", hardware::mkList, 12, "", false, {2, 3, 26}},
      {"cancelled menu", hardware::mkMenu, 3, "", true, {21}},
      {"cancelled enquiry", hardware::mkEnquiry, 0, "", true, {21}},
  };
  auto& lib = Install({"only#{1}"});
  for (const auto& c : cases) {
    lib.Reset();
    // The list is set again after the reset and before the wrapper is built, since its constructor
    // reads the devices.
    lib.SetStrings("devices", {"only#{1}"});
    TAnyseeCam cam("only#{1}", &log);
    hardware::TMMIObject answer;
    answer.Kind = c.kind;
    answer.Answer = c.answer;
    hardware::SetFieldText(answer.AnswerText, c.text);
    EXPECT_EQ(com::S_OK, cam.SendMMIAnswer(answer, c.cancel)) << c.what;
    EXPECT_EQ(c.keys, Keys(lib)) << c.what;
  }
}

TEST_F(AnyseeCamTest, WithoutControlEntryMenusFail) {
  libs.Place("ciApi_NoControl", "ciApi.dll");
  libs.Control("ciApi.dll").SetStrings("devices", {"only#{1}"});
  TAnyseeCam cam("only#{1}", &log);
  // The control entry is optional for loading, so its absence shows only in the menu operations
  // below.
  EXPECT_TRUE(cam.Loaded());
  EXPECT_EQ(com::E_FAIL, cam.EnterMenu());
  EXPECT_EQ(com::E_FAIL, cam.CloseMenu());
  EXPECT_EQ(com::E_FAIL, cam.SendMMIAnswer(hardware::TMMIObject{}));
}

TEST_F(AnyseeCamTest, MessagesFillTheObjectAndStatesClearIt) {
  auto& lib = Install({"only#{1}"});
  TAnyseeCam cam("only#{1}", &log);
  Deliver(lib, "State", {bda::ANYSEE_STATE_READY});
  EXPECT_TRUE(cam.Present());
  // Asking for the menu first makes the record below count as a menu; the same record without a
  // request would be read as a list.
  cam.EnterMenu();
  // The first number is the item count. The texts are the CAM title, the title, the subtitle and
  // the bottom line, followed by the items.
  Deliver(lib, "MMI", {2, 0, 0, 0}, {"Sim CAM", "Main", "Sub", "Bottom", "One", "Two"});
  EXPECT_EQ("Sim CAM", cam.CAMTitle());
  hardware::TMMIObject o;
  bool isNew = false;
  cam.GetMMIObject(o, isNew);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(hardware::mkMenu, o.Kind);
  EXPECT_EQ("Main", hardware::FieldText(o.Title));
  EXPECT_EQ("Two", o.Item(1));
  // Reading takes the new mark away, so a caller that polls sees each menu as new only once.
  cam.GetMMIObject(o, isNew);
  EXPECT_FALSE(isNew);

  // Leaves an unread menu waiting, so the loss of the CAM has something to clear: presence, CAM
  // title, menu title and item count.
  Deliver(lib, "MMI", {1, 0, 0, 0}, {"Sim CAM", "Again", "", "", "One"});
  Deliver(lib, "State", {bda::ANYSEE_STATE_NO_CAM});  // while a menu is shown
  EXPECT_FALSE(cam.Present());
  EXPECT_EQ("", cam.CAMTitle());
  cam.GetMMIObject(o, isNew);
  EXPECT_EQ("", hardware::FieldText(o.Title));
  EXPECT_EQ(0, o.ItemCount);
  EXPECT_NE(log.Text().find("State: 2101"), std::string::npos);
}

// ---- CI stack --------------------------------------------------------------------

TEST(JacTecBDATest, TheLatestWrapperTakesTheCallbacks) {
  hardware_test::SimVendorLibs libs;
  libs.Place("CI_Stack", TJacTecBDA::kLibrary);
  EXPECT_EQ(0, TJacTecBDA::NotifyFunction(12, nullptr, 0));  // no wrapper: nothing to reach
  std::vector<std::string> reached;
  // Held by pointer so that it can be destroyed while the second wrapper is still alive.
  auto first = std::make_unique<TJacTecBDA>();
  first->SetHandlers([&](uint16_t, const uint8_t*, uint16_t) { reached.push_back("first"); return 0; }, {});
  ASSERT_FALSE(first->NotLoaded());
  // Registers the callbacks with the library, which makes the Notify event below possible. The
  // second wrapper never calls Initialize itself.
  first->Initialize(first.get());
  {
    TJacTecBDA second;
    second.SetHandlers([&](uint16_t, const uint8_t*, uint16_t) { reached.push_back("second"); return 0; }, {});
    EXPECT_EQ(&second, TJacTecBDA::Current());
    auto& lib = libs.Control(TJacTecBDA::kLibrary);
    // The library's callbacks carry no choice of wrapper; they go to whichever is current, here
    // the second, although the first one registered them.
    lib.Fire("Notify", {12}, {});  // the first wrapper's library callbacks
    lib.WaitIdle();
    EXPECT_EQ(std::vector<std::string>{"second"}, reached);
    first.reset();  // not current: the second keeps the callbacks
    EXPECT_EQ(&second, TJacTecBDA::Current());
  }
  // Destroying the current wrapper clears the pointer, so a late callback finds no wrapper instead
  // of a destroyed one.
  EXPECT_EQ(nullptr, TJacTecBDA::Current());
}

TEST(JacTecBDATest, MissingLibraryFailsEveryCall) {
  hardware_test::SimVendorLibs libs;
  TJacTecBDA jactec;
  EXPECT_TRUE(jactec.NotLoaded());
  // These calls return 0 for success, so a nonzero result is the failure expected without a
  // library.
  EXPECT_NE(0, jactec.EnterMainMenu(0));
  EXPECT_NE(0, jactec.SetAllPMTProgNum(nullptr, 0, nullptr, 0));
  // A wrapper becomes current by being constructed, even when its library could not be loaded.
  EXPECT_EQ(&jactec, TJacTecBDA::Current());
}

}  // namespace
