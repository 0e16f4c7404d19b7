// The host's transport, session and application layers against the simulated
// module, pumped record by record on the test thread: every TPDU the
// transport sends is answered by the module at once, and polls are timer
// records the test hands in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Proxy.h"
#include "camlib/ResourceEvent.h"
#include "camlib/ResourceManager.h"
#include "camlib/Session.h"
#include "camlib/Timer.h"
#include "camlib/Transport.h"
#include "camlib/tests/ProxyProbe.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimModule.h"

namespace {

using camtest::Bytes;

void NoTask() {}

uint16_t SsnbOf(uint32_t resource) {
  for (auto it = camtest::g_got.rbegin(); it != camtest::g_got.rend(); ++it)
    if (it->resource == resource && it->record[0] == RE_SESSION_OPENED) return uint16_t(it->record[5] | it->record[6] << 8);
  return 0;
}
bool Got(uint32_t resource, uint8_t kind) {
  return std::any_of(camtest::g_got.begin(), camtest::g_got.end(),
                     [&](const camtest::TGot& e) { return e.resource == resource && e.record[0] == kind; });
}

constexpr uint32_t kPrivate = 0xC0001041;

class HostStackWithModule : public ::testing::Test {
protected:
  void SetUp() override {
    CI_StartTasksWith(1, {nullptr, nullptr, nullptr, NoTask, NoTask, NoTask, NoTask});
    TRPT_Init();
    SESS_Init();
    ASSERT_TRUE(proxy_init(camtest::RecordingSetup()));
  }
  void TearDown() override {
    TRPT_Init();
    SESS_Init();
    for (uint8_t task = LINK; task <= RM; ++task) {
      ITC_RECORD rec;
      while (ITC_WaitEvt(task, 1, &rec) && rec.type == MSG_EVT) ITC_FreeRecordBuffer(rec);
    }
    CI_StopTasks();
    for (uint16_t id = 64; id < 128; ++id) TIMER_Stop(id);
  }
  // Hands every queued record to its layer until all is quiet.
  void Pump() {
    for (bool busy = true; busy;) {
      busy = false;
      ITC_RECORD rec;
      while (ITC_WaitEvt(LINK, 1, &rec) && rec.type == MSG_EVT) {
        busy = true;
        auto* buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
        const uint8_t tcid = rec.msg.b[6];
        Bytes answer = module_.FromHostTpdu(tcid, Bytes(buf, buf + ITC_GetU16(rec.msg, ITC_OFF_BUF_LEN)));
        ITC_Free(buf);
        if (answer.empty()) continue;
        ITC_RECORD up;
        up.type = MSG_EVT;
        up.msg.set_header(ITC_Trans(LINK, TRANSPORT), TPDU, 12);
        ITC_PutU16(up.msg, ITC_OFF_BODY, 1);
        up.msg.b[6] = tcid;
        auto* copy = static_cast<uint8_t*>(ITC_Malloc(uint16_t(answer.size())));
        std::memcpy(copy, answer.data(), answer.size());
        ITC_PutPtr(up.msg, ITC_OFF_BUF, copy);
        ITC_PutU16(up.msg, ITC_OFF_BUF_LEN, uint16_t(answer.size()));
        TRPT_Dispatch(up);
      }
      using TDispatch = void (*)(const ITC_RECORD&);
      const std::pair<uint8_t, TDispatch> layers[] = {{TRANSPORT, TRPT_Dispatch}, {SESSION, SESS_Dispatch},
                                                      {RM, proxy_dispatch}};
      for (auto [task, dispatch] : layers) {
        while (ITC_WaitEvt(task, 1, &rec) && rec.type == MSG_EVT) {
          busy = true;
          dispatch(rec);
        }
      }
    }
  }
  // Poll time-outs on every connection, n rounds.
  void Poll(int rounds = 1) {
    for (int i = 0; i < rounds; ++i) {
      for (uint16_t id = 97; id <= 104; ++id) {
        ITC_RECORD rec;
        rec.type = TIMER_EVT;
        ITC_PutU16(rec.msg, 0, id);
        TRPT_Dispatch(rec);
      }
      Pump();
    }
  }
  void Start() {
    ITC_RECORD rec;
    rec.type = MSG_EVT;
    rec.msg.set_header(ITC_Trans(LINK, TRANSPORT), TP_CONNECT, 2);
    ITC_PutU16(rec.msg, ITC_OFF_BODY, 1);
    TRPT_Dispatch(rec);
    Pump();
    Poll(20);
  }
  // The host session that routes the module's private resource.
  static uint16_t RoutedSsnb() {
    for (uint16_t ssnb = 1; ssnb <= SESS_MAX; ++ssnb)
      if (SESS_Info(ssnb).routedTcid) return ssnb;
    return 0;
  }

  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  sim::TSimModule module_;
};

const std::vector<uint32_t> kHostIds = {RID_RESOURCE_MANAGER, RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME,
                                        RID_MMI};

TEST_F(HostStackWithModule, ProfileExchangeAndTheApplicationsSessions) {
  Start();
  EXPECT_EQ(kHostIds, module_.HostResources());
  for (uint32_t id : {RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME}) {
    EXPECT_TRUE(module_.HasSession(id)) << std::hex << id;
    EXPECT_TRUE(Got(id, RE_SESSION_OPENED)) << std::hex << id;
  }
  // The module speaks on a session; the resource gets the APDU as sent.
  camtest::g_got.clear();
  ASSERT_TRUE(module_.SendApdu(RID_DATE_TIME, {0x9F, 0x84, 0x40, 0x01, 0x0A}));
  Poll();
  EXPECT_TRUE(Got(RID_DATE_TIME, RE_APDU));
  EXPECT_EQ(0, module_.Errors().session);
  EXPECT_EQ(0, module_.Errors().apdu);
}

TEST_F(HostStackWithModule, ClosesFromEitherSide) {
  Start();
  const uint16_t dt = SsnbOf(RID_DATE_TIME), ca = SsnbOf(RID_CA_SUPPORT);
  ASSERT_NE(0, dt);
  ASSERT_NE(0, ca);
  // The host's date-time resource closes its session; the module answers.
  ASSERT_EQ(0, proxy_send_message(RE_CloseRequest(dt)));
  Pump();
  EXPECT_FALSE(module_.HasSession(RID_DATE_TIME));
  EXPECT_EQ(SESS_FREE, SESS_Info(dt).state);
  EXPECT_EQ(1, TIMER_Running());  // the poll timer only: the close timer stopped
  // The module closes CA support; the resource is told.
  module_.CloseSession(RID_CA_SUPPORT);
  Poll();
  EXPECT_TRUE(Got(RID_CA_SUPPORT, RE_SESSION_CLOSED));
  EXPECT_EQ(SESS_FREE, SESS_Info(ca).state);
  EXPECT_EQ(std::vector<uint8_t>({0x00}), module_.CloseStatuses());
}

TEST_F(HostStackWithModule, OneRoutedSessionToAPrivateResource) {
  module_.Configure([](sim::TSimModuleConfig& c) { c.privateResource = kPrivate; });
  Start();
  ASSERT_EQ(2, module_.SecondTcid());
  auto ids = kHostIds;
  ids.push_back(kPrivate);
  EXPECT_EQ(ids, module_.HostResources());
  ASSERT_TRUE(module_.HasSession(kPrivate));
  const uint16_t ssnb = RoutedSsnb();
  ASSERT_NE(0, ssnb);
  const TSessionInfo s = SESS_Info(ssnb);
  EXPECT_EQ(SESS_ACTIVE, s.state);
  EXPECT_EQ(module_.MainTcid(), s.tcid);
  EXPECT_EQ(2, s.routedTcid);
  EXPECT_EQ(ssnb + 32, s.routedSsnb);
  EXPECT_EQ(kPrivate, s.resourceId);
  // An APDU from the asking application reaches the provider, whose echo
  // comes back.
  const Bytes ping = {0x9F, 0xC0, 0x01, 0x01, 0x2A};
  ASSERT_TRUE(module_.SendApdu(kPrivate, ping));
  Poll(3);
  EXPECT_EQ(std::vector<Bytes>{ping}, module_.PrivateApdus(true));
  EXPECT_EQ(std::vector<Bytes>{ping}, module_.PrivateApdus(false));

  // The provider's connection goes: the routed session is closed on the main
  // connection and the resource leaves the host's profile; the module then
  // asks for a connection again and offers it anew.
  const size_t seen = module_.HostTpdus().size();
  module_.DeleteTc(2);
  Poll(5);
  std::vector<Bytes> later;
  for (size_t i = seen; i < module_.HostTpdus().size(); ++i) later.push_back(module_.HostTpdus()[i].bytes);
  auto sent = [&](const Bytes& want) {
    return std::find(later.begin(), later.end(), want) != later.end();
  };
  const uint8_t main = module_.MainTcid();
  EXPECT_TRUE(sent({0x85, 0x01, 0x02}));  // d_t_c_reply
  EXPECT_TRUE(sent({0xA0, 0x05, main, 0x95, 0x02, 0x00, uint8_t(ssnb)}));
  Bytes hostOnly = {0xA0, 0x1D, main, 0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x11, 0x14};
  for (uint32_t id : kHostIds) hostOnly.insert(hostOnly.end(), {0, uint8_t(id >> 16), 0, 0x41});
  EXPECT_TRUE(sent(hostOnly));
  EXPECT_TRUE(module_.HasSession(kPrivate));
  EXPECT_EQ(SESS_ACTIVE, SESS_Info(RoutedSsnb()).state);
  EXPECT_EQ(0, module_.Errors().session);
  EXPECT_EQ(0, module_.Errors().transport);
}

}  // namespace
