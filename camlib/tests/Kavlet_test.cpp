#include "camlib/Kavlet.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "camlib/AppState.h"
#include "camlib/CiDevice.h"
#include "camlib/Log.h"
#include "camlib/MmiCommand.h"
#include "sim/cam/SimCam.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KavletExports : public ::testing::Test {
protected:
  void SetUp() override {
    AI_ResetState();
    LOG_SetSink([this](const std::string& l) { log_.push_back(l); });
    ASSERT_NE(nullptr, handle_ = On_Start_CI(nullptr, u"Some Other Tuner"));  // mode 0: no tasks
  }
  void TearDown() override {
    On_Exit_CI(handle_);
    LOG_SetSink({});
  }
  // Runs one command; the reply buffer starts as 0xEE everywhere.
  Bytes Mmi(Bytes request) {
    request.resize(CI_MMI_REQUEST_SIZE);
    Bytes reply(CI_MMI_REPLY_SIZE, 0xEE);
    Qex_ci_MMI_Process(handle_, request.data(), reply.data());
    return reply;
  }
  static bool SumsToZero(const Bytes& r, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i <= n; ++i) sum = uint8_t(sum + r[i]);
    return sum == 0;
  }
  void* handle_ = nullptr;
  std::vector<std::string> log_;
};

const Bytes kEmpty = {0x07, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB9};

Bytes Head(const Bytes& r, size_t n) { return Bytes(r.begin(), r.begin() + n); }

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
  if (pid == 0) _exit(Camavailable(nullptr) == 0 && cam.Calls().empty() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(KavletExports, EmptyRepliesUntilTheCamReportedItsCaInfo) {
  for (uint8_t cmd : {1, 2, 5, 13, 99}) EXPECT_EQ(kEmpty, Head(Mmi({cmd}), 8)) << int(cmd);
  EXPECT_EQ(0xEE, Mmi({1})[8]);  // bytes past the reply keep what the caller left
  EXPECT_EQ(0, Camavailable(handle_));
}

TEST_F(KavletExports, ReplyTable) {
  TApplicationInfo info;
  info.applicationType = 1;
  info.manufacturer = 0x0B00;
  info.manufacturerCode = 0x1234;
  info.menuString = "Sim CAM";
  AI_SetApplicationInfo(info);
  AI_SetCaInfo({0x0B00, 0x0100});
  AI_SetDateTimeInterval(30);

  Bytes app = Mmi({MMI_CMD_APPLICATION_INFO});
  // n = 7 + 6 = 13; NUL at 20; checksum at N = 22; byte 21 untouched.
  Bytes wantApp = {22, 0x40, 0, 0, 1, 13, 0, 0x01, 0x0B, 0x00, 0x12, 0x34, 0x20, 'S', 'i', 'm', ' ', 'C', 'A', 'M', 0, 0xEE};
  EXPECT_EQ(wantApp, Head(app, 22));
  EXPECT_TRUE(SumsToZero(app, 22));

  Bytes ca = Mmi({MMI_CMD_CA_INFO});
  EXPECT_EQ(Bytes({0x0D, 0x40, 0, 0, 0x02, 0x05, 0x00, 0x02, 0x00, 0x0B, 0x00, 0x01, 0xEE}), Head(ca, 13));
  EXPECT_TRUE(SumsToZero(ca, 13));
  ASSERT_GE(log_.size(), 14u);
  EXPECT_EQ(" get ca system id:  \n\r", log_[0]);
  EXPECT_EQ("   7 ", log_[1]);  // byte 0 is framed after the dump
  EXPECT_EQ(" ------------  \n\r", log_[13]);

  Bytes dt = Mmi({MMI_CMD_DATE_TIME_INTERVAL});
  EXPECT_EQ(Bytes({0x08, 0x40, 0, 0, 0x05, 0x01, 0x00, 30}), Head(dt, 8));
  EXPECT_TRUE(SumsToZero(dt, 8));

  MMI_SetPending({MMI_OBJECT_MENU, {0x01, 0x02, 0x03}});
  Bytes menu = Mmi({MMI_CMD_GET_OBJECT});
  EXPECT_EQ(Bytes({11, 0x40, 0, 0, 10, 3, 0, 1, 2, 3, 0xEE}), Head(menu, 11));
  EXPECT_TRUE(SumsToZero(menu, 11));
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_GET_OBJECT}), 8));  // taken
  EXPECT_EQ(MMI_OBJECT_NONE, MMI_PendingObject().kind);
}

TEST_F(KavletExports, LongObjectsKeepTheirPayloadAndLengthField) {
  AI_SetCaInfo({});
  Bytes list(600);
  for (size_t i = 0; i < list.size(); ++i) list[i] = uint8_t(i);
  MMI_SetPending({MMI_OBJECT_LIST, list});
  Bytes r = Mmi({MMI_CMD_GET_OBJECT});
  EXPECT_EQ(0, r[0]);
  EXPECT_EQ(12, r[4]);
  EXPECT_EQ(600, r[5] | r[6] << 8);
  EXPECT_EQ(list, Bytes(r.begin() + 7, r.begin() + 607));
  EXPECT_TRUE(SumsToZero(r, 608));

  MMI_SetPending({MMI_OBJECT_LIST, Bytes(5000, 0x41)});  // cut to the reply buffer
  r = Mmi({MMI_CMD_GET_OBJECT});
  const size_t n = size_t(r[5] | r[6] << 8);
  EXPECT_EQ(CI_MMI_REPLY_SIZE - 9, n);
  EXPECT_TRUE(SumsToZero(r, n + 8));
}

TEST_F(KavletExports, RequestsAndTheirLengthChecks) {
  MMI_SetPending({MMI_OBJECT_ENQUIRY, {1}});
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x01, 0x04, 1}), 8));  // 1025
  EXPECT_EQ(" msg length error, more than 1024.", log_.back());
  EXPECT_EQ(MMI_OBJECT_ENQUIRY, MMI_PendingObject().kind);  // nothing done
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0xFE, 0x01, 1}), 8));  // 510: past the 512-byte request
  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x00, 0x00}), 8));     // no answer id
  EXPECT_TRUE(AI_Requests().empty());

  EXPECT_EQ(kEmpty, Head(Mmi({MMI_CMD_ENQUIRY_ANSWER, 0x05, 0x00, 1, '1', '2', '3', '4'}), 8));
  EXPECT_EQ(MMI_OBJECT_NONE, MMI_PendingObject().kind);
  EXPECT_EQ(" Text answer error!", log_.back());  // no MMI session yet
  Mmi({MMI_CMD_MENU_ANSWER, 0, 0, 2});
  EXPECT_EQ(" Enter choice error!", log_.back());
  Mmi({MMI_CMD_ENTER_MENU});
  Mmi({MMI_CMD_CLOSE});
  EXPECT_EQ(std::vector<std::string>({"answ", "menu_answ", "enter_menu", "close_mmi"}), AI_Requests());
}

TEST_F(KavletExports, SendPmtAcceptsOneTo1024Bytes) {
  Bytes pmt(1100, 0x02);
  pmt[0] = 3;
  Qex_ci_SendPmt(handle_, pmt.data(), 20);
  EXPECT_EQ(Head(pmt, 20), AI_CurrentPmt());
  for (uint16_t bad : {0, 1025}) {
    Qex_ci_SendPmt(handle_, pmt.data(), bad);
    EXPECT_EQ("ca_pmt uLength(>1024 0r == 0) error", log_.back());
    EXPECT_EQ(Head(pmt, 20), AI_CurrentPmt());  // the previous one stays
  }
  Qex_ci_SendPmt(handle_, pmt.data(), 1);
  EXPECT_EQ(Bytes({3}), AI_CurrentPmt());
  Qex_ci_SendPmt(handle_, pmt.data(), 1024);
  EXPECT_EQ(1024u, AI_CurrentPmt().size());
}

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
    EXPECT_EQ(1, filter->References());  // the library holds no reference to the filter
    filter->Release();
  }
}

}  // namespace
