/*
 * Drives the exported CI calls from the caller's side and compares replies byte for byte. In the
 * KavletExports tests a device name that maps to mode 0 keeps the tasks out, so the test plays the
 * CAM itself: it hands session and APDU messages straight to the resource handlers, issues a
 * command through Mmi(), then inspects the reply buffer, the captured log lines and the messages
 * collected in box_. The resources keep their state behind free functions, so SetUp and TearDown
 * must bracket each test. The device test at the end uses a simulated filter instead, to check how
 * starting depends on where the driver property sits.
 */
#include "camlib/Kavlet.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "camlib/AppInfo.h"
#include "camlib/CaSupport.h"
#include "camlib/DateTime.h"
#include "camlib/HostResources.h"
#include "camlib/Mmi.h"
#include "camlib/tests/ResourceHarness.h"
#include "camlib/CiDevice.h"
#include "camlib/Log.h"
#include "camlib/MmiCommand.h"
#include "platform/dshow/Classes.h"
#include "sim/cam/SimCam.h"
#include "sim/tuner/Installation.h"

namespace {

using namespace camlib_test;

class KavletExports : public ::testing::Test {
protected:
  void SetUp() override {
    cas_reset();
    // The sink captures this, so TearDown has to remove it before the fixture is destroyed.
    LOG_SetSink([this](const std::string& l) { log_.push_back(l); });
    ASSERT_NE(nullptr, handle_ = On_Start_CI(nullptr, u"Some Other Tuner"));  // mode 0: no tasks
    box_ = std::make_unique<TProxyMailbox>();
    ai_init();
    cas_init();
    dt_init();
    mmi_init();
  }
  // Undoes SetUp from the inside out: resources first, then the mailbox, then the library. The log
  // sink goes last, so lines written during the exit still land in a live log_.
  void TearDown() override {
    mmi_exit();
    dt_exit();
    box_.reset();
    On_Exit_CI(handle_);
    LOG_SetSink({});
  }
  // Runs one command; the reply buffer starts as 0xEE everywhere.
  Bytes Mmi(Bytes request) {
    // Short requests are padded with zeros, so {cmd} alone also means a length field of 0.
    request.resize(CI_MMI_REQUEST_SIZE);
    Bytes reply(CI_MMI_REPLY_SIZE, 0xEE);
    Qex_ci_MMI_Process(handle_, request.data(), reply.data());
    return reply;
  }
  // n is the index of the checksum byte, not a count, so n + 1 bytes are added modulo 256. For the
  // empty reply n is 7: 0x07 + 0x40 + 0xB9 = 0x100, which leaves 0.
  static bool SumsToZero(const Bytes& r, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i <= n; ++i) sum = uint8_t(sum + r[i]);
    return sum == 0;
  }
  // A resource session opened by the CAM on the given ssnb.
  static void Open(int (*routine)(const uint8_t*, size_t), uint16_t ssnb) {
    Give(routine, RE_OpenRequest(ssnb, 1));
    Give(routine, Opened(ssnb));
  }
  // The CAM reports itself: application "Sim CAM" on ssnb 1, CA systems on 2,
  // a date-time interval of 30 s on 3, and opens its MMI session on 4.
  void CamReports(const Bytes& caIds = {0x0B, 0x00, 0x01, 0x00}) {
    Open(ai_on_message, 1);
    Give(ai_on_message, Apdu(1, AI_TAG_APPLICATION_INFO, {0x01, 0x0B, 0x00, 0x12, 0x34, 7, 'S', 'i', 'm', ' ', 'C', 'A', 'M'}));
    Open(cas_on_message, 2);
    Give(cas_on_message, Apdu(2, CAS_TAG_CA_INFO, caIds));
    Open(dt_on_message, 3);
    Give(dt_on_message, Apdu(3, DT_TAG_DATE_TIME_ENQ, {30}));
    Open(mmi_on_message, 4);
    // Drops the replies and log lines caused by the set-up, so that tests can compare box_ and
    // log_ from index 0.
    box_->Take();
    log_.clear();
  }
  void* handle_ = nullptr;
  std::vector<std::string> log_;
  std::unique_ptr<TProxyMailbox> box_;
};

// Byte 0 holds the index of the checksum, here 7, and the kind (byte 4) and length (bytes 5 and 6)
// are 0.
const Bytes kEmpty = {0x07, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB9};

// The caller must make sure that r has at least n bytes; nothing is checked here.
Bytes Head(const Bytes& r, size_t n) { return Bytes(r.begin(), r.begin() + n); }

// A name has to match in full: different case, a trailing blank, another tuner letter or an empty
// name all give mode 0.
TEST(KavletModes, ExactFriendlyNamesOnly) {
  struct Case {
    const char16_t* name;
    int mode;
  } cases[] = {
      {u"Qex 4410 CI Tuner", 1}, {u"Qex DVBC Tuner", 2}, {u"Qex 7730 DVBS/S2 Tuner A", 3},
      {u"Qex 7730 DVBS/S2 Tuner B", 4}, {u"qex 4410 ci tuner", 0}, {u"Qex 4410 CI Tuner ", 0},
      {u"Qex 7730 DVBS/S2 Tuner C", 0}, {u"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mode, CI_DeviceModeFromName(c.name));
}

TEST(KavletModes, CamavailableBeforeStartTouchesNothing) {
  sim::TSimCam cam;
  pid_t pid = fork();  // a process where On_Start_CI never ran
  // The child reports through its exit status, since a failed expectation there would not reach
  // the parent's test result. _exit skips the exit handlers and stdio buffers inherited from the
  // parent.
  if (pid == 0) _exit(Camavailable(nullptr) == 0 && cam.Calls().empty() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// Application info alone is not enough: even command 1, whose data has already arrived, gets the
// empty reply until CA info is there. The unknown command 99 gets the same reply.
TEST_F(KavletExports, EmptyRepliesUntilTheCamReportedItsCaInfo) {
  Open(ai_on_message, 1);
  Give(ai_on_message, Apdu(1, AI_TAG_APPLICATION_INFO, {0x01, 0x0B, 0x00, 0x12, 0x34, 0}));
  for (uint8_t cmd : {1, 2, 5, 13, 99}) EXPECT_EQ(kEmpty, Head(Mmi({cmd}), 8)) << int(cmd);
  EXPECT_EQ(0xEE, Mmi({1})[8]);  // bytes past the reply keep what the caller left
  EXPECT_EQ(0, Camavailable(handle_));
}

TEST_F(KavletExports, ReplyTable) {
  CamReports();
  Bytes app = Mmi({MMI_CMD_APPLICATION_INFO});
  // n = 7 + 6 = 13; NUL at 20; checksum at N = 22; byte 21 untouched.
  Bytes wantApp = {22, 0x40, 0, 0, 1, 13, 0, 0x01, 0x0B, 0x00, 0x12, 0x34, 0x20, 'S', 'i', 'm', ' ', 'C', 'A', 'M', 0, 0xEE};
  EXPECT_EQ(wantApp, Head(app, 22));
  EXPECT_TRUE(SumsToZero(app, 22));

  Bytes ca = Mmi({MMI_CMD_CA_INFO});
  // System ids arrive high byte first and are handed out low byte first, so 0x0B00 becomes 00 0B.
  // The length is 1 count byte + 2 x 2 = 5, and the checksum sits at 5 + 8 = 13, leaving byte 12
  // untouched.
  EXPECT_EQ(Bytes({0x0D, 0x40, 0, 0, 0x02, 0x05, 0x00, 0x02, 0x00, 0x0B, 0x00, 0x01, 0xEE}), Head(ca, 13));
  EXPECT_TRUE(SumsToZero(ca, 13));
  // One heading, the 12 bytes from the kind header to the last id (7 + 5), and a closing rule make
  // 14 lines.
  ASSERT_GE(log_.size(), 14u);
  EXPECT_EQ(" get ca system id:  \n\r", log_[0]);
  EXPECT_EQ("   7 ", log_[1]);  // byte 0 is framed after the dump
  EXPECT_EQ(" ------------  \n\r", log_[13]);

  Bytes dt = Mmi({MMI_CMD_DATE_TIME_INTERVAL});
  // With a single payload byte at 7 the checksum follows directly at 8, without the gap seen in
  // the CA reply.
  EXPECT_EQ(Bytes({0x08, 0x40, 0, 0, 0x05, 0x01, 0x00, 30}), Head(dt, 8));
  EXPECT_TRUE(SumsToZero(dt, 8));

  // Main / "" / Exit with items A and B: kind 10, length 15.
  Give(mmi_on_message, Apdu(4, MMI_TAG_MENU_LAST,
                               {0x02, 0x9F, 0x88, 0x03, 4, 'M', 'a', 'i', 'n', 0x9F, 0x88, 0x03, 0, 0x9F, 0x88, 0x03, 4,
                                'E', 'x', 'i', 't', 0x9F, 0x88, 0x03, 1, 'A', 0x9F, 0x88, 0x03, 1, 'B'}));
  Bytes menu = Mmi({MMI_CMD_GET_OBJECT});
  // The length leaves out the count byte at 7: "Main" 5, the empty text 1, "Exit" 5 and the two
  // items 4, NULs included, make 15. The checksum is therefore at 15 + 8 = 23.
  EXPECT_EQ(Bytes({23, 0x40, 0, 0, 10, 15, 0, 2, 'M', 'a', 'i', 'n', 0, 0, 'E', 'x', 'i', 't', 0, 'A', 0, 'B', 0}),
            Head(menu, 23));
  EXPECT_TRUE(SumsToZero(menu, 23));
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_GET_OBJECT}), 8));  // taken
  EXPECT_EQ(MMI_OBJ_NONE, mmi_pending_kind());

  Give(mmi_on_message, Apdu(4, MMI_TAG_ENQ, {0x01, 0x04, 'A', 'g', 'e'}));
  Bytes enq = Mmi({MMI_CMD_GET_OBJECT});
  EXPECT_EQ(Bytes({13, 0x40, 0, 0, 7, 5, 0, 0x01, 0x04, 'A', 'g', 'e', 0xEE}), Head(enq, 13));
  EXPECT_TRUE(SumsToZero(enq, 13));
}

// The list is capped at 25 ids: length 1 + 25 x 2 = 51, checksum at 51 + 8 = 59. The last id
// starts at 8 + 24 x 2 = 56 and is number 24, so the first ones are kept.
TEST_F(KavletExports, ThirtyCaSystemsAreHandedOutAsTwentyFive) {
  Bytes ids;
  for (int i = 0; i < 30; ++i) ids.insert(ids.end(), {0x17, uint8_t(i)});
  CamReports(ids);
  Bytes ca = Mmi({MMI_CMD_CA_INFO});
  EXPECT_EQ(25, ca[7]);
  EXPECT_EQ(51, ca[5]);
  EXPECT_EQ(Bytes({24, 0x17}), Head(Bytes(ca.begin() + 8 + 48, ca.end()), 2));
  EXPECT_TRUE(SumsToZero(ca, 59));
}

TEST_F(KavletExports, LongObjectsKeepTheirPayloadAndLengthField) {
  CamReports();
  Bytes list = {0x00, 0x9F, 0x88, 0x03, 0, 0x9F, 0x88, 0x03, 0, 0x9F, 0x88, 0x03, 0};
  for (int i = 0; i < 2; ++i) {
    list.insert(list.end(), {0x9F, 0x88, 0x03, 0x82, 0x01, 0x2C});  // 300 bytes
    list.insert(list.end(), 300, uint8_t('a' + i));
  }
  Give(mmi_on_message, Apdu(4, MMI_TAG_LIST_LAST, list));
  Bytes r = Mmi({MMI_CMD_GET_OBJECT});
  // The checksum index, 605 + 8 = 613, does not fit in one byte, and byte 0 reads 0. A caller has
  // to work from the length in bytes 5 and 6.
  EXPECT_EQ(0, r[0]);
  EXPECT_EQ(12, r[4]);
  EXPECT_EQ(605, r[5] | r[6] << 8);  // three empty texts, two items of 300 and their NULs
  EXPECT_EQ(2, r[7]);
  // The three empty texts take bytes 8 to 10, so the first item starts at 11 and the second 301
  // bytes later, after the first one's NUL.
  EXPECT_EQ('a', r[11]);
  EXPECT_EQ('b', r[11 + 301]);
  EXPECT_TRUE(SumsToZero(r, 613));

  for (int i = 0; i < 4; ++i) {  // 1805 bytes: shortened to whole items inside the reply
    list.insert(list.end(), {0x9F, 0x88, 0x03, 0x82, 0x01, 0x2C});
    list.insert(list.end(), 300, uint8_t('c' + i));
  }
  Give(mmi_on_message, Apdu(4, MMI_TAG_LIST_LAST, list));
  r = Mmi({MMI_CMD_GET_OBJECT});
  const size_t n = size_t(r[5] | r[6] << 8);
  EXPECT_EQ(3, r[7]);
  // Three items give 3 + 903 = 906 bytes; a fourth would make 1207 and no longer fit. The count
  // byte is lowered to match what is really there.
  EXPECT_EQ(3u + 3 * 301, n);
  EXPECT_TRUE(SumsToZero(r, n + 8));
}

TEST_F(KavletExports, RequestsAndTheirLengthChecks) {
  Give(mmi_on_message, Apdu(4, MMI_TAG_ENQ, {0x01}));  // no session: not taken
  // Set by hand so that the test can tell a rejected answer, which leaves the object pending, from
  // an accepted one, which clears it.
  mmi_set_pending_kind(MMI_OBJ_ENQUIRY);
  // Bytes 1 and 2 carry the length, low byte first: 0x01, 0x04 is 0x0401 = 1025.
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x01, 0x04, 1}), 8));  // 1025
  EXPECT_EQ(" msg length error, more than 1024.", log_.back());
  EXPECT_EQ(MMI_OBJ_ENQUIRY, mmi_pending_kind());  // nothing done
  // 0x01FE is 510 and passes the 1024 limit, but 3 header bytes + 510 = 513 would read beyond the
  // request buffer.
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0xFE, 0x01, 1}), 8));  // 510: past the 512-byte request
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x00, 0x00}), 8));     // no answer id

  // Length 5 covers the answer id and four digits. The pending object is cleared even though
  // sending then fails for want of a session.
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x05, 0x00, 1, '1', '2', '3', '4'}), 8));
  EXPECT_EQ(MMI_OBJ_NONE, mmi_pending_kind());
  EXPECT_EQ(" Text answer error!", log_.back());  // no MMI session yet
  // The choice is taken from byte 3 although the length field is 0, unlike the enquiry answer,
  // which needs a length of at least 1.
  Mmi({MMI_CMD_MENU_ANSWER, 0, 0, 2});
  EXPECT_EQ(" Enter choice error!", log_.back());
  Mmi({MMI_CMD_ENTER_MENU});
  EXPECT_TRUE(box_->Take().empty());

  CamReports();
  Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x05, 0x00, 1, '1', '2', '3', '4'});
  Mmi({MMI_CMD_MENU_ANSWER, 0, 0, 2});
  Mmi({MMI_CMD_ENTER_MENU});
  Mmi({MMI_CMD_CLOSE});
  // Entering the menu closes the open MMI session first and then asks the application session, so
  // that one command accounts for two of the five messages.
  EXPECT_EQ((std::vector<Bytes>{Apdu(4, MMI_TAG_ANSW, {1, '1', '2', '3', '4'}), Apdu(4, MMI_TAG_MENU_ANSW, {2}),
                                Apdu(4, MMI_TAG_CLOSE_MMI, {0}), Apdu(1, AI_TAG_ENTER_MENU),
                                Apdu(4, MMI_TAG_CLOSE_MMI, {0})}),
            box_->Take());
}

// The table is stored before it is sent: it becomes the current one even when the CAM is not
// ready, while a refused length leaves the stored table alone. The 1100-byte buffer is larger than
// the longest length tried.
TEST_F(KavletExports, SendPmtAcceptsOneTo1024Bytes) {
  Bytes pmt(1100, 0x02);
  pmt[0] = 3;
  Qex_ci_SendPmt(handle_, pmt.data(), 20);
  EXPECT_EQ(Head(pmt, 20), cas_current_pmt());
  EXPECT_EQ("222 send pmt table error", log_.back());  // the CAM is not ready
  for (uint16_t bad : {0, 1025}) {
    Qex_ci_SendPmt(handle_, pmt.data(), bad);
    EXPECT_EQ("ca_pmt uLength(>1024 0r == 0) error", log_.back());
    EXPECT_EQ(Head(pmt, 20), cas_current_pmt());  // the previous one stays
  }
  Qex_ci_SendPmt(handle_, pmt.data(), 1);
  EXPECT_EQ(Bytes({3}), cas_current_pmt());
  Qex_ci_SendPmt(handle_, pmt.data(), 1024);
  EXPECT_EQ(1024u, cas_current_pmt().size());
  EXPECT_TRUE(box_->Take().empty());
}

// Starting and having a CAM status are separate results: the filter without a pin property still
// starts under the "Tuner A" name, but its status reads 0. A property on the wrong side for the
// 4410 name, or one reported as unsupported, makes the start fail.
TEST(KavletDevice, StartResultFollowsWhereThePropertyIs) {
  struct Case {
    const char16_t* name;
    sim::TSimCamFilter::TKind kind;
    bool unsupported;
    bool started;
    int camavailable;
  } cases[] = {
      {u"Qex 4410 CI Tuner", sim::TSimCamFilter::TKind::FilterProperty, false, true, 1},
      {u"Qex 4410 CI Tuner", sim::TSimCamFilter::TKind::PinProperty, false, false, 0},
      {u"Qex 7730 DVBS/S2 Tuner A", sim::TSimCamFilter::TKind::PinProperty, false, true, 1},
      {u"Qex 7730 DVBS/S2 Tuner B", sim::TSimCamFilter::TKind::PinProperty, true, false, 0},
      {u"Qex 7730 DVBS/S2 Tuner A", sim::TSimCamFilter::TKind::FilterProperty, false, true, 0},  // no pin property
  };
  // Modes 3-4 need the machine's DVB-S network provider (this filter takes no antenna).
  dshow::RegisterClasses();
  sim::TSimInstallation machine(std::make_shared<sim::World>());
  for (const Case& c : cases) {
    sim::TSimCam cam;
    cam.Faults().unsupported = c.unsupported;
    auto* filter = sim::TSimCamFilter::Create(cam, c.kind);
    EXPECT_EQ(c.started, CI_OpenDevice(filter, c.name) >= 0);
    if (c.started) {
      uint8_t buffer[bda::CI_ACCESS_BUFFER_SIZE] = {};
      buffer[bda::CIA_COMMAND] = bda::CIOP_CICAM_STATUS;
      KS_GetCiAccess(buffer);
      EXPECT_EQ(c.camavailable, buffer[bda::CIA_DATA]);
    }
    CI_CloseDevice();
    // The one reference left is the test's own from Create, released on the next line. The check
    // also covers the starts that failed.
    EXPECT_EQ(1, filter->References());  // the library holds no reference to the filter
    filter->Release();
  }
}

}  // namespace
