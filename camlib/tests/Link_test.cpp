/*
 * Exercises the link layer synchronously by playing both of its neighbours. The helpers build the
 * messages that the physical and transport tasks would send and pass them to LINK_Dispatch on the
 * test's thread; Drain then reads what the layer posted to the two mailboxes. Slot 1 is used
 * throughout, and it must be connected before data flows. Outgoing pieces go one at a time, so a
 * test has to answer with LN_ACK before the next one appears.
 */
#include "camlib/Link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "platform/rtl/Clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns at once; a non-null entry is what gives the task its mailbox in CI_StartTasksWith.
void NoTask() {}

// A mailbox record decoded into plain values. tcid stays 0 for kinds other than TPDU, and data
// stays empty for kinds without a buffer.
struct TOut {
  uint8_t kind;
  uint16_t slot;
  uint8_t tcid;
  Bytes data;
};

class LinkLayer : public ::testing::Test {
protected:
  void SetUp() override {
    // Mailboxes of the physical and transport tasks only; the test reads them.
    CI_StartTasksWith(1, {nullptr, nullptr, NoTask, nullptr, NoTask, nullptr, nullptr});
    LINK_Init();
  }
  // Queued records own heap buffers, so the mailboxes are drained, which frees them, before the
  // tasks and their queues are stopped.
  void TearDown() override {
    LINK_Init();
    Drain(PHYSICAL);
    Drain(TRANSPORT);
    CI_StopTasks();
  }
  // Reads until the wait ends without a message, so an empty result means that nothing was posted.
  static std::vector<TOut> Drain(uint8_t task) {
    std::vector<TOut> out;
    ITC_RECORD rec;
    while (ITC_WaitEvt(task, 1, &rec) && rec.type == MSG_EVT) {
      TOut o{rec.msg.type(), ITC_GetU16(rec.msg, 4), 0, {}};
      uint8_t* buf = nullptr;
      size_t n = 0;
      // The two kinds lay out bytes 6 and 7 differently: an LPDU has its length there, a TPDU its
      // connection id in byte 6 and its length after the pointer.
      if (o.kind == LPDU) {
        buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
        n = ITC_GetU16(rec.msg, 6);
      } else if (o.kind == TPDU) {
        o.tcid = rec.msg.b[6];
        buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_BUF));
        n = ITC_GetU16(rec.msg, ITC_OFF_BUF_LEN);
      }
      if (buf) o.data.assign(buf, buf + n);
      // The buffer belongs to whoever receives the message, so its bytes are copied into the
      // vector before it is freed.
      ITC_Free(buf);
      out.push_back(std::move(o));
    }
    return out;
  }
  static void Connect(uint16_t size, uint8_t status = 1) {
    ITC_MESSAGE m;
    m.set_header(ITC_Trans(PHYSICAL, LINK), LN_CONNECT, 6);
    ITC_PutU16(m, 4, 1);
    m.b[6] = status;
    ITC_PutU16(m, 8, size);
    LINK_Dispatch(m);
  }
  static void Simple(uint8_t kind) {
    ITC_MESSAGE m;
    m.set_header(ITC_Trans(PHYSICAL, LINK), kind, 2);
    ITC_PutU16(m, 4, 1);
    LINK_Dispatch(m);
  }
  // The buffer comes from ITC_Malloc because ownership passes on with the message; the test does
  // not free it after the dispatch.
  static void Tpdu(uint8_t tcid, const Bytes& data) {
    auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(data.size())));
    std::memcpy(buf, data.data(), data.size());
    ITC_MESSAGE m;
    m.set_header(ITC_Trans(TRANSPORT, LINK), TPDU, 12);
    ITC_PutU16(m, 4, 1);
    m.b[6] = tcid;
    ITC_PutPtr(m, ITC_OFF_BUF, buf);
    ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(data.size()));
    LINK_Dispatch(m);
  }
  static void Lpdu(const Bytes& data) {
    auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(data.size())));
    if (!data.empty()) std::memcpy(buf, data.data(), data.size());
    ITC_MESSAGE m;
    m.set_header(ITC_Trans(PHYSICAL, LINK), LPDU, 8);
    ITC_PutU16(m, 4, 1);
    ITC_PutU16(m, 6, uint16_t(data.size()));
    ITC_PutPtr(m, ITC_OFF_BUF, buf);
    LINK_Dispatch(m);
  }
  static Bytes Seq(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
    return b;
  }
  rtl::VirtualClock clock_;
  // Declared after clock_ so that it is destroyed first, while the clock it refers to still
  // exists.
  rtl::ScopedClock scoped_{clock_};
};

// A size of 8 leaves the slot waiting without telling the transport layer, and status 2 leaves it
// free. Size 16 with status 1 is accepted and reported upwards as TP_CONNECT.
TEST_F(LinkLayer, ConnectNeedsStatusOneAndAUsableSize) {
  Connect(8);
  EXPECT_TRUE(Drain(TRANSPORT).empty());
  EXPECT_EQ(LINK_WAITING, LINK_SlotState());
  Simple(LN_DISCONNECT);
  EXPECT_EQ(LINK_FREE, LINK_SlotState());
  Connect(256, 2);
  EXPECT_EQ(LINK_FREE, LINK_SlotState());
  Connect(16);
  auto out = Drain(TRANSPORT);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(TP_CONNECT, out[0].kind);
  EXPECT_EQ(1, out[0].slot);
  Simple(LN_DISCONNECT);
  out = Drain(TRANSPORT);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(TP_DISCONNECT, out[0].kind);
}

// An LPDU spends 2 bytes on its header, so size 16 carries 14 bytes of data: 30 is cut into 14 +
// 14 + 2. A TPDU of exactly 14 goes out as one piece with no empty one after it.
TEST_F(LinkLayer, CuttingTable) {
  struct Case {
    uint16_t size;
    size_t tpdu;
    std::vector<size_t> pieces;
  } cases[] = {{16, 30, {14, 14, 2}}, {16, 14, {14}}, {16, 15, {14, 1}}, {256, 600, {254, 254, 92}}, {256, 1, {1}}};
  for (const Case& c : cases) {
    Connect(c.size);
    Drain(TRANSPORT);
    const Bytes tpdu = Seq(c.tpdu);
    Tpdu(1, tpdu);
    Bytes joined;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      auto out = Drain(PHYSICAL);
      ASSERT_EQ(1u, out.size()) << c.size << "/" << c.tpdu << " piece " << i;  // one per acknowledgement
      const Bytes& l = out[0].data;
      ASSERT_EQ(c.pieces[i] + 2, l.size());
      EXPECT_EQ(1, l[0]);
      // 0x80 marks that more pieces follow; the last piece has 0x00.
      EXPECT_EQ(i + 1 < c.pieces.size() ? 0x80 : 0x00, l[1]);
      joined.insert(joined.end(), l.begin() + 2, l.end());
      EXPECT_EQ(LINK_SENDING, LINK_SlotState());
      Simple(LN_ACK);
    }
    EXPECT_EQ(tpdu, joined);
    EXPECT_EQ(LINK_CONNECTED, LINK_SlotState());
    EXPECT_TRUE(Drain(PHYSICAL).empty());
    // Frees the slot so that the next case can connect with its own size.
    Simple(LN_DISCONNECT);
    Drain(TRANSPORT);
  }
}

// 20 bytes make pieces of 14 and 6, and the connections alternate after each acknowledgement
// instead of finishing one TPDU first. In the second half one TPDU is in flight and ten wait, so
// 11 of the 12 get out.
TEST_F(LinkLayer, TwoConnectionsTakeTurnsAndQueuesHoldTen) {
  Connect(16);
  Tpdu(1, Seq(20, 0x10));  // two LPDUs
  Tpdu(2, Seq(20, 0x20));
  std::vector<uint8_t> order;
  for (int i = 0; i < 4; ++i) {
    auto out = Drain(PHYSICAL);
    ASSERT_EQ(1u, out.size());
    order.push_back(out[0].data[0]);
    Simple(LN_ACK);
  }
  EXPECT_EQ(Bytes({1, 2, 1, 2}), order);
  EXPECT_TRUE(Drain(PHYSICAL).empty());

  Tpdu(1, Seq(5));  // sent at once
  for (int i = 0; i < 11; ++i) Tpdu(1, Seq(5, uint8_t(i)));  // ten queued, the eleventh dropped
  int sent = 0;
  for (auto out = Drain(PHYSICAL); !out.empty(); out = Drain(PHYSICAL)) {
    sent += int(out.size());
    Simple(LN_ACK);
  }
  EXPECT_EQ(11, sent);
}

TEST_F(LinkLayer, JoiningKeepsWholeFragmentsOnly) {
  Connect(16);
  // An outgoing TPDU is what registers the connection; fragments for an unregistered one, such as
  // 4 below, are ignored.
  Tpdu(3, {0xA0});  // makes connection 3 known
  Drain(PHYSICAL);
  Simple(LN_ACK);
  Drain(TRANSPORT);

  Bytes first = {3, 0x80};
  for (uint8_t b : Seq(14, 0x40)) first.push_back(b);
  Lpdu(first);
  // With size 16 an intermediate fragment must be a full 16 bytes. Dropping this one leaves the 14
  // bytes already joined intact, so the result is 14 + 2 = 16 bytes.
  Lpdu({3, 0x80, 0x99});  // short intermediate: dropped
  Lpdu({3});              // shorter than 2 bytes: dropped
  Lpdu({3, 0x00, 0x77, 0x78});
  Lpdu({4, 0x00, 0x55});  // unknown connection
  auto out = Drain(TRANSPORT);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(TPDU, out[0].kind);
  EXPECT_EQ(3, out[0].tcid);
  Bytes want = Seq(14, 0x40);
  want.push_back(0x77);
  want.push_back(0x78);
  EXPECT_EQ(want, out[0].data);
}

// The loop sends 65535 / 254 + 1 = 259 full fragments, 65786 bytes in all, which is more than the
// 16-bit length of a TPDU message can express. The collected bytes are given up and joining starts
// again, so the final fragment still completes one TPDU.
TEST_F(LinkLayer, JoinedTpduNeverPasses65535Bytes) {
  Connect(256);
  Tpdu(1, {0xA0});
  Drain(PHYSICAL);
  Simple(LN_ACK);
  Drain(TRANSPORT);
  Bytes more = {1, 0x80};
  more.resize(256, 0x11);
  for (int i = 0; i < 65535 / 254 + 1; ++i) Lpdu(more);  // 258 x 254 > 65535
  Lpdu({1, 0x00, 0x22});
  auto out = Drain(TRANSPORT);
  ASSERT_EQ(1u, out.size());  // what came after the overflow only
  EXPECT_LE(out[0].data.size(), 65535u);
  EXPECT_EQ(0x22, out[0].data.back());
}

}  // namespace
