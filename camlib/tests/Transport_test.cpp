/*
 * Tests the transport layer alone: records go through TRPT_Dispatch on the test thread, and the
 * TPDUs for the link task and the messages for the session task are read from their mailboxes. The
 * tests play the module, the timers and the session layer, so nothing moves until they hand in the
 * next record. Single scenarios come first, then a table that brings tcid 1 to a state, applies
 * one input and checks output, state and timers. Connections, timers and mailboxes are shared by
 * all cases, so each row starts from a reset.
 */
#include "camlib/Transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "camlib/CXQueue.h"
#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Timer.h"
#include "platform/rtl/Clock.h"

namespace transport_test {
namespace {

using Bytes = std::vector<uint8_t>;

void NoTask() {}

// Data stays empty for kinds other than TPDU and SPDU, and two values are equal only if all three
// fields match.
struct TOut {
  uint8_t kind;
  uint8_t tcid;
  Bytes data;
  bool operator==(const TOut&) const = default;
};

void PrintTo(const TOut& o, std::ostream* os) {
  *os << "kind 0x" << std::hex << int(o.kind) << std::dec << " tcid " << int(o.tcid) << " " << o.data.size() << " bytes";
}

class TransportLayer : public ::testing::Test {
protected:
  void SetUp() override {
    // Mailboxes of the link and session tasks only; the test reads them.
    CI_StartTasksWith(1, {nullptr, nullptr, nullptr, NoTask, nullptr, NoTask, nullptr});
    TRPT_Init();
  }
  void TearDown() override {
    Reset();
    Drain(LINK);
    Drain(SESSION);
    CI_StopTasks();
  }
  static void Reset() {
    TRPT_Init();
    // Needed between table rows as well as tests: TIMER_Start moves past a busy id, so a leftover
    // timer 81 would make the next connection run on 82 and break the expected ids.
    for (uint16_t id = 64; id < 128; ++id) TIMER_Stop(id);
  }
  // Peeks, so that an empty mailbox costs no wait.
  static bool Waiting(uint8_t task) {
    uint32_t length = 0, id = 0;
    CXQueue* q = ITC_GetTaskQueue(task);
    // A task without a mailbox has no queue and counts as empty.
    return q && q->Read(nullptr, &length, &id, nullptr, 100) == XQ_OK && length > 0;
  }
  // Returns the waiting messages, oldest first. A TPDU has its tcid in byte 6, because bytes 4 and
  // 5 hold another number; the other kinds have it in byte 4. The buffer belongs to the reader and
  // is freed once its bytes are copied.
  static std::vector<TOut> Drain(uint8_t task) {
    std::vector<TOut> out;
    ITC_RECORD rec;
    while (Waiting(task) && ITC_WaitEvt(task, 1, &rec) && rec.type == MSG_EVT) {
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
  // Builds any input except a timer record. TP_CONNECT and TP_DISCONNECT carry no tcid, so the
  // argument is ignored for them. The copied data goes along with the record and is not freed
  // here.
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
  // Hands in an expiry without moving the clock. Response time-outs have id 80 + tcid and poll
  // time-outs 96 + tcid, so 81 and 97 are the two timers of tcid 1.
  static void Timer(uint16_t id) {
    ITC_RECORD rec;
    rec.type = TIMER_EVT;
    ITC_PutU16(rec.msg, 0, id);
    TRPT_Dispatch(rec);
  }
  // Brings tcid 1 to the active state.
  void Open() {
    // Four steps lead to the active state: create_t_c goes out, the module's reply and status
    // bring the first poll, the session task is told of the connection, and a second status
    // answers that poll. A failed ASSERT leaves only this function, so the calling test would go
    // on.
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

// One full exchange. The bit 0x80 in the status says that data is waiting, and the host fetches it
// with 81 01 01. The SPDU goes up without its transport header, and the status without that bit
// ends the exchange and leaves the poll timer running in place of the response timer.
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

// 2500 bytes go as 1023 + 1023 + 454. Each piece but the last has tag A1, and the next one leaves
// only after the module's status, so exactly one TPDU is waiting in each round.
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
    // The length field counts the tcid too: 1023 data bytes are declared as 1024, sent as 82 04
    // 00, and the last 454 as 455, sent as 82 01 C7.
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

// The limit falls in the second piece, at 80000 bytes. The drop has to last until the t_data_last:
// that piece alone would look like a valid close request to the session task.
TEST_F(TransportLayer, SpduPastTheLimitIsDroppedWithAllItsPieces) {
  Open();
  Timer(97);
  Module(1, {0x80, 0x02, 0x01, 0x80});  // DA
  Sent();
  // Two t_data_more of 40000 bytes, each with a T_SB asking for more, then
  // the t_data_last: the SPDU passed 65535 bytes, so no piece of it may reach
  // the session task as an SPDU of its own.
  auto piece = [](uint8_t tag, const Bytes& data) {
    // 40000 data bytes and the tcid make a length of 40001, sent as 82 9C 41.
    Bytes t = {tag, 0x82, uint8_t((data.size() + 1) >> 8), uint8_t(data.size() + 1), 0x01};
    t.insert(t.end(), data.begin(), data.end());
    // A status asking for more keeps the connection receiving, so the next piece is accepted.
    t.insert(t.end(), {0x80, 0x02, 0x01, 0x80});
    return t;
  };
  const Bytes more(40000, 0x90);
  Module(1, piece(0xA1, more));
  Module(1, piece(0xA1, more));
  Module(1, {0xA0, 0x05, 0x01, 0x95, 0x02, 0x00, 0x01, 0x80, 0x02, 0x01, 0x80});  // a close_session_request alone
  EXPECT_TRUE(Drain(SESSION).empty());
  // The next SPDU arrives whole.
  Module(1, {0xA0, 0x04, 0x01, 0x91, 0x00, 0x01, 0x80, 0x02, 0x01, 0x00});
  EXPECT_EQ(std::vector<TOut>({{SPDU, 1, {0x91, 0x00, 0x01}}}), Drain(SESSION));
}

// Only one exchange may be open at a time, so the SPDU waits until the status answers the poll.
// Sending it opens a new exchange, which is why the state is TRPT_POLLING again although no poll
// was sent.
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

// Each request is answered on tcid 1 with the new number, and create_t_c follows on the new
// connection. Tcids 2 to 8 get no reply and stay in TRPT_CREATING, which is enough to keep them
// taken, so the eighth request finds none free.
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

// The same timer id means different things by state: while polling, its expiry makes the host send
// delete_t_c; while deleting, it gives up waiting, frees the connection and reports it to the
// session task.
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

// A buffer that cannot be parsed, or that names another tcid, changes nothing: no answer, and the
// poll stays open. This differs from a well-formed object in the wrong state, which in the table
// below makes the host delete the connection while polling.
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

// What a row of the state table does to tcid 1, and where it starts.
enum TStart {
  kNoConnection,      // state 2 lasts only while TP_CONNECT is handled
  kCreating,          // 3: create_t_c sent
  kActive,            // 4
  kPolling,           // 5: poll sent
  kSendingMore,       // 6: first 1023 bytes of kLong sent
  kReceiving,         // 7: T_RCV sent after a poll
  kDeleting,          // 8: delete_t_c sent
  kPollingQueued,     // 5 with SPDUs {92 01} then {92 02} waiting
  kPollingDeleteFirst,  // 5 with SS_DELETE_TC then {92 01} waiting
  kPollingAllTaken,   // 5 with tcids 2 to 8 taken by the module's requests
  kRequestAnswered,   // 5 after request_t_c + T_SB: waiting for the answer to new_t_c
  kRequestWithData,   // 7 after request_t_c + T_SB with DA
  kReceivingPieceLeft,  // 7 after T_SB with DA while kLong2 is being sent
};

enum TInputKind { kModule, kSpdu, kDeleteTc, kConnect, kDisconnect, kExpire };
// The bytes are used only for kModule and kSpdu, the timer only for kExpire.
struct TStep {
  TInputKind kind;
  Bytes bytes = {};
  uint16_t timer = 0;
};
TStep FromModule(Bytes b) { return {kModule, std::move(b)}; }
TStep Spdu(Bytes b) { return {kSpdu, std::move(b)}; }
TStep Expire(uint16_t id) { return {kExpire, {}, id}; }

// Bytes count up and wrap after 255. A piece of 1023 bytes is no multiple of 256, so a repeated or
// skipped piece shows up in the comparison.
Bytes Pattern(size_t n, size_t from = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
  return b;
}
const Bytes kLong = Pattern(1030);   // one t_data_more, then 7 bytes
const Bytes kLong2 = Pattern(2100);  // two t_data_more, then 54 bytes

// A host data TPDU on tcid 1, length field in its shortest form.
Bytes HostData(uint8_t tag, const Bytes& data) {
  // The length counts the tcid byte, so 7 data bytes give 08. From 128 on it takes the form 81 and
  // one byte, from 256 on 82 and two bytes: 1024 data bytes are declared as 1025, sent as 82 04
  // 01.
  const size_t length = data.size() + 1;
  Bytes t = {tag};
  if (length >= 256) t.insert(t.end(), {0x82, uint8_t(length >> 8), uint8_t(length)});
  else if (length >= 128) t.insert(t.end(), {0x81, uint8_t(length)});
  else t.push_back(uint8_t(length));
  t.push_back(1);
  t.insert(t.end(), data.begin(), data.end());
  return t;
}

// One input and everything that may be seen after it. The lists are compared whole, so an empty
// one claims that nothing was sent or that no timer runs.
struct TRow {
  const char* name;
  TStart start;
  TStep input;
  std::vector<Bytes> sent;  // TPDUs to the link task
  std::vector<TOut> up;     // messages to the session task
  uint8_t next;             // state of tcid 1 afterwards
  std::vector<uint16_t> timers;
  // Separate from the state: it stays true when the module or TP_DISCONNECT ends the connection.
  // The rows expect false only where no connection was begun or a response time-out freed it.
  bool connected = true;    // slot-connected flag afterwards
};

class TransportTable : public TransportLayer {
protected:
  // Reaches each state through ordinary inputs, as the module and the other tasks would, so
  // queues, timers and pieces left over are the real ones.
  void Prelude(TStart start) {
    const Bytes sb = {0x80, 0x02, 0x01, 0x00}, sbDa = {0x80, 0x02, 0x01, 0x80};
    switch (start) {
      case kNoConnection: break;
      case kCreating: Msg(TP_CONNECT, 0); break;
      case kActive: Open(); break;
      case kPolling: Open(); Timer(97); break;
      case kSendingMore: Open(); Msg(SPDU, 1, &kLong); break;
      case kReceiving: Open(); Timer(97); Module(1, sbDa); break;
      case kDeleting: Open(); Msg(SS_DELETE_TC, 1); break;
      case kPollingQueued: {
        Open();
        Timer(97);
        const Bytes a = {0x92, 0x01}, b = {0x92, 0x02};
        Msg(SPDU, 1, &a);
        Msg(SPDU, 1, &b);
        break;
      }
      case kPollingDeleteFirst: {
        Open();
        Timer(97);
        const Bytes a = {0x92, 0x01};
        Msg(SS_DELETE_TC, 1);
        Msg(SPDU, 1, &a);
        break;
      }
      case kPollingAllTaken:
        Open();
        // Seven requests take tcids 2 to 8. The second status in each round ends the exchange;
        // without it the next poll time-out would be ignored. These connections stay unanswered,
        // so timers 82 to 88 are still running when the row checks them.
        for (int i = 0; i < 7; ++i) {
          Timer(97);
          Module(1, {0x86, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00});
          Module(1, sb);
        }
        Timer(97);
        break;
      case kRequestAnswered:
        Open();
        Timer(97);
        Module(1, {0x86, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00});
        break;
      case kRequestWithData:
        Open();
        Timer(97);
        Module(1, {0x86, 0x01, 0x01, 0x80, 0x02, 0x01, 0x80});
        break;
      // The first 1023 of 2100 bytes are out when the module reports data, so 1077 bytes wait
      // while the host receives.
      case kReceivingPieceLeft: Open(); Msg(SPDU, 1, &kLong2); Module(1, sbDa); break;
    }
    // Leaves the mailboxes empty, so the row sees only the output of its own input.
    Sent();
    Drain(SESSION);
  }
  void Apply(const TStep& step) {
    switch (step.kind) {
      case kModule: Module(1, step.bytes); break;
      case kSpdu: Msg(SPDU, 1, &step.bytes); break;
      case kDeleteTc: Msg(SS_DELETE_TC, 1); break;
      case kConnect: Msg(TP_CONNECT, 0); break;
      case kDisconnect: Msg(TP_DISCONNECT, 0); break;
      case kExpire: Timer(step.timer); break;
    }
  }
  static std::vector<uint16_t> RunningTimers() {
    std::vector<uint16_t> ids;
    // Covers the ids owned by the transport task. They come out in rising order, and the rows must
    // list them that way.
    for (uint16_t id = 80; id < 112; ++id)
      if (TIMER_Running(id)) ids.push_back(id);
    return ids;
  }
};

TEST_F(TransportTable, EveryRowOfTheStateMachine) {
  const Bytes sb = {0x80, 0x02, 0x01, 0x00}, sbDa = {0x80, 0x02, 0x01, 0x80};
  const Bytes poll = {0xA0, 0x01, 0x01}, rcv = {0x81, 0x01, 0x01}, del = {0x84, 0x01, 0x01};
  // An empty t_data_last has the same bytes as the poll. Sent by the host it asks for a status;
  // sent by the module it is data, and fits only while the host is receiving.
  const Bytes delReply = {0x85, 0x01, 0x01}, dataLast = {0xA0, 0x01, 0x01};
  const Bytes newTc2 = {0x87, 0x02, 0x01, 0x02}, create2 = {0x82, 0x01, 0x02};
  const Bytes requestSb = {0x86, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00};
  const TOut created{SS_TC_CREATED, 1, {}}, deleted{SS_TC_DELETED, 1, {}};
  const TStep deleteTc{kDeleteTc}, connect{kConnect}, disconnect{kDisconnect};
  const Bytes tail7(kLong.begin() + 1023, kLong.end());
  // The second piece of kLong2, bytes 1023 to 2045, with 54 bytes still to follow.
  const Bytes piece2(kLong2.begin() + 1023, kLong2.begin() + 2046);
  const uint8_t FREE = TRPT_FREE;

  // The number in a name is the state before the input. An SPDU of 1024 bytes still goes whole,
  // but one of 1025 is cut after 1023. An object that does not fit makes the host delete the
  // connection in states 5 to 7, while in 3, 4 and 8 nothing is sent and the state stays.
  const std::vector<TRow> rows = {
      {"2 TP_CONNECT", kNoConnection, connect, {{0x82, 0x01, 0x01}}, {}, TRPT_CREATING, {81}},
      {"no connection: T_SB dropped", kNoConnection, FromModule(sb), {}, {}, FREE, {}, false},

      {"3 c_t_c_reply", kCreating, FromModule({0x83, 0x01, 0x01}), {}, {created}, TRPT_CREATING, {81}},
      {"3 T_SB with DA", kCreating, FromModule(sbDa), {rcv}, {}, TRPT_RECEIVING, {81}},
      {"3 T_SB without DA", kCreating, FromModule(sb), {poll}, {}, TRPT_POLLING, {81}},
      {"3 delete_t_c", kCreating, FromModule({0x84, 0x01, 0x01}), {delReply}, {}, FREE, {}},
      {"3 TP_DISCONNECT", kCreating, disconnect, {}, {}, FREE, {}},
      {"3 response time-out", kCreating, Expire(81), {}, {}, FREE, {}, false},
      {"3 t_data_last: protocol error", kCreating, FromModule(dataLast), {}, {}, TRPT_CREATING, {81}},
      {"3 SPDU: protocol error", kCreating, Spdu({0x92, 0x01}), {}, {}, TRPT_CREATING, {81}},
      {"3 SS_DELETE_TC: protocol error", kCreating, deleteTc, {}, {}, TRPT_CREATING, {81}},

      {"4 SPDU up to 1024 bytes", kActive, Spdu({0x92, 0x01}), {{0xA0, 0x03, 0x01, 0x92, 0x01}}, {},
       TRPT_POLLING, {81}},
      {"4 SPDU of 1024 bytes", kActive, Spdu(Pattern(1024)), {HostData(0xA0, Pattern(1024))}, {},
       TRPT_POLLING, {81}},
      {"4 SPDU of 1025 bytes", kActive, Spdu(Pattern(1025)), {HostData(0xA1, Pattern(1023))}, {},
       TRPT_SENDING_MORE, {81}},
      {"4 SS_DELETE_TC", kActive, deleteTc, {del}, {}, TRPT_DELETING, {81}},
      {"4 poll time-out", kActive, Expire(97), {poll}, {}, TRPT_POLLING, {81}},
      {"4 TP_DISCONNECT", kActive, disconnect, {}, {deleted}, FREE, {}},
      {"4 T_SB ignored", kActive, FromModule(sb), {}, {}, TRPT_ACTIVE, {97}},
      {"4 t_data_last ignored", kActive, FromModule(dataLast), {}, {}, TRPT_ACTIVE, {97}},
      {"4 stale response time-out ignored", kActive, Expire(81), {}, {}, TRPT_ACTIVE, {97}},

      {"5 SPDU queued", kPolling, Spdu({0x92, 0x01}), {}, {}, TRPT_POLLING, {81}},
      {"6 SPDU queued", kSendingMore, Spdu({0x92, 0x01}), {}, {}, TRPT_SENDING_MORE, {81}},
      {"7 SPDU queued", kReceiving, Spdu({0x92, 0x01}), {}, {}, TRPT_RECEIVING, {81}},
      {"5 SS_DELETE_TC queued", kPolling, deleteTc, {}, {}, TRPT_POLLING, {81}},
      {"6 SS_DELETE_TC queued", kSendingMore, deleteTc, {}, {}, TRPT_SENDING_MORE, {81}},
      {"7 SS_DELETE_TC queued", kReceiving, deleteTc, {}, {}, TRPT_RECEIVING, {81}},
      {"5 TP_DISCONNECT", kPolling, disconnect, {}, {deleted}, FREE, {}},
      {"6 TP_DISCONNECT", kSendingMore, disconnect, {}, {deleted}, FREE, {}},
      {"7 TP_DISCONNECT", kReceiving, disconnect, {}, {deleted}, FREE, {}},
      {"5 response time-out", kPolling, Expire(81), {del}, {}, TRPT_DELETING, {81}},
      {"6 response time-out", kSendingMore, Expire(81), {del}, {}, TRPT_DELETING, {81}},
      {"7 response time-out", kReceiving, Expire(81), {del}, {}, TRPT_DELETING, {81}},
      // The T_SB after the module's delete_t_c finds the connection gone.
      {"5 delete_t_c + T_SB", kPolling, FromModule({0x84, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00}), {delReply},
       {deleted}, FREE, {}},
      {"6 delete_t_c", kSendingMore, FromModule({0x84, 0x01, 0x01}), {delReply}, {deleted}, FREE, {}},
      {"7 delete_t_c", kReceiving, FromModule({0x84, 0x01, 0x01}), {delReply}, {deleted}, FREE, {}},
      {"5 T_SB with DA", kPolling, FromModule(sbDa), {rcv}, {}, TRPT_RECEIVING, {81}},
      {"6 T_SB with DA", kSendingMore, FromModule(sbDa), {rcv}, {}, TRPT_RECEIVING, {81}},
      {"6 T_SB, piece left: the last piece", kSendingMore, FromModule(sb), {HostData(0xA0, tail7)}, {},
       TRPT_POLLING, {81}},
      {"5 T_SB, nothing left", kPolling, FromModule(sb), {}, {}, TRPT_ACTIVE, {97}},
      {"5 request_t_c", kPolling, FromModule({0x86, 0x01, 0x01}), {newTc2, create2}, {}, TRPT_POLLING, {81, 82}},
      // The T_SB sent with the request only clears the marker; the answer to
      // new_t_c is still awaited, with its time-out.
      {"5 request_t_c + T_SB", kPolling, FromModule(requestSb), {newTc2, create2}, {}, TRPT_POLLING, {81, 82}},
      {"5 answer to new_t_c ends the exchange", kRequestAnswered, FromModule(sb), {}, {}, TRPT_ACTIVE, {82, 97}},
      {"5 no answer to new_t_c", kRequestAnswered, Expire(81), {del}, {}, TRPT_DELETING, {81, 82}},
      {"5 request_t_c, none free", kPollingAllTaken, FromModule(requestSb), {{0x88, 0x02, 0x01, 0x01}}, {},
       TRPT_POLLING, {81, 82, 83, 84, 85, 86, 87, 88}},
      {"5 poll time-out ignored", kPolling, Expire(97), {}, {}, TRPT_POLLING, {81}},
      {"7 t_data_more", kReceiving, FromModule({0xA1, 0x03, 0x01, 0x91, 0x00}), {}, {}, TRPT_RECEIVING, {81}},
      {"7 t_data_more + t_data_last join", kReceiving,
       FromModule({0xA1, 0x03, 0x01, 0x91, 0x00, 0xA0, 0x02, 0x01, 0x01}), {}, {{SPDU, 1, {0x91, 0x00, 0x01}}},
       TRPT_RECEIVING, {81}},
      {"7 T_SB with DA", kReceiving, FromModule(sbDa), {rcv}, {}, TRPT_RECEIVING, {81}},
      {"7 T_SB without DA", kReceiving, FromModule(sb), {}, {}, TRPT_ACTIVE, {97}},
      {"7 t_data_last + T_SB", kReceiving, FromModule({0xA0, 0x02, 0x01, 0x07, 0x80, 0x02, 0x01, 0x00}), {},
       {{SPDU, 1, {0x07}}}, TRPT_ACTIVE, {97}},
      {"7 marker: T_SB only clears it", kRequestWithData, FromModule(sb), {}, {}, TRPT_RECEIVING, {81, 82}},
      // Receiving in the middle of a long SPDU goes back to sending it.
      {"7 T_SB, piece left", kReceivingPieceLeft, FromModule(sb), {HostData(0xA1, piece2)}, {},
       TRPT_SENDING_MORE, {81}},
      {"5 t_data_last: protocol error", kPolling, FromModule(dataLast), {del}, {}, TRPT_DELETING, {81}},
      {"6 c_t_c_reply: protocol error", kSendingMore, FromModule({0x83, 0x01, 0x01}), {del}, {}, TRPT_DELETING,
       {81}},
      {"6 request_t_c: protocol error", kSendingMore, FromModule({0x86, 0x01, 0x01}), {del}, {}, TRPT_DELETING,
       {81}},
      {"7 d_t_c_reply: protocol error", kReceiving, FromModule({0x85, 0x01, 0x01}), {del}, {}, TRPT_DELETING,
       {81}},
      {"7 request_t_c: protocol error", kReceiving, FromModule({0x86, 0x01, 0x01}), {del}, {}, TRPT_DELETING,
       {81}},

      {"8 d_t_c_reply", kDeleting, FromModule(delReply), {}, {deleted}, FREE, {}},
      {"8 TP_DISCONNECT", kDeleting, disconnect, {}, {deleted}, FREE, {}},
      {"8 response time-out", kDeleting, Expire(81), {}, {deleted}, FREE, {}, false},
      {"8 T_SB ignored", kDeleting, FromModule(sb), {}, {}, TRPT_DELETING, {81}},
      {"8 t_data_last: protocol error", kDeleting, FromModule(dataLast), {}, {}, TRPT_DELETING, {81}},
      {"8 SPDU: protocol error", kDeleting, Spdu({0x92, 0x01}), {}, {}, TRPT_DELETING, {81}},

      // Back in state 4 the oldest waiting input is handled at once.
      {"queued SPDUs: the oldest goes", kPollingQueued, FromModule(sb), {{0xA0, 0x03, 0x01, 0x92, 0x01}}, {},
       TRPT_POLLING, {81}},
      {"queued SS_DELETE_TC first", kPollingDeleteFirst, FromModule(sb), {del}, {}, TRPT_DELETING, {81}},
      {"queue waits while receiving", kPollingQueued, FromModule(sbDa), {rcv}, {}, TRPT_RECEIVING, {81}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows are independent of each other: the reset drops the connections and timers of the row
    // before, and that row's checks have already emptied the mailboxes.
    Reset();
    Prelude(row.start);  // drains what the prelude sent
    Apply(row.input);
    EXPECT_EQ(row.sent, Sent());
    EXPECT_EQ(row.up, Drain(SESSION));
    EXPECT_EQ(row.next, TRPT_State(1));
    EXPECT_EQ(row.timers, RunningTimers());
    EXPECT_EQ(row.connected, TRPT_SlotConnected(1));
  }
}

}  // namespace
}  // namespace transport_test
