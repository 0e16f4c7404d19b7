#include "camlib/Transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Timer.h"
#include "platform/rtl/Clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

void NoTask() {}

struct TOut {
  uint8_t kind;
  uint8_t tcid;
  Bytes data;
};

class TransportLayer : public ::testing::Test {
protected:
  void SetUp() override {
    // Mailboxes of the link and session tasks only; the test reads them.
    CI_StartTasksWith(1, {nullptr, nullptr, nullptr, NoTask, nullptr, NoTask, nullptr});
    TRPT_Init();
  }
  void TearDown() override {
    TRPT_Init();
    Drain(LINK);
    Drain(SESSION);
    CI_StopTasks();
    for (uint16_t id = 64; id < 128; ++id) TIMER_Stop(id);
  }
  static std::vector<TOut> Drain(uint8_t task) {
    std::vector<TOut> out;
    ITC_RECORD rec;
    while (ITC_WaitEvt(task, 1, &rec) && rec.type == MSG_EVT) {
      TOut o{rec.msg.type(), 0, {}};
      uint8_t* buf = nullptr;
      if (o.kind == TPDU) {
        o.tcid = rec.msg.b[6];
        buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
      } else {
        o.tcid = rec.msg.b[4];
        if (o.kind == SPDU) buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
      }
      if (buf) o.data.assign(buf, buf + ITC_GetU16(rec.msg, ITC_OFF_BUF_LEN));
      ITC_Free(buf);
      out.push_back(std::move(o));
    }
    return out;
  }
  // The TPDUs sent to the link task since the last look.
  static std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    for (TOut& o : Drain(LINK)) out.push_back(o.data);
    return out;
  }
  static void Msg(uint8_t kind, uint8_t tcid, const Bytes* data = nullptr) {
    ITC_RECORD rec;
    rec.type = MSG_EVT;
    rec.msg.set_header(0, kind, 2);
    if (kind == TP_CONNECT || kind == TP_DISCONNECT) {
      ITC_PutU16(rec.msg, 4, 1);
    } else {
      rec.msg.b[kind == TPDU ? 6 : 4] = tcid;
      if (kind == TPDU) ITC_PutU16(rec.msg, 4, 1);
    }
    if (data) {
      auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(data->size())));
      std::memcpy(buf, data->data(), data->size());
      ITC_PutPtr(rec.msg, ITC_OFF_BUF, buf);
      ITC_PutU16(rec.msg, ITC_OFF_BUF_LEN, uint16_t(data->size()));
    }
    TRPT_Dispatch(rec);
  }
  static void Module(uint8_t tcid, const Bytes& bytes) { Msg(TPDU, tcid, &bytes); }
  static void Timer(uint16_t id) {
    ITC_RECORD rec;
    rec.type = TIMER_EVT;
    ITC_PutU16(rec.msg, 0, id);
    TRPT_Dispatch(rec);
  }
  // Brings tcid 1 to the active state.
  void Open() {
    Msg(TP_CONNECT, 0);
    ASSERT_EQ(std::vector<Bytes>({{0x82, 0x01, 0x01}}), Sent());
    Module(1, {0x83, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00});  // c_t_c_reply + T_SB
    ASSERT_EQ(std::vector<Bytes>({{0xA0, 0x01, 0x01}}), Sent());  // the first poll
    auto up = Drain(SESSION);
    ASSERT_EQ(1u, up.size());
    EXPECT_EQ(SS_TC_CREATED, up[0].kind);
    Module(1, {0x80, 0x02, 0x01, 0x00});
    ASSERT_EQ(TRPT_ACTIVE, TRPT_State(1));
    EXPECT_TRUE(TRPT_SlotConnected(1));
  }
  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
};

TEST_F(TransportLayer, CreatePollAndReceiveOneSpdu) {
  Open();
  Timer(97);  // poll
  EXPECT_EQ(std::vector<Bytes>({{0xA0, 0x01, 0x01}}), Sent());
  Module(1, {0x80, 0x02, 0x01, 0x80});  // DA
  EXPECT_EQ(std::vector<Bytes>({{0x81, 0x01, 0x01}}), Sent());
  EXPECT_EQ(TRPT_RECEIVING, TRPT_State(1));
  Module(1, {0xA0, 0x04, 0x01, 0x91, 0x00, 0x01, 0x80, 0x02, 0x01, 0x00});  // data + T_SB, DA clear
  auto up = Drain(SESSION);
  ASSERT_EQ(1u, up.size());
  EXPECT_EQ(SPDU, up[0].kind);
  EXPECT_EQ(Bytes({0x91, 0x00, 0x01}), up[0].data);
  EXPECT_EQ(TRPT_ACTIVE, TRPT_State(1));
  EXPECT_EQ(1, TIMER_Running());  // the poll timer only
}

TEST_F(TransportLayer, LongSpduGoesInPiecesOf1023AfterEachStatus) {
  Open();
  Bytes spdu(2500);
  for (size_t i = 0; i < spdu.size(); ++i) spdu[i] = uint8_t(i);
  Msg(SPDU, 1, &spdu);
  Bytes joined;
  const std::vector<std::pair<uint8_t, size_t>> want = {{0xA1, 1023}, {0xA1, 1023}, {0xA0, 454}};
  for (size_t i = 0; i < want.size(); ++i) {
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size()) << i;
    const Bytes& t = sent[0];
    EXPECT_EQ(want[i].first, t[0]);
    const size_t length = want[i].second + 1;
    if (length >= 256) {
      ASSERT_EQ(0x82, t[1]);
      EXPECT_EQ(length, size_t(t[2] << 8 | t[3]));
      EXPECT_EQ(1, t[4]);
      joined.insert(joined.end(), t.begin() + 5, t.end());
    } else {
      ASSERT_EQ(0x81, t[1]);
      EXPECT_EQ(length, t[2]);
      EXPECT_EQ(1, t[3]);
      joined.insert(joined.end(), t.begin() + 4, t.end());
    }
    Module(1, {0x80, 0x02, 0x01, 0x00});
  }
  EXPECT_EQ(spdu, joined);
  EXPECT_EQ(TRPT_ACTIVE, TRPT_State(1));
}

TEST_F(TransportLayer, SpduDuringAPollWaitsForTheStatus) {
  Open();
  Timer(97);
  Sent();
  Bytes spdu = {0x92, 0x07};
  Msg(SPDU, 1, &spdu);
  EXPECT_TRUE(Sent().empty());
  Module(1, {0x80, 0x02, 0x01, 0x00});
  EXPECT_EQ(std::vector<Bytes>({{0xA0, 0x03, 0x01, 0x92, 0x07}}), Sent());
  EXPECT_EQ(TRPT_POLLING, TRPT_State(1));
}

TEST_F(TransportLayer, ModuleRequestsNewConnectionsUntilEightAreUsed) {
  Open();
  for (uint8_t expect = 2; expect <= 9; ++expect) {
    Timer(97);
    Sent();
    Module(1, {0x86, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00});  // request_t_c + T_SB
    auto sent = Sent();
    if (expect <= 8) {
      ASSERT_EQ(2u, sent.size());
      EXPECT_EQ(Bytes({0x87, 0x02, 0x01, expect}), sent[0]);
      EXPECT_EQ(Bytes({0x82, 0x01, expect}), sent[1]);
      EXPECT_EQ(TRPT_CREATING, TRPT_State(expect));
    } else {
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(Bytes({0x88, 0x02, 0x01, 0x01}), sent[0]);  // t_c_error, no connection free
    }
    Module(1, {0x80, 0x02, 0x01, 0x00});  // the exchange ends with the next T_SB
    EXPECT_EQ(TRPT_ACTIVE, TRPT_State(1));
  }
}

TEST_F(TransportLayer, SilenceDeletesTheConnectionAndFreesTheSlot) {
  Open();
  Timer(97);
  Sent();
  Timer(81);  // no answer to the poll
  EXPECT_EQ(std::vector<Bytes>({{0x84, 0x01, 0x01}}), Sent());
  EXPECT_EQ(TRPT_DELETING, TRPT_State(1));
  Timer(81);  // nor to the delete
  auto up = Drain(SESSION);
  ASSERT_EQ(1u, up.size());
  EXPECT_EQ(SS_TC_DELETED, up[0].kind);
  EXPECT_EQ(TRPT_FREE, TRPT_State(1));
  EXPECT_FALSE(TRPT_SlotConnected(1));
  EXPECT_EQ(0, TIMER_Running());
}

TEST_F(TransportLayer, MalformedBuffersAreDropped) {
  Open();
  Timer(97);
  Sent();
  for (const Bytes& bad : std::vector<Bytes>{
           {0x80, 0x05, 0x01, 0x00},         // declared length past the bytes
           {0x80, 0x83, 0x00, 0x00, 0x01},   // length form 0x83
           {0x80, 0x02, 0x02, 0x00},         // another tcid
           {0x81, 0x01, 0x01},               // a host tag
           {0x80, 0x00},                     // no tcid
       }) {
    Module(1, bad);
    EXPECT_EQ(TRPT_POLLING, TRPT_State(1));
  }
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
