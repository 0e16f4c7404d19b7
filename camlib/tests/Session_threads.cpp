#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Kavlet.h"
#include "camlib/Proxy.h"
#include "camlib/ResourceEvent.h"
#include "camlib/Session.h"
#include "camlib/Timer.h"
#include "camlib/Transport.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimCam.h"
#include "sim/cam/SimModule.h"

namespace session_threads {
namespace {

// The transport task and the proxy record what the session task sends them.
std::mutex g_m;
std::vector<std::pair<uint8_t, uint8_t>> g_got;  // (task, message kind)

void Recording(uint8_t task) {
  ITC_RunFlag(task) = true;
  ITC_RECORD rec;
  while (ITC_WaitEvt(task, 0, &rec) && rec.type != EXIT_EVT) {
    if (rec.type != MSG_EVT) continue;
    std::lock_guard g(g_m);
    g_got.emplace_back(task, rec.msg.type());
    ITC_FreeRecordBuffer(rec);
  }
}
void RecTransport() { Recording(TRANSPORT); }
void RecProxy() { Recording(RM); }

bool Got(uint8_t task, uint8_t kind) {
  std::lock_guard g(g_m);
  for (auto& [t, k] : g_got)
    if (t == task && k == kind) return true;
  return false;
}

bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 20000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return cond();
}

void Send(uint8_t from, uint8_t kind, const std::vector<uint8_t>& body, const std::vector<uint8_t>* spdu = nullptr) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(from, SESSION), kind, uint16_t(body.size()));
  for (size_t i = 0; i < body.size(); ++i) m.b[4 + i] = body[i];
  if (spdu) {
    auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(spdu->size())));
    std::copy(spdu->begin(), spdu->end(), buf);
    ITC_PutPtr(m, ITC_OFF_BUF, buf);
    ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(spdu->size()));
  }
  ASSERT_EQ(1, ITC_MsgSend(m.trans(), &m));
}

TEST(SessionTask, AnUnansweredCloseIsReportedAfterTenSecondsOfVirtualTime) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  g_got.clear();
  CI_StartTasksWith(1, {nullptr, TIMER_Task, nullptr, nullptr, RecTransport, SESS_Task, RecProxy});
  struct TStop {
    ~TStop() { CI_StopTasks(); }
  } stop;
  ASSERT_TRUE(WaitFor([] { return ITC_RunFlag(TIMER) && ITC_RunFlag(SESSION) && ITC_RunFlag(RM); }));
  const std::vector<uint8_t> open = {0x91, 0x04, 0x00, 0x40, 0x00, 0x41};
  Send(TRANSPORT, SPDU, {1}, &open);
  ASSERT_TRUE(WaitFor([] { return Got(RM, RM_OPEN_SS_REQ); }));
  Send(RM, APP_OPEN_SESSION_RESPONSE, {1, 0, 0, 0, 0x00, 0x40, 0x00, 0x41});
  ASSERT_TRUE(WaitFor([] { return Got(RM, RM_SS_OPENED); }));
  Send(RM, APP_CLOSE_SESSION_REQUEST, {1, 0});
  ASSERT_TRUE(WaitFor([] { return TIMER_Running() == 1; }));
  // The timer counts ticks of 30 ms: 333 are 9990 ms, the 334th reaches
  // 10000. A tick whose sleep began after an advance takes one more advance,
  // so move the clock until the timer task has counted each tick. The wait
  // for a tick is long: an advance made while a slow timer task is still
  // counting would be caught up later as an extra tick.
  const uint64_t t0 = TIMER_Ticks();
  auto tickTo = [&](uint64_t n) {
    while (TIMER_Ticks() < t0 + n) {
      clock.Advance(TIMER_TICK_MS);
      const uint64_t before = TIMER_Ticks();
      for (int i = 0; i < 10000 && TIMER_Ticks() == before; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  tickTo(333);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Got(RM, RM_SS_CLOSED));
  tickTo(334);
  EXPECT_TRUE(WaitFor([] { return Got(RM, RM_SS_CLOSED); }));
  EXPECT_TRUE(WaitFor([] { return TIMER_Running() == 0; }));
}

// The link task's stand-in: every TPDU goes to the simulated module, whose
// answer goes back to the transport task.
sim::TSimModule* g_module = nullptr;
void LinkToModule() {
  ITC_RunFlag(LINK) = true;
  ITC_RECORD rec;
  while (ITC_WaitEvt(LINK, 0, &rec) && rec.type != EXIT_EVT) {
    if (rec.type != MSG_EVT || rec.msg.type() != TPDU) {
      ITC_FreeRecordBuffer(rec);
      continue;
    }
    auto* buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
    const uint8_t tcid = rec.msg.b[6];
    const auto answer = g_module->FromHostTpdu(tcid, std::vector<uint8_t>(buf, buf + ITC_GetU16(rec.msg, ITC_OFF_BUF_LEN)));
    ITC_Free(buf);
    if (answer.empty()) continue;
    ITC_MESSAGE m;
    m.set_header(ITC_Trans(LINK, TRANSPORT), TPDU, 12);
    ITC_PutU16(m, ITC_OFF_BODY, 1);
    m.b[6] = tcid;
    auto* copy = static_cast<uint8_t*>(ITC_Malloc(uint16_t(answer.size())));
    std::copy(answer.begin(), answer.end(), copy);
    ITC_PutPtr(m, ITC_OFF_BUF, copy);
    ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(answer.size()));
    if (ITC_MsgSend(m.trans(), &m) != 1) ITC_Free(copy);
  }
}

TEST(SessionTask, TheStackTasksExchangeProfilesWithTheSimulatedModule) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  sim::TSimModule module;
  g_module = &module;
  CI_StartTasksWith(1, {nullptr, TIMER_Task, nullptr, LinkToModule, TRPT_Task, SESS_Task, proxy_task});
  struct TStop {
    ~TStop() { CI_StopTasks(); }
  } stop;
  ASSERT_TRUE(WaitFor([] { return ITC_RunFlag(TIMER) && ITC_RunFlag(TRANSPORT) && ITC_RunFlag(RM); }));
  ITC_MESSAGE connect;
  connect.set_header(ITC_Trans(LINK, TRANSPORT), TP_CONNECT, 2);
  ITC_PutU16(connect, ITC_OFF_BODY, 1);
  ASSERT_EQ(1, ITC_MsgSend(connect.trans(), &connect));
  const std::vector<uint32_t> host = {RID_RESOURCE_MANAGER, RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME,
                                      RID_MMI};
  // Polls every 70 ms carry the exchange; a few seconds of virtual time do.
  for (int tick = 0; tick < 200 && module.HostResources() != host; ++tick) {
    clock.Advance(TIMER_TICK_MS);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(host, module.HostResources());
  EXPECT_TRUE(module.HasSession(RID_RESOURCE_MANAGER));
  EXPECT_EQ(0, module.Errors().session);
  EXPECT_EQ(0, module.Errors().transport);
}

// The whole library through its exports, the module behind the simulated
// CI registers: the module's applications get their sessions to the host.
TEST(SessionTask, TheModulesApplicationsOpenTheirSessionsThroughTheExports) {
  rtl::VirtualClock clock(46000.0, false);
  rtl::ScopedClock scoped(clock);
  sim::TSimCam cam;
  sim::TSimModule module;
  cam.AttachModule(&module);
  auto* filter = sim::TSimCamFilter::Create(cam, sim::TSimCamFilter::TKind::FilterProperty);
  void* handle = On_Start_CI(filter, u"Qex 4410 CI Tuner");
  ASSERT_NE(nullptr, handle);
  auto opened = [&] {
    return module.HasSession(RID_APPLICATION_INFO) && module.HasSession(RID_CA_SUPPORT) &&
           module.HasSession(RID_DATE_TIME);
  };
  // Virtual time moves 5 ms for each real millisecond: fast enough for the
  // module's start-up, slow enough for every answer to beat its time-out.
  for (int step = 0; step < 12000 && !opened(); ++step) {
    clock.Advance(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(opened());
  EXPECT_EQ((std::vector<uint32_t>{RID_RESOURCE_MANAGER, RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME,
                                   RID_MMI}),
            module.HostResources());
  EXPECT_EQ(1, Camavailable(handle));
  EXPECT_EQ(0, module.Errors().session);
  On_Exit_CI(handle);
  cam.AttachModule(nullptr);
  filter->Release();
}

}  // namespace
}  // namespace session_threads
