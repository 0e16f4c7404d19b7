// The CAM library binding and its CAM module against a recording stand-in of
// the library loaded by file name: device names, the request and reply
// buffers byte for byte, the list handed over on each PMT change, the poll,
// answers and cancels, a missing library or entry, and the one device the
// library serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/UDvbMessages.h"
#include "hardware/cam/UBDACIQexModule.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/cam/tests/support/KavletStandIn.h"
#include "platform/com/HResult.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Library.h"
#include "testing/PmtSections.h"

using namespace hardware;
using namespace hardware::test;

namespace {

using Bytes = std::vector<uint8_t>;

// The variants share the file name Kavlet.dll and differ only in their directory, so the binding
// loads each one under the library's usual name.
std::string StandInFile(const char* variant) {
  return std::string(KAVLET_STANDIN_DIR) + "/kavlet_" + variant + "/Kavlet.dll";
}

// The stand-in's state, reached through its own export.
standin::TKavletStandIn& StandIn(const char* variant = "standin") {
  // Both libraries are static: they stay loaded for the whole run, and the reference returned
  // below stays valid between tests. The state is therefore shared as well, and each test that
  // uses it calls Reset first.
  static win::TLibrary lib(StandInFile("standin")), noCam(StandInFile("nocam"));
  const win::TLibrary& l = std::string(variant) == "standin" ? lib : noCam;
  auto get = l.ProcAs<standin::TKavletStandIn* (*)()>("KavletStandIn");
  EXPECT_TRUE(get) << variant;
  return *get();
}

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A reply: header, kind, payload length field, payload.
TQexReply Reply(uint8_t kind, size_t length, const Bytes& payload) {
  // The reply starts all zero, so a text that runs past its payload meets a zero byte unless the
  // payload fills the reply. The length goes into bytes 5 and 6, low byte first (2000 is D0 07),
  // and is independent of the payload, which begins at byte 7 and is clipped to what fits.
  TQexReply r{};
  r[0] = 7;
  r[1] = 0x40;
  r[4] = kind;
  r[5] = uint8_t(length);
  r[6] = uint8_t(length >> 8);
  std::copy_n(payload.begin(), std::min(payload.size(), r.size() - 7), r.begin() + 7);
  return r;
}

// Zero-terminated texts one after the other.
Bytes Texts(const std::vector<std::string>& texts, bool terminateLast = true) {
  Bytes out;
  for (size_t i = 0; i < texts.size(); ++i) {
    out.insert(out.end(), texts[i].begin(), texts[i].end());
    // With terminateLast false only the last text lacks its zero byte; the separators between the
    // others stay.
    if (terminateLast || i + 1 < texts.size()) out.push_back(0);
  }
  return out;
}

// A menu or list: count byte, then texts; the length field counts the texts' bytes.
TQexReply Menu(uint8_t kind, uint8_t count, const Bytes& texts, std::optional<size_t> length = {}) {
  // The count byte is part of the payload but not of the length: "T", "S", "B" and "1" make a
  // payload of 9 bytes and a length of 8. A case that gives its own length overrides this.
  Bytes payload{count};
  payload.insert(payload.end(), texts.begin(), texts.end());
  return Reply(kind, length.value_or(texts.size()), payload);
}

// Pads the expected bytes with zeros to the full request size, so a comparison also proves that
// nothing is left in the unused rest.
Bytes Request(const Bytes& head) {
  Bytes r(kQexRequestSize, 0);
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

// ---- Buffers --------------------------------------------------------------------------

TEST(QexCam, DeviceNamesLoseTheNumberingSuffixOnly) {
  // A number in brackets counts as a suffix only at the end, and it goes together with the space
  // before it. Several in a row are all removed, while one at the front belongs to the name.
  const struct {
    const char* name;
    const char* passed;
  } cases[] = {
      {"Qex 4410 CI Tuner (2)", "Qex 4410 CI Tuner"},
      {"Qex 4410 CI Tuner", "Qex 4410 CI Tuner"},
      {"(1) Qex DVBC Tuner", "(1) Qex DVBC Tuner"},
      {"Qex DVBC Tuner (1) (2)", "Qex DVBC Tuner"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QexDeviceName(c.name), c.passed) << c.name;
}

TEST(QexCam, RequestsAreWrittenFieldByField) {
  // Turns the fixed-size request into a vector, so that it can be compared with Request().
  const auto bytes = [](const TQexRequest& r) { return Bytes(r.begin(), r.end()); };
  EXPECT_EQ(bytes(QexCommand(MMI_CMD_GET_OBJECT)), Request({13}));
  EXPECT_EQ(bytes(QexMenuAnswer(3)), Request({11, 0, 0, 3}));
  // Bytes 1 and 2 hold the length, low byte first, which counts the answer kind in byte 3 as well
  // as the text: four characters give 5, and a cancel without text gives 1.
  EXPECT_EQ(bytes(QexEnquiryAnswer(kQexAnswerText, "1234")), Request({8, 5, 0, 1, '1', '2', '3', '4'}));
  EXPECT_EQ(bytes(QexEnquiryAnswer(kQexAnswerCancel, "")), Request({8, 1, 0, 0}));
  // A text longer than the request: cut at its end, the length says so.
  const TQexRequest longest = QexEnquiryAnswer(kQexAnswerText, std::string(600, 'x'));
  // 0x01FD is 509: the answer kind and the 508 characters that fit behind the first four bytes.
  // The other 92 of the 600 are dropped, and the text runs to the request's last byte without a
  // terminator.
  EXPECT_EQ(Bytes(longest.begin(), longest.begin() + 4), (Bytes{8, 0xFD, 0x01, 1}));
  EXPECT_EQ(longest.back(), 'x');

  // Spaces and control characters go from both ends only: the space inside "12 34" stays, and
  // zeros typed as digits are kept. An answer of nothing but spaces becomes empty.
  const struct {
    const char* typed;
    const char* sent;
  } trims[] = {{"  1234 \t", "1234"}, {"\x01 12 34\r\n", "12 34"}, {"   ", ""}, {"0000", "0000"}};
  for (const auto& t : trims) EXPECT_EQ(QexTrimAnswer(t.typed), t.sent) << t.typed;

  // The library takes at most 1024 bytes: list management, command id 1, the section.
  const Bytes section(1022, 0x5A);
  Bytes expected{2, 1};
  expected.insert(expected.end(), section.begin(), section.end());
  EXPECT_EQ(QexPmtRequest(2, section), expected);
  // An empty result means that there is nothing to send. A section of 1023 bytes would make 1025
  // with the two bytes in front, one more than the limit, and an empty section is refused in the
  // same way.
  EXPECT_TRUE(QexPmtRequest(2, Bytes(1023, 0x5A)).empty());
  EXPECT_TRUE(QexPmtRequest(2, {}).empty());
}

TEST(QexCam, MenuRepliesAreReadWithinTheirLengthAndTheBuffer) {
  const std::string t300(300, 'T'), i50(50, 'i');
  // Forty items of one letter and a zero each. Item 32 has index 31, and 31 % 26 = 5 gives the "f"
  // checked below.
  Bytes forty;
  for (int i = 0; i < 40; ++i) forty.insert(forty.end(), {uint8_t('a' + i % 26), 0});
  const Bytes runaway(1100, 'R');  // no zero byte up to the reply's end
  // Title, subtitle and bottom line may be cut by the length, but an item counts only with its
  // zero byte inside it. So length 3 still gives "Tit", while an unterminated "2" is dropped.
  // Length 10 covers 6 bytes for "T", "S", "B" and 4 for "one", so "two" is left out. The item
  // count is an upper bound: 5 announced and three present give three.
  const struct {
    const char* name;
    TQexReply reply;
    int32_t kind;
    std::vector<std::string> texts;  // title, subtitle, bottom line, items
  } cases[] = {
      {"menu", Menu(10, 2, Texts({"Main", "", "Exit", "Info", "PIN"})), mkMenu, {"Main", "", "Exit", "Info", "PIN"}},
      {"list", Menu(12, 1, Texts({"L", "S", "B", "one"})), mkList, {"L", "S", "B", "one"}},
      {"count 5, three items", Menu(10, 5, Texts({"T", "S", "B", "1", "2", "3"})), mkMenu, {"T", "S", "B", "1", "2", "3"}},
      {"count 1 of two items", Menu(10, 1, Texts({"T", "S", "B", "1", "2"})), mkMenu, {"T", "S", "B", "1"}},
      {"last item unterminated", Menu(10, 2, Texts({"T", "S", "B", "1", "2"}, false)), mkMenu, {"T", "S", "B", "1"}},
      {"length ends inside an item", Menu(10, 2, Texts({"T", "S", "B", "one", "two"}), 10), mkMenu,
       {"T", "S", "B", "one"}},
      {"length ends inside the title", Menu(10, 2, Texts({"Title", "S", "B", "one"}), 3), mkMenu, {"Tit", "", ""}},
      {"long title and item are cut", Menu(10, 1, Texts({t300, "", "", i50})), mkMenu,
       {t300.substr(0, 255), "", "", i50.substr(0, 42)}},
      {"no more than 32 items", Menu(10, 40, Join(Texts({"", "", ""}), forty)), mkMenu, {}},
      {"length beyond the reply", Menu(10, 3, runaway, 0xFFFF), mkMenu, {std::string(255, 'R'), "", ""}},
  };
  for (const auto& c : cases) {
    TMMIObject m;
    ASSERT_EQ(ParseQexMMIObject(c.reply, m), com::S_OK) << c.name;
    EXPECT_EQ(m.Kind, c.kind) << c.name;
    std::vector<std::string> texts = {FieldText(m.Title), FieldText(m.SubTitle), FieldText(m.BottomLine)};
    for (int32_t i = 0; i < m.ItemCount; ++i) texts.push_back(m.Item(i));
    // This case is checked by its count and its last item, so its texts in the table stay empty.
    if (std::string(c.name) == "no more than 32 items") {
      EXPECT_EQ(m.ItemCount, 32);
      EXPECT_EQ(texts.back(), "f");  // item 32 of a..z, a..
    } else {
      EXPECT_EQ(texts, c.texts) << c.name;
    }
  }
}

TEST(QexCam, EnquiriesAndOtherRepliesAreRead) {
  // The payload is a flag byte, the answer length and the prompt, and the length field counts all
  // three: 5 leaves three characters, so "PINCODE" becomes "PIN". Only bit 0 of the flag byte
  // hides the answer: 0x02 is an open enquiry although the byte isn't zero.
  const struct {
    const char* name;
    TQexReply reply;
    com::HRESULT result;
    int32_t kind, blind, answerLength;
    const char* prompt;
  } cases[] = {
      {"blind", Reply(7, 6, Join({1, 4}, Texts({"PIN"}))), com::S_OK, mkEnquiry, -1, 4, "PIN"},
      {"open", Reply(7, 6, Join({0x02, 8}, Texts({"Key"}))), com::S_OK, mkEnquiry, 0, 8, "Key"},
      {"prompt cut by the length", Reply(7, 5, Join({1, 4}, Texts({"PINCODE"}))), com::S_OK, mkEnquiry, -1, 4, "PIN"},
      {"unknown kind", Reply(3, 4, Texts({"abc"})), com::E_FAIL, mkNone, 0, 0, ""},
  };
  for (const auto& c : cases) {
    TMMIObject m;
    // An old title shows whether the object is cleared. Any reply with a kind clears it, even an
    // unknown one that ends in E_FAIL, so nothing of an earlier object shows through.
    SetFieldText(m.Title, "old");
    EXPECT_EQ(ParseQexMMIObject(c.reply, m), c.result) << c.name;
    EXPECT_EQ(m.Kind, c.kind) << c.name;
    EXPECT_EQ(m.Blind, c.blind) << c.name;
    EXPECT_EQ(m.AnswerLength, c.answerLength) << c.name;
    EXPECT_EQ(FieldText(m.EnquiryText), c.prompt) << c.name;
    EXPECT_EQ(FieldText(m.Title), "") << c.name;
  }
  // Nothing pending: the caller's object stays as it was.
  TMMIObject m;
  SetFieldText(m.Title, "old");
  EXPECT_EQ(ParseQexMMIObject(Reply(0, 0, {}), m), com::E_FAIL);
  EXPECT_EQ(FieldText(m.Title), "old");
}

TEST(QexCam, ApplicationInformationGivesTypeAndName) {
  // The first byte gives the type: 1 is "CA", 2 is "EPG", anything else "NA". The name begins at
  // the sixth byte, here a space, which is why the expected names start with one. The length
  // counts these six bytes too: 9 leaves three letters, " Sim". In the longest case the name
  // starts at reply byte 12, and the space and 498 letters end at byte 510.
  const Bytes head = {0x01, 0x53, 0x43, 0x01, 0x00, 0x20};
  const struct {
    const char* name;
    TQexReply reply;
    com::HRESULT result;
    const char* type;
    std::string camName;
  } cases[] = {
      {"CA", Reply(1, 13, Join(head, Texts({"Sim CAM"}))), com::S_OK, "CA", " Sim CAM"},
      {"EPG", Reply(1, 9, Join({2, 0, 0, 0, 0, 0x20}, Texts({"Gde"}))), com::S_OK, "EPG", " Gde"},
      {"other", Reply(1, 7, Join({9, 0, 0, 0, 0, 0x20}, Texts({"X"}))), com::S_OK, "NA", " X"},
      {"name cut by the length", Reply(1, 9, Join(head, Texts({"Sim CAM"}))), com::S_OK, "CA", " Sim"},
      {"name ends at byte 510", Reply(1, 2000, Join(head, Bytes(1100, 'n'))), com::S_OK, "CA",
       " " + std::string(498, 'n')},
      {"another kind", Reply(7, 6, Join({1, 4}, Texts({"PIN"}))), com::E_FAIL, "", ""},
  };
  for (const auto& c : cases) {
    // Both strings start with an old value, so the last case proves that a reply of another kind
    // empties them and doesn't leave them alone.
    std::string type = "old", name = "old";
    EXPECT_EQ(ParseQexApplicationInfo(c.reply, type, name), c.result) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(name, c.camName) << c.name;
  }
}

// ---- The library ----------------------------------------------------------------------

TEST(QexCamLibrary, CallsTheFiveEntriesAsTheBuffersSay) {
  auto& lib = StandIn();
  lib.Reset();
  // The files are tried in order: the first doesn't exist, and the binding still becomes usable
  // through the second.
  TQexCam cam({"/nonexistent/Kavlet.dll", StandInFile("standin")});
  ASSERT_FALSE(cam.Unusable());
  auto* filter = reinterpret_cast<dshow::IBaseFilter*>(0x1234);
  void* h = cam.StartCI(filter, "Qex 4410 CI Tuner (1)");
  EXPECT_EQ(h, lib.startResult);
  EXPECT_EQ(lib.lastFilter, filter);
  EXPECT_TRUE(cam.DeviceTaken());
  EXPECT_EQ(cam.StartCI(filter, "Qex DVBC Tuner"), nullptr);  // the one device is taken

  // A null handle is answered without asking the library: the call log below holds only two
  // "available" entries, for the two calls with h.
  EXPECT_FALSE(cam.CamAvailable(nullptr));
  EXPECT_TRUE(cam.CamAvailable(h));
  lib.available = 0;
  EXPECT_FALSE(cam.CamAvailable(h));

  // Three sections of one pass, then one alone.
  const Bytes section = {0x02, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00, 0xAA};
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(cam.SendPmt(h, section, 3, i));
  EXPECT_TRUE(cam.SendPmt(h, section, 1, 0));
  EXPECT_FALSE(cam.SendPmt(nullptr, section, 1, 0));
  EXPECT_FALSE(cam.SendPmt(h, Bytes(1023, 0), 1, 0));
  // The two refused calls, one without a handle and one with a section too long, leave no request
  // behind. The check ends the test on another count, because the loop below indexes four entries.
  ASSERT_EQ(lib.pmtRequests.size(), 4u);
  // The first byte tells the library where a section stands in its list: 1 first, 0 in between, 2
  // last, 3 the only one. Three sections give 1, 0, 2 and the single one gives 3.
  const uint8_t management[] = {1, 0, 2, 3};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lib.pmtRequests[i].size(), section.size() + 2);
    EXPECT_EQ(lib.pmtRequests[i][0], management[i]) << i;
    EXPECT_EQ(lib.pmtRequests[i][1], 1);
    EXPECT_EQ(Bytes(lib.pmtRequests[i].begin() + 2, lib.pmtRequests[i].end()), section);
  }

  cam.EnterMenu(h);
  cam.CloseMMI(h);
  TMMIObject m;
  EXPECT_EQ(cam.GetMMIObject(nullptr, m), com::E_FAIL);  // nothing sent without a handle
  EXPECT_EQ(cam.GetMMIObject(h, m), com::E_FAIL);        // nothing pending
  EXPECT_EQ(lib.mmiRequests, (std::vector<Bytes>{Request({9}), Request({14}), Request({13})}));

  cam.ExitCI(nullptr);  // would end the device another module holds
  cam.ExitCI(h);
  cam.ExitCI(nullptr);  // nothing held: passed on, as the library expects
  // The log holds calls that reached the library, in order. The second StartCI and the first
  // ExitCI(nullptr) are absent: while a device is held, the binding stops both itself.
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"start Qex 4410 CI Tuner", "available", "available", "pmt", "pmt",
                                                 "pmt", "pmt", "mmi 9", "mmi 14", "mmi 13", "exit", "exit null"}));
}

TEST(QexCamLibrary, AMissingLibraryOrEntryLeavesItUnstarted) {
  // In the first case no library is loaded at all; in the second the file loads but lacks one
  // entry, and that alone makes the binding unusable.
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> calls;  // of the stand-in without Camavailable
  } cases[] = {
      {"no library", {"/nonexistent/Kavlet.dll"}, {}},
      {"no Camavailable", {StandInFile("nocam")}, {"exit null"}},
  };
  for (const auto& c : cases) {
    auto& lib = StandIn("nocam");
    lib.Reset();
    TQexCam cam(c.files);
    EXPECT_TRUE(cam.Unusable()) << c.name;
    EXPECT_EQ(cam.StartCI(nullptr, "Qex 4410 CI Tuner"), nullptr) << c.name;
    // The module is built on the unusable binding and must still live and end normally, without a
    // CAM and with a null handle. The log is compared after the inner scope, so it covers the
    // module's end too.
    TFakeDevice dev;
    {
      auto module = MakeCIModule<TBDACIQexModule>(dev, nullptr, cam);
      EXPECT_FALSE(module->CAMPresent()) << c.name;
      EXPECT_EQ(module->Handle(), nullptr) << c.name;
    }
    EXPECT_EQ(lib.calls, c.calls) << c.name;
  }
}

// ---- The module -------------------------------------------------------------------------

struct Service {
  uint16_t sid, pmtPid;
  bool scrambled;
};

class QexModuleTest : public ::testing::Test {
protected:
  QexModuleTest() : lib(StandIn()) {
    lib.Reset();
    dev.Log = &log;
  }
  // The module goes before the log, the device and the binding it was given, since its end still
  // calls the library.
  ~QexModuleTest() override { module.reset(); }

  // A separate step and not part of the constructor, because starting the module already asks the
  // library: tests set device options or lib.available before they call it. Each OnMMI notice is
  // counted in events.
  void Make() {
    module = MakeCIModule<TBDACIQexModule>(dev, nullptr, cam);
    module->OnMMI = [this](TDVBCIModule&) { ++events; };
  }
  // All services share one tuning and differ only in service id, PMT PID and the encrypted mark,
  // so they look like channels of the same transponder.
  static core::TTuningRec Rec(const Service& s) {
    core::TTuningRec t;
    t.TunerType = core::ttSatellite;
    t.Frequency = 11836;
    t.Symbolrate = 27500;
    t.SID = s.sid;
    t.PMTPID = s.pmtPid;
    t.Encrypted = s.scrambled ? 1 : 0;
    return t;
  }
  // Splits the section into transport packets as a tuner would deliver them, then pumps the
  // messages, so that the effects are complete when the call returns.
  void Send(uint16_t pid, const Bytes& section) {
    for (const auto& p : writer.Sections(pid, {section})) dev.ProcessTSPacket(p.data());
    win::ProcessMessages();
  }
  // The PAT of every service, then each service's PMT (with its program CA descriptor when scrambled).
  void Feed(const std::vector<Service>& services, const std::vector<Bytes>& pmts = {}) {
    // The PAT has to come first because it tells on which PID each PMT is found. A PMT given in
    // pmts replaces the generated one of the same index; services beyond that list get the
    // default.
    std::vector<std::pair<uint16_t, uint16_t>> programs;
    for (const Service& s : services) programs.push_back({s.sid, s.pmtPid});
    Send(0, pmt_test::Pat(0x425, 0, programs));
    for (size_t i = 0; i < services.size(); ++i) Send(services[i].pmtPid, i < pmts.size() ? pmts[i] : Pmt(services[i]));
  }
  static Bytes Pmt(const Service& s) {
    const Bytes ca = s.scrambled ? pmt_test::Ca(0x0100, 0x200) : Bytes{};
    return pmt_test::Pmt(s.sid, 0, 0x101, ca, {{0x02, 0x101, {}}});
  }
  std::vector<uint8_t> Management() const {
    std::vector<uint8_t> out;
    for (const auto& r : lib.pmtRequests) out.push_back(r[0]);
    return out;
  }
  // Queues a reply for one command. Each is used once, so a later poll finds nothing new unless
  // the test scripts another.
  void Script(uint8_t command, const TQexReply& reply) { lib.replies[command].push_back(reply); }
  int Count(const std::string& call) const { return int(std::count(lib.calls.begin(), lib.calls.end(), call)); }

  standin::TKavletStandIn& lib;
  TQexCam cam{{StandInFile("standin")}};
  TFakeDevice dev;
  // Keeps each line as "source: text" and drops the level, so that tests can compare whole lines.
  struct TLines : core::TBaseLogger {
    void LogText(int32_t, std::string_view source, std::string_view text) override {
      lines.push_back(std::string(source) + ": " + std::string(text));
    }
    std::vector<std::string> lines;
  } log;
  std::unique_ptr<TBDACIQexModule> module;
  testing_support::TsWriter writer;
  int events = 0;
};

TEST_F(QexModuleTest, EveryPmtChangeSendsTheWholeEligibleList) {
  Make();
  ASSERT_TRUE(module->CAMPresent());
  EXPECT_EQ(lib.calls.front(), "start Fake tuner");
  const std::vector<Service> services = {{1, 0x100, true}, {2, 0x200, false}, {3, 0x300, true}};
  // All channels are set before the first PMT arrives, so the growing lists below come from the
  // PMTs alone. Three changes give 1 + 2 + 3 = 6 requests, with the unscrambled service 2 among
  // them.
  for (const Service& s : services) module->SetChannel(Rec(s));
  Feed(services);
  // Each PMT sends the list as it stands: A alone, A and B, then A, B, C.
  EXPECT_EQ(Management(), (std::vector<uint8_t>{3, 1, 2, 1, 0, 2}));
  const Bytes& last = lib.pmtRequests.back();
  EXPECT_EQ(last[1], 1);
  EXPECT_EQ(Bytes(last.begin() + 2, last.end()), Pmt(services[2]));
}

TEST_F(QexModuleTest, APmtTooLongForTheLibraryIsLoggedAndLeftOut) {
  // Set before Make, so that the module has the option from its start.
  dev.SetOption(core::CISendEncryptedOnly, false);
  Make();
  // A service whose PMT section is `size` bytes long.
  const auto big = [](uint16_t sid, size_t size) {
    Bytes descriptors;
    // Header and CRC 12 bytes, PCR PID and info length 4, one stream 5; CA descriptors of 6 to 257 bytes fill the rest.
    for (size_t left = size - 21; left > 0;) {
      // The smallest descriptor takes 6 bytes, so a cut must never leave fewer than that. With 260
      // left it takes 254 and leaves 6, where 257 would leave an unfillable 3. For a section of
      // 1022 bytes, 1001 are filled as 257 + 257 + 257 + 230.
      const size_t d = left > 257 ? std::min<size_t>(257, left - 6) : left;
      descriptors = Join(descriptors, pmt_test::Ca(0x0100, 0x200, Bytes(d - 6, 0x11)));
      left -= d;
    }
    return pmt_test::Pmt(sid, 0, 0x101, descriptors, {{0x02, 0x101, {}}});
  };
  const std::vector<Service> services = {{1, 0x100, true}, {2, 0x200, true}, {3, 0x300, true}};
  const std::vector<Bytes> pmts = {big(1, 1022), big(2, 1023), Pmt(services[2])};
  // The test depends on these exact sizes, the longest section that fits and the first that
  // doesn't, so the builder is checked before they are used.
  ASSERT_EQ(pmts[0].size(), 1022u);
  ASSERT_EQ(pmts[1].size(), 1023u);
  for (const Service& s : services) module->SetChannel(Rec(s));
  // The first PMT sends service 1 alone (3). The second is too long, so service 1 goes alone again
  // (3). The third sends services 1 and 3 as first and last (1, 2): positions are numbered after
  // the long one is taken out, or the list would lack its start or end.
  Feed(services, pmts);
  // The 1023-byte one never goes; the list around it stays well formed.
  EXPECT_EQ(Management(), (std::vector<uint8_t>{3, 3, 1, 2}));
  EXPECT_EQ(lib.pmtRequests[0].size(), 1024u);
  const std::string line = "TBDACIQexModule: PMT of service 2 (1023 bytes) too long for the CAM library; not sent";
  // Two lines, because service 2 is left out of two lists: the one sent on its own PMT and the one
  // sent on the PMT of service 3.
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 2);
}

TEST_F(QexModuleTest, ThePollLearnsTheNameFollowsTheCamAndRelaysMenus) {
  // The virtual clock is in place before the module exists, so the poll timer runs on it and fires
  // only when the test advances the time.
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  lib.available = 0;
  Make();
  EXPECT_FALSE(module->CAMPresent());
  module->PollCam();  // no channel yet: nothing asked
  EXPECT_EQ(Count("mmi 1"), 0);

  const Service a{1, 0x100, true};
  module->SetChannel(Rec(a));
  Feed({a});
  EXPECT_TRUE(lib.pmtRequests.empty());  // no CAM, nothing sent
  // The timer's poll: no name yet, so no object is fetched.
  clock.Advance(TBDACIQexModule::kPollMs);
  // The timer's notice comes through the message queue, so advancing the clock alone would not run
  // the poll.
  win::ProcessMessages();
  EXPECT_EQ(Count("mmi 1"), 1);
  EXPECT_EQ(Count("mmi 13"), 0);

  // The CAM comes in and introduces itself: the list goes, the menu is shown.
  lib.available = 1;
  Script(MMI_CMD_APPLICATION_INFO, Reply(1, 13, Join({1, 0x53, 0x43, 1, 0, 0x20}, Texts({"Sim CAM"}))));
  Script(MMI_CMD_GET_OBJECT, Menu(10, 1, Texts({"Main", "", "", "Info"})));
  module->PollCam();
  EXPECT_TRUE(module->CAMPresent());
  EXPECT_EQ(Management(), (std::vector<uint8_t>{3}));
  std::string name;
  module->GetCAMName(name);
  EXPECT_EQ(name, " Sim CAM");
  EXPECT_TRUE(module->MMIActive);
  EXPECT_EQ(events, 1);
  TMMIObject shown;
  int32_t kind = 0;
  // The object fetched by the poll is kept by the module and handed out here; the notice itself
  // carries only the module.
  ASSERT_EQ(module->GetMMIObject(shown, kind), com::S_OK);
  EXPECT_EQ(kind, mkMenu);
  EXPECT_EQ(shown.Item(0), "Info");
  module->PollCam();  // nothing new
  EXPECT_EQ(events, 1);
  // The first request came from the timer's poll and got no name, the second got it, and the third
  // poll didn't ask again.
  EXPECT_EQ(Count("mmi 1"), 2);  // asked until learnt

  // The CAM is pulled while the menu shows: the menu is closed and the dialog told.
  lib.available = 0;
  // Losing the CAM sends one close request and raises a second notice. GetMMIObject then fails,
  // which is how a dialog learns that there is nothing left to show.
  module->PollCam();
  EXPECT_FALSE(module->CAMPresent());
  EXPECT_FALSE(module->MMIActive);
  EXPECT_EQ(events, 2);
  EXPECT_EQ(Count("mmi 14"), 1);
  EXPECT_EQ(module->GetMMIObject(shown, kind), com::E_FAIL);
}

TEST_F(QexModuleTest, ThePollRestsWhileTheTunerScansOrReadsTheGuide) {
  Make();
  module->SetChannel(Rec({1, 0x100, true}));
  // The name isn't known yet, so a poll that runs would send "mmi 1"; its absence shows that the
  // poll returned early. The same call with huView then sends it, which proves that only the usage
  // held it back.
  for (THardwareUsage usage : {huScan, huEPG}) {
    dev.Usage = usage;
    module->PollCam();
  }
  EXPECT_EQ(Count("mmi 1"), 0);
  dev.Usage = huView;
  module->PollCam();
  EXPECT_EQ(Count("mmi 1"), 1);
}

TEST_F(QexModuleTest, AnswersAndCancelsReachTheLibrary) {
  Make();
  // Menu and list answers put the chosen number into byte 3, and a cancel sends 0 whatever item
  // was selected. An enquiry uses only the text: its Answer of 3 is ignored, and a cancel drops
  // the text already typed.
  const struct {
    const char* name;
    int32_t kind, answer;
    const char* text;
    bool cancel;
    Bytes request;
  } cases[] = {
      {"menu item", mkMenu, 2, "", false, {11, 0, 0, 2}},
      {"menu cancelled on an item", mkMenu, 2, "", true, {11, 0, 0, 0}},
      {"list", mkList, 0, "", false, {11, 0, 0, 0}},
      {"enquiry trimmed", mkEnquiry, 3, "  1234 ", false, {8, 5, 0, 1, '1', '2', '3', '4'}},
      {"enquiry cancelled with a text typed", mkEnquiry, 0, "1234", true, {8, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the comparison also proves that one answer makes exactly one
    // request.
    lib.mmiRequests.clear();
    TMMIObject answer;
    answer.Kind = c.kind;
    answer.Answer = c.answer;
    SetFieldText(answer.AnswerText, c.text);
    EXPECT_EQ(module->SendMMIAnswer(answer, c.kind, c.cancel), com::S_OK) << c.name;
    EXPECT_EQ(lib.mmiRequests, std::vector<Bytes>{Request(c.request)}) << c.name;
  }
  TMMIObject none;
  EXPECT_EQ(module->SendMMIAnswer(none, mkNone, false), com::E_FAIL);

  // The menu is entered only while no dialog of the CAM is open.
  lib.calls.clear();
  module->EnterMenu();
  // Set by hand, as no menu was fetched here. The second EnterMenu then sends nothing, the first
  // CloseMMI sends its request and clears the flag, and the second finds nothing open.
  module->MMIActive = true;
  module->EnterMenu();
  module->CloseMMI();
  module->CloseMMI();
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"mmi 9", "mmi 14"}));
}

TEST_F(QexModuleTest, ASecondDeviceIsRefusedAndLeavesTheFirstOneRunning) {
  Make();
  TFakeDevice other(MakeEntry());
  other.Name = "Qex DVBC Tuner (2)";
  other.Log = &log;
  {
    // Both modules share one binding, and the binding remembers that its device is taken. The
    // second module stays alive but without a handle, so its channel and its poll must not touch
    // the library.
    auto second = MakeCIModule<TBDACIQexModule>(other, nullptr, cam);
    EXPECT_EQ(second->Handle(), nullptr);
    EXPECT_FALSE(second->CAMPresent());
    second->SetChannel(Rec({1, 0x100, true}));
    second->PollCam();
  }
  // Checked after the second module has ended: an exit passed on at its end would have stopped the
  // first module's device.
  EXPECT_EQ(lib.calls, (std::vector<std::string>{"start Fake tuner", "available"}));  // nothing of the second
  const std::string refused = "TBDACIQexModule: CAM library already serves another device; no CAM for Qex DVBC Tuner (2)";
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), refused), 1);
  module.reset();
  EXPECT_EQ(lib.calls.back(), "exit");
  // Once the first is gone, a device may start the library again.
  Make();
  // The new module starts the device and then asks for the CAM, so "available" is the last call,
  // and the handle shows that the earlier exit freed the binding.
  EXPECT_EQ(lib.calls.back(), "available");
  EXPECT_NE(module->Handle(), nullptr);
}

}  // namespace
