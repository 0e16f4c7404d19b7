/*
 * Tests the session layer alone: hand-made records go through SESS_Dispatch on the test thread,
 * and what it sends is read from the mailboxes of the transport task and the proxy. No real task
 * runs, so answers and time-outs come only when a test hands them in. The session table, timers
 * and mailboxes outlive a single case, so the table-driven tests reset and drain them before the
 * input they judge. On a fresh table the first request gets session 1, and the expected bytes rely
 * on that.
 */
#include "camlib/Session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Timer.h"
#include "camlib/tests/ProxyProbe.h"
#include "platform/rtl/Clock.h"

namespace session_test {
namespace {

using camtest::Bytes;

void NoTask() {}

// What left the session task: an SPDU (tcid, bytes) or a message to the proxy
// (kind, then the body bytes; for APP_APDU the ssnb and the buffer's bytes).
struct TOut {
  uint8_t tcid = 0;
  Bytes bytes;
  bool operator==(const TOut&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TOut& o) {
  os << int(o.tcid) << ':';
  for (uint8_t b : o.bytes) os << ' ' << std::hex << int(b) << std::dec;
  return os;
}
using Outs = std::vector<TOut>;

// The buffer leaves with the message, so the tests do not free it. An empty vector may have a null
// data(), which memcpy does not allow even for length 0.
uint8_t* Copy(const Bytes& data) {
  auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(data.size())));
  if (!data.empty()) std::memcpy(buf, data.data(), data.size());
  return buf;
}

class SessionLayer : public ::testing::Test {
protected:
  void SetUp() override {
    // Mailboxes of the transport task and the proxy only; the test reads them.
    CI_StartTasksWith(1, {nullptr, nullptr, nullptr, nullptr, NoTask, nullptr, NoTask});
    SESS_Init();
  }
  // A case may end with a session still closing, so SESS_Init comes first; the last check fails if
  // it leaves that timer running. The mailboxes are emptied before their tasks are stopped.
  void TearDown() override {
    SESS_Init();
    Spdus();
    Proxy();
    CI_StopTasks();
    EXPECT_EQ(0, TIMER_Running());
  }
  // The reader owns each SPDU buffer, so it is copied and then freed. A later call returns just
  // what was sent since, which is why tests also call this to discard output.
  static Outs Spdus() {
    Outs out;
    ITC_RECORD rec;
    while (ITC_WaitEvt(TRANSPORT, 1, &rec) && rec.type == MSG_EVT) {
      EXPECT_EQ(SPDU, rec.msg.type());
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
      out.push_back({rec.msg.b[ITC_OFF_BODY], Bytes(buf, buf + ITC_GetU16(rec.msg, ITC_OFF_BUF_LEN))});
      ITC_Free(buf);
    }
    return out;
  }
  static Outs Proxy() {
    Outs out;
    for (Bytes& b : camtest::DrainMessages(RM)) out.push_back({0, std::move(b)});
    return out;
  }
  // Dispatch finishes before this returns, so its output is already waiting for Spdus() and
  // Proxy(). Route and length stay 0 in the header.
  static void Send(uint8_t kind, const std::function<void(ITC_MESSAGE&)>& fill) {
    ITC_RECORD rec;
    rec.type = MSG_EVT;
    rec.msg.set_header(0, kind, 0);
    fill(rec.msg);
    SESS_Dispatch(rec);
  }
  static void Spdu(uint8_t tcid, const Bytes& bytes) {
    Send(SPDU, [&](ITC_MESSAGE& m) {
      m.b[4] = tcid;
      ITC_PutPtr(m, ITC_OFF_BUF, Copy(bytes));
      ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(bytes.size()));
    });
  }
  // With status 0, provider 0 opens the session to the host itself; another value is the tcid of
  // the module on which the session must first be created.
  static void AppOpen(uint16_t ssnb, uint8_t status, uint8_t provider, uint32_t rid) {
    Send(APP_OPEN_SESSION_RESPONSE, [&](ITC_MESSAGE& m) {
      ITC_PutU16(m, 4, ssnb);
      m.b[6] = status;
      m.b[7] = provider;
      // High byte first: 0xC0001001 is stored as C0 00 10 01.
      for (int i = 0; i < 4; ++i) m.b[8 + i] = uint8_t(rid >> (24 - 8 * i));
    });
  }
  static void AppApdu(uint16_t ssnb, const Bytes& apdu) {
    Send(APP_APDU, [&](ITC_MESSAGE& m) {
      ITC_PutU16(m, 4, ssnb);
      ITC_PutPtr(m, ITC_OFF_BUF, Copy(apdu));
      ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(apdu.size()));
    });
  }
  static void AppClose(uint16_t ssnb) {
    Send(APP_CLOSE_SESSION_REQUEST, [&](ITC_MESSAGE& m) { ITC_PutU16(m, 4, ssnb); });
  }
  static void TcDeleted(uint8_t tcid) {
    Send(SS_TC_DELETED, [&](ITC_MESSAGE& m) { m.b[4] = tcid; });
  }
  // Hands in the expiry without moving the clock. The timer entry is still running at that point,
  // so the session layer must stop it itself for the later counts to reach 0.
  static void Timeout(uint16_t id) {
    ITC_RECORD rec;
    rec.type = TIMER_EVT;
    ITC_PutU16(rec.msg, 0, id);
    SESS_Dispatch(rec);
  }
  // A module on tcid asks for the resource manager; the session it gets is
  // the next number.
  static void Request(uint8_t tcid, uint32_t rid = 0x00010041) {
    Spdu(tcid, {0x91, 0x04, uint8_t(rid >> 24), uint8_t(rid >> 16), uint8_t(rid >> 8), uint8_t(rid)});
  }
  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
};

// The last of the 32 requests gets number 32. The next is answered at once with status F1 and
// session number 0, without asking the proxy. Refusing session 5 then frees the one number left
// for tcid 2.
TEST_F(SessionLayer, TheThirtyThirdRequestIsRefusedWithNoResourceFree) {
  for (int i = 0; i < SESS_MAX; ++i) Request(1);
  EXPECT_EQ(SESS_MAX, SESS_InUse());
  Outs asked = Proxy();
  ASSERT_EQ(size_t(SESS_MAX), asked.size());
  EXPECT_EQ((TOut{0, {RM_OPEN_SS_REQ, 1, 0, 32, 0, 0x00, 0x01, 0x00, 0x41}}), asked.back());
  EXPECT_TRUE(Spdus().empty());
  Request(2, 0x00030041);
  EXPECT_EQ(Outs({{2, {0x92, 0x07, 0xF1, 0x00, 0x03, 0x00, 0x41, 0x00, 0x00}}}), Spdus());
  EXPECT_TRUE(Proxy().empty());
  // A freed number is handed out again.
  AppOpen(5, 0xF0, 0, 0x00010041);
  Spdus();
  Request(2);
  EXPECT_EQ(SESS_OPENING, SESS_Info(5).state);
  EXPECT_EQ(2, SESS_Info(5).tcid);
}

// One host session brought to a state, one input, what leaves, where it stays.
enum TStart { OPENING, ACTIVE, CLOSING };
struct THostCase {
  const char* name;
  TStart start;
  std::function<void()> input;
  Outs spdus;
  Outs proxy;
  uint8_t state;
};

TEST_F(SessionLayer, HostSessionStateTable) {
  const uint8_t R = RM_SS_CLOSED;
  // The answer 92 07 00 00 01 00 41 00 01 is tag, length, status, resource id and session number.
  // SPDUs carry the session number high byte first, proxy messages low byte first. Bytes may
  // follow the number after tag 90, since the APDU starts there, but not after tag 95. An empty
  // list claims that nothing is sent.
  const std::vector<THostCase> cases = {
      {"opened", OPENING, [] { AppOpen(1, 0, 0, 0x00010041); },
       {{1, {0x92, 7, 0, 0, 1, 0, 0x41, 0, 1}}}, {{0, {RM_SS_OPENED, 1, 0, 1, 0}}}, SESS_ACTIVE},
      {"refused by the proxy", OPENING, [] { AppOpen(1, 0xF0, 0, 0x00010041); },
       {{1, {0x92, 7, 0xF0, 0, 1, 0, 0x41, 0, 1}}}, {}, SESS_FREE},
      {"refused, a provider named", OPENING, [] { AppOpen(1, 0xF1, 2, 0x00010041); },
       {{1, {0x92, 7, 0xF1, 0, 1, 0, 0x41, 0, 1}}}, {}, SESS_FREE},
      {"connection lost while opening", OPENING, [] { TcDeleted(1); }, {}, {{0, {RM_TC_DELETED, 1}}}, SESS_FREE},
      {"data before the answer", OPENING, [] { Spdu(1, {0x90, 2, 0, 1, 0x9F, 0x80, 0x10, 0}); }, {}, {},
       SESS_OPENING},
      {"APDU to the module", ACTIVE, [] { AppApdu(1, {0x9F, 0x80, 0x10, 0}); },
       {{1, {0x90, 2, 0, 1, 0x9F, 0x80, 0x10, 0}}}, {}, SESS_ACTIVE},
      {"APDU from the module", ACTIVE, [] { Spdu(1, {0x90, 2, 0, 1, 0x9F, 0x80, 0x11, 0}); }, {},
       {{0, {APP_APDU, 1, 0, 0x9F, 0x80, 0x11, 0}}}, SESS_ACTIVE},
      {"empty session_number", ACTIVE, [] { Spdu(1, {0x90, 2, 0, 1}); }, {}, {{0, {APP_APDU, 1, 0}}},
       SESS_ACTIVE},
      {"length byte 3", ACTIVE, [] { Spdu(1, {0x90, 3, 0, 1, 0x9F, 0x80, 0x11, 0}); }, {}, {}, SESS_ACTIVE},
      {"bare 90 02", ACTIVE, [] { Spdu(1, {0x90, 2}); }, {}, {}, SESS_ACTIVE},
      {"90 02 and one byte", ACTIVE, [] { Spdu(1, {0x90, 2, 0}); }, {}, {}, SESS_ACTIVE},
      {"lone tag", ACTIVE, [] { Spdu(1, {0x90}); }, {}, {}, SESS_ACTIVE},
      {"another connection's data", ACTIVE, [] { Spdu(2, {0x90, 2, 0, 1, 0x9F, 0x80, 0x11, 0}); }, {}, {},
       SESS_ACTIVE},
      {"another connection's close", ACTIVE, [] { Spdu(2, {0x95, 2, 0, 1}); }, {}, {}, SESS_ACTIVE},
      {"close with a long total", ACTIVE, [] { Spdu(1, {0x95, 2, 0, 1, 0}); }, {}, {}, SESS_ACTIVE},
      {"unknown tag", ACTIVE, [] { Spdu(1, {0x97, 2, 0, 1}); }, {}, {}, SESS_ACTIVE},
      {"host closes", ACTIVE, [] { AppClose(1); }, {{1, {0x95, 2, 0, 1}}}, {}, SESS_CLOSING},
      {"module closes", ACTIVE, [] { Spdu(1, {0x95, 2, 0, 1}); }, {{1, {0x96, 3, 0, 0, 1}}}, {{0, {R, 1, 0, 0, 0}}},
       SESS_FREE},
      {"connection lost", ACTIVE, [] { TcDeleted(1); }, {}, {{0, {RM_TC_DELETED, 1}}}, SESS_FREE},
      {"other connection lost", ACTIVE, [] { TcDeleted(2); }, {}, {{0, {RM_TC_DELETED, 2}}}, SESS_ACTIVE},
      {"close answered", CLOSING, [] { Spdu(1, {0x96, 3, 0, 0, 1}); }, {}, {{0, {R, 1, 0, 0, 0}}}, SESS_FREE},
      {"close timed out", CLOSING, [] { Timeout(SESS_TIMER_BASE); }, {}, {{0, {R, 1, 0, 0, 0}}}, SESS_FREE},
      {"connection lost while closing", CLOSING, [] { TcDeleted(1); }, {},
       {{0, {R, 1, 0, 0, 0}}, {0, {RM_TC_DELETED, 1}}}, SESS_FREE},
      {"APDU while closing", CLOSING, [] { AppApdu(1, {0x9F, 0x80, 0x10, 0}); }, {}, {}, SESS_CLOSING},
      {"a stranger's timer", CLOSING, [] { Timeout(SESS_TIMER_BASE + 1); }, {}, {}, SESS_CLOSING},
  };
  for (const THostCase& c : cases) {
    SCOPED_TRACE(c.name);
    SESS_Init();
    Request(1);
    // Relies on the order of TStart: a session has to be active before it can be closing.
    if (c.start >= ACTIVE) AppOpen(1, 0, 0, 0x00010041);
    if (c.start == CLOSING) {
      AppClose(1);
      // The first close on a reset table takes the first session timer, so the rows can use
      // SESS_TIMER_BASE for this session's expiry and the next id for a foreign one.
      ASSERT_EQ(SESS_TIMER_BASE, SESS_Info(1).timer);
    }
    Spdus();
    Proxy();
    c.input();
    EXPECT_EQ(c.spdus, Spdus());
    EXPECT_EQ(c.proxy, Proxy());
    EXPECT_EQ(c.state, SESS_Info(1).state);
    // The timer runs only while a close is unanswered, so a row that ends in SESS_FREE also shows
    // that it was stopped.
    EXPECT_EQ(c.state == SESS_CLOSING ? 1 : 0, TIMER_Running());
  }
}

// The header must carry the session's own number: 90 02 00 05, then the 300 bytes, 304 in all.
// Number 6 was not given out, so its APDU is dropped.
TEST_F(SessionLayer, ApduForSessionFiveLeavesBehindItsHeader) {
  for (int i = 0; i < 5; ++i) {
    Request(1);
    AppOpen(uint16_t(i + 1), 0, 0, 0x00010041);
  }
  Spdus();
  Bytes apdu(300);
  for (size_t i = 0; i < apdu.size(); ++i) apdu[i] = uint8_t(i * 7);
  AppApdu(5, apdu);
  Bytes want = {0x90, 0x02, 0x00, 0x05};
  want.insert(want.end(), apdu.begin(), apdu.end());
  EXPECT_EQ(Outs({{1, want}}), Spdus());
  AppApdu(6, apdu);  // no such session
  EXPECT_TRUE(Spdus().empty());
}

// A module on tcid 1 asks for a resource the module on tcid 2 provides.
class RoutedSession : public SessionLayer {
protected:
  static constexpr uint32_t kRid = 0xC0001001;
  // Status 0 with a provider sends a 93 to that tcid, carrying 33, which is 32 above the asker's
  // number 1. The asker has no answer yet. A failed ASSERT leaves only this function, not the
  // calling test.
  void Create(uint8_t provider = 2) {
    Request(1, kRid);
    Proxy();
    AppOpen(1, 0, provider, kRid);
    ASSERT_EQ(Outs({{provider, {0x93, 6, 0xC0, 0, 0x10, 0x01, 0, 33}}}), Spdus());
    ASSERT_EQ(SESS_CREATING, SESS_Info(1).state);
  }
  // The asker gets its 92, with its own number 1, only after the provider's 94 reports status 0.
  // The creation timer must be stopped by then.
  void Open(uint8_t provider = 2) {
    Create(provider);
    Spdu(provider, {0x94, 7, 0, 0xC0, 0, 0x10, 0x01, 0, 33});
    ASSERT_EQ(Outs({{1, {0x92, 7, 0, 0xC0, 0, 0x10, 0x01, 0, 1}}}), Spdus());
    ASSERT_EQ(SESS_ACTIVE, SESS_Info(1).state);
    ASSERT_EQ(0, TIMER_Running());
  }
};

// Data is passed on with the session number replaced and the rest unchanged. A number counts only
// on its own connection, so the last three inputs, which pair them wrongly, disappear.
TEST_F(RoutedSession, DataIsRelayedWithTheOtherSidesNumber) {
  Open();
  Spdu(1, {0x90, 2, 0, 1, 0x9F, 0xA0, 0x00, 1, 0x55});
  Spdu(2, {0x90, 2, 0, 33, 0x9F, 0xA0, 0x01, 0});
  EXPECT_EQ(Outs({{2, {0x90, 2, 0, 33, 0x9F, 0xA0, 0x00, 1, 0x55}}, {1, {0x90, 2, 0, 1, 0x9F, 0xA0, 0x01, 0}}}),
            Spdus());
  // Each side only by its own number.
  Spdu(1, {0x90, 2, 0, 33, 0});
  Spdu(2, {0x90, 2, 0, 1, 0});
  Spdu(3, {0x90, 2, 0, 33, 0});
  EXPECT_TRUE(Spdus().empty());
  EXPECT_TRUE(Proxy().empty());
}

// An answer counts only if it comes from the provider and repeats the resource id. A refusal
// passes its status on, here F3, while a time-out or a lost provider reaches the asker as F1. With
// the asker lost the entry stays, since the provider may still answer.
TEST_F(RoutedSession, CreationEndsAsTheProviderAnswersOrNot) {
  struct Case {
    const char* name;
    std::function<void()> input;
    Outs spdus;
    uint8_t state;
  } cases[] = {
      {"refused", [] { Spdu(2, {0x94, 7, 0xF3, 0xC0, 0, 0x10, 0x01, 0, 33}); },
       {{1, {0x92, 7, 0xF3, 0xC0, 0, 0x10, 0x01, 0, 1}}}, SESS_FREE},
      {"another resource id", [] { Spdu(2, {0x94, 7, 0, 0xC0, 0, 0x10, 0x02, 0, 33}); }, {}, SESS_CREATING},
      {"from the asking side", [] { Spdu(1, {0x94, 7, 0, 0xC0, 0, 0x10, 0x01, 0, 1}); }, {}, SESS_CREATING},
      {"timed out", [] { Timeout(SESS_TIMER_BASE); }, {{1, {0x92, 7, 0xF1, 0xC0, 0, 0x10, 0x01, 0, 1}}}, SESS_FREE},
      {"provider lost", [] { TcDeleted(2); }, {{1, {0x92, 7, 0xF1, 0xC0, 0, 0x10, 0x01, 0, 1}}}, SESS_FREE},
      {"asker lost", [] { TcDeleted(1); }, {}, SESS_CREATING_ORPHAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SESS_Init();
    Create();
    c.input();
    EXPECT_EQ(c.spdus, Spdus());
    EXPECT_EQ(c.state, SESS_Info(1).state);
    Proxy();
  }
}

// A close goes to the other side under that side's number, and the closing side gets its 96 only
// once the other has answered or timed out. A 96 from the closing side itself changes nothing.
TEST_F(RoutedSession, ClosesAndLostConnections) {
  struct Case {
    const char* name;
    std::vector<std::function<void()>> inputs;
    Outs spdus;
    uint8_t state;
  } cases[] = {
      {"asker closes",
       {[] { Spdu(1, {0x95, 2, 0, 1}); }, [] { Spdu(2, {0x96, 3, 0, 0, 33}); }},
       {{2, {0x95, 2, 0, 33}}, {1, {0x96, 3, 0, 0, 1}}}, SESS_FREE},
      {"provider closes",
       {[] { Spdu(2, {0x95, 2, 0, 33}); }, [] { Spdu(1, {0x96, 3, 0, 0, 1}); }},
       {{1, {0x95, 2, 0, 1}}, {2, {0x96, 3, 0, 0, 33}}}, SESS_FREE},
      {"close unanswered",
       {[] { Spdu(1, {0x95, 2, 0, 1}); }, [] { Timeout(SESS_TIMER_BASE); }},
       {{2, {0x95, 2, 0, 33}}, {1, {0x96, 3, 0, 0, 1}}}, SESS_FREE},
      {"the closing side answers itself", {[] { Spdu(1, {0x95, 2, 0, 1}); }, [] { Spdu(1, {0x96, 3, 0, 0, 1}); }},
       {{2, {0x95, 2, 0, 33}}}, SESS_CLOSING},
      {"provider lost",
       {[] { TcDeleted(2); }, [] { Spdu(1, {0x96, 3, 0, 0, 1}); }}, {{1, {0x95, 2, 0, 1}}}, SESS_FREE},
      {"asker lost, close unanswered",
       {[] { TcDeleted(1); }, [] { Timeout(SESS_TIMER_BASE); }}, {{2, {0x95, 2, 0, 33}}}, SESS_FREE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SESS_Init();
    Open();
    for (const auto& in : c.inputs) in();
    EXPECT_EQ(c.spdus, Spdus());
    EXPECT_EQ(c.state, SESS_Info(1).state);
    EXPECT_EQ(c.state == SESS_FREE ? 0 : 1, TIMER_Running());
    Proxy();
  }
}

// A session created after its asker has gone is closed on the provider's side and held until the
// 96 arrives. A refusal frees it with nothing sent. The second Create needs session 1 to be free
// again.
TEST_F(RoutedSession, AnAbandonedCreationIsClosedOrFreed) {
  Create();
  TcDeleted(1);
  Spdu(2, {0x94, 7, 0, 0xC0, 0, 0x10, 0x01, 0, 33});
  EXPECT_EQ(Outs({{2, {0x95, 2, 0, 33}}}), Spdus());
  EXPECT_EQ(SESS_CLOSING_ROUTED, SESS_Info(1).state);
  Spdu(2, {0x96, 3, 0, 0, 33});
  EXPECT_EQ(SESS_FREE, SESS_Info(1).state);
  EXPECT_EQ(0, TIMER_Running());

  Create();
  TcDeleted(1);
  Spdu(2, {0x94, 7, 0xF0, 0xC0, 0, 0x10, 0x01, 0, 33});  // refused: nothing left to hold
  EXPECT_TRUE(Spdus().empty());
  EXPECT_EQ(0, SESS_InUse());
  EXPECT_EQ(0, TIMER_Running());
}

// Both ends are on tcid 1, so only the numbers 1 and 33 tell the directions apart. Losing that
// connection removes both ends, and no close is sent.
TEST_F(RoutedSession, OneModuleOnBothSides) {
  Open(1);
  Spdu(1, {0x90, 2, 0, 1, 0xAA});
  Spdu(1, {0x90, 2, 0, 33, 0xBB});
  EXPECT_EQ(Outs({{1, {0x90, 2, 0, 33, 0xAA}}, {1, {0x90, 2, 0, 1, 0xBB}}}), Spdus());
  TcDeleted(1);
  EXPECT_TRUE(Spdus().empty());
  EXPECT_EQ(0, SESS_InUse());
}

// Session n gets timer SESS_TIMER_BASE + n - 1 up to the sixteenth. The seventeenth close is still
// sent, but its timer field stays 0. Expiry of base + 3 therefore ends session 4.
TEST_F(SessionLayer, AllSixteenTimersTakenLeavesTheNextCloseWithout) {
  for (int i = 0; i < 17; ++i) {
    Request(1);
    AppOpen(uint16_t(i + 1), 0, 0, 0x00010041);
    AppClose(uint16_t(i + 1));
  }
  EXPECT_EQ(SESS_TIMER_MAX, TIMER_Running());
  EXPECT_EQ(SESS_TIMER_BASE + 15, SESS_Info(16).timer);
  EXPECT_EQ(0, SESS_Info(17).timer);
  Timeout(SESS_TIMER_BASE + 3);
  EXPECT_EQ(SESS_FREE, SESS_Info(4).state);
  EXPECT_EQ(SESS_TIMER_MAX - 1, TIMER_Running());
}

}  // namespace
}  // namespace session_test
