/*
 * Drives the application proxy from the test's own thread, with task bodies that do nothing.
 * Session messages built by the fixture go straight into proxy_dispatch, which calls the resource
 * routines; their replies queue in the RM mailbox until Pump feeds them back to the proxy. What
 * the proxy then sends lands in the SESSION mailbox, where ToSession collects it as bytes. The
 * recorders share g_got and g_openStatus, which SetUp resets through RecordingSetup. Since replies
 * are queued, a test has to call ToSession before it can judge the outcome of a request.
 */
#include "camlib/Proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/ResourceEvent.h"
#include "camlib/ResourceManager.h"
#include "camlib/tests/ProxyProbe.h"
#include "platform/rtl/Clock.h"

namespace {

using camtest::Bytes;

// Returns at once, so the test is the only reader of the mailboxes and nothing runs concurrently
// with it.
void NoTask() {}

using camtest::g_got;
using camtest::g_openStatus;
using camtest::TGot;

std::vector<std::string> g_steps;
int StartA() { g_steps.push_back("+a"); return 0; }
// The nonzero return makes proxy_init treat this step as failed, where StartA's 0 counts as
// success.
int StartB() { g_steps.push_back("+b"); return 1; }
void EndA() { g_steps.push_back("-a"); }
void EndB() { g_steps.push_back("-b"); }

// A message to the session task: its kind and body; for APP_APDU the ssnb and
// the buffer's bytes.
using TOut = Bytes;

class ApplicationProxy : public ::testing::Test {
protected:
  void SetUp() override {
    CI_StartTasksWith(1, {nullptr, nullptr, nullptr, nullptr, nullptr, NoTask, NoTask});
    ASSERT_TRUE(proxy_init(camtest::RecordingSetup()));
  }
  void TearDown() override {
    Pump();
    // Reading the messages also frees the APDU buffers they carry, so this has to happen before
    // the tasks and their mailboxes go.
    ToSession();
    CI_StopTasks();
  }
  // Handles the records the resources queued to the proxy.
  static void Pump() {
    // A dispatched record can make a resource queue another one; the loop picks that up too and
    // ends when a wait brings nothing.
    ITC_RECORD rec;
    while (ITC_WaitEvt(RM, 1, &rec) && rec.type == MSG_EVT) proxy_dispatch(rec);
  }
  static std::vector<TOut> ToSession() {
    // A resource's answer reaches the session task only after the proxy has handled it, so the RM
    // mailbox is emptied first.
    Pump();
    return camtest::DrainMessages(SESSION);
  }
  // The dispatch runs inside this call, so relation states and g_got can be checked right after
  // it, without pumping.
  static void Send(uint8_t kind, const std::function<void(ITC_MESSAGE&)>& fill) {
    ITC_RECORD rec;
    rec.type = MSG_EVT;
    rec.msg.set_header(0, kind, 0);
    fill(rec.msg);
    proxy_dispatch(rec);
  }
  // The tcid is in byte 4, the ssnb in bytes 6 and 7, and the resource id follows high byte first:
  // 0x00030041 is stored as 00 03 00 41.
  static void OpenReq(uint8_t tcid, uint16_t ssnb, uint32_t rid) {
    Send(RM_OPEN_SS_REQ, [&](ITC_MESSAGE& m) {
      m.b[4] = tcid;
      ITC_PutU16(m, 6, ssnb);
      for (int i = 0; i < 4; ++i) m.b[8 + i] = uint8_t(rid >> (24 - 8 * i));
    });
  }
  // Here the ssnb comes first and the tcid after it, the other way round from an open request.
  static void Opened(uint16_t ssnb, uint8_t tcid) {
    Send(RM_SS_OPENED, [&](ITC_MESSAGE& m) {
      ITC_PutU16(m, 4, ssnb);
      m.b[6] = tcid;
    });
  }
  static void Closed(uint16_t ssnb) {
    Send(RM_SS_CLOSED, [&](ITC_MESSAGE& m) { ITC_PutU16(m, 4, ssnb); });
  }
  static void TcDeleted(uint8_t tcid) {
    Send(RM_TC_DELETED, [&](ITC_MESSAGE& m) { m.b[4] = tcid; });
  }
  static void Apdu(uint16_t ssnb, const Bytes& apdu) {
    Send(APP_APDU, [&](ITC_MESSAGE& m) {
      // The buffer is not freed here; it travels with the message into proxy_dispatch.
      auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(apdu.size())));
      std::memcpy(buf, apdu.data(), apdu.size());
      ITC_PutU16(m, 4, ssnb);
      ITC_PutPtr(m, ITC_OFF_BUF, buf);
      ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(apdu.size()));
    });
  }
  // Mixed byte order: the ssnb goes low byte first, the resource id high byte first. Session 7
  // with id 0x00030041 ends up as 07 00, status, provider, 00 03 00 41.
  static TOut Response(uint16_t ssnb, uint8_t status, uint8_t provider, uint32_t rid) {
    return {APP_OPEN_SESSION_RESPONSE, uint8_t(ssnb), uint8_t(ssnb >> 8), status, provider,
            uint8_t(rid >> 24), uint8_t(rid >> 16), uint8_t(rid >> 8), uint8_t(rid)};
  }
  static TOut ApduOut(uint16_t ssnb, const Bytes& apdu) {
    TOut o = {APP_APDU, uint8_t(ssnb), uint8_t(ssnb >> 8)};
    o.insert(o.end(), apdu.begin(), apdu.end());
    return o;
  }
  // A resource manager session ssnb for the module on tcid, opened and past
  // the host's profile_enq.
  static void RmSession(uint16_t ssnb, uint8_t tcid) {
    // Both exchanges are read off here, so a test's next ToSession shows only what the test itself
    // caused. A failing ASSERT leaves just this helper, and the calling test goes on.
    OpenReq(tcid, ssnb, RID_RESOURCE_MANAGER);
    ASSERT_EQ(std::vector<TOut>({Response(ssnb, 0, 0, RID_RESOURCE_MANAGER)}), ToSession());
    Opened(ssnb, tcid);
    ASSERT_EQ(std::vector<TOut>({ApduOut(ssnb, {0x9F, 0x80, 0x10, 0x00})}), ToSession());
  }
  static Bytes Profile(const std::vector<uint32_t>& ids) {
    Bytes body;
    for (uint32_t id : ids) body.insert(body.end(), {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)});
    return apdu_build(APDU_PROFILE_REPLY, body);
  }
  // It advances by itself, which lets the timed waits on an empty mailbox run out.
  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
};

const Bytes kProfileEnq = {0x9F, 0x80, 0x10, 0x00};
const Bytes kProfileChange = {0x9F, 0x80, 0x12, 0x00};

// The low six bits of a public id are its version and the rest is class and type, so 0x00030041
// and 0x00030042 name one resource in versions 1 and 2. A request up to the table's version is
// accepted and answered with the table's id; a higher one gets 0xF2, and an unknown resource 0xF0.
TEST_F(ApplicationProxy, OpenPolicyByIdClassTypeAndVersion) {
  RmSession(1, 1);
  Apdu(1, Profile({0xC0000101, 0x00500042}));  // a private resource and a public one of a class the host lacks
  ToSession();
  const struct {
    uint32_t asked;
    TOut answer;
  } cases[] = {
      {0x00030041, Response(2, 0, 0, 0x00030041)},     // CA support version 1
      {0x00030042, Response(2, 0xF2, 0, 0x00030042)},  // version 2
      {0x00030040, Response(2, 0, 0, 0x00030041)},     // version 0 gets the host's 1
      {0x00990041, Response(2, 0xF0, 0, 0x00990041)},  // a class the table lacks
      {0xC0000102, Response(2, 0xF0, 0, 0xC0000102)},  // private ids match exactly
      {0xC0000101, Response(2, 0, 1, 0xC0000101)},     // routed to the module on tcid 1
      {0x00500041, Response(2, 0, 1, 0x00500042)},
      {0x00500043, Response(2, 0xF2, 0, 0x00500043)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    g_got.clear();
    // The request comes from tcid 2 while the module resources belong to tcid 1, so the provider
    // byte in the answer cannot be confused with the asker.
    OpenReq(2, 2, c.asked);
    EXPECT_EQ(std::vector<TOut>({c.answer}), ToSession());
    // Status 0 with provider 0 means that a host resource took the session. Refusals and sessions
    // routed to a module leave no relation behind in the proxy.
    const bool host = c.answer[3] == 0 && c.answer[4] == 0;
    EXPECT_EQ(host ? REL_OPENING : REL_FREE, PROXY_Relation(2).state);
    if (host) {
      ASSERT_EQ(1u, g_got.size());
      EXPECT_EQ((TGot{RID_CA_SUPPORT, RE_OpenRequest(2, 2)}), g_got[0]);
      Closed(2);  // still opening: not closed this way
      EXPECT_EQ(REL_OPENING, PROXY_Relation(2).state);
      // Deleting the connection does end a relation that is still opening, which frees session 2
      // for the next case.
      TcDeleted(2);
    }
    EXPECT_EQ(REL_FREE, PROXY_Relation(2).state);
  }
}

TEST_F(ApplicationProxy, RelationCarriesEventsBetweenSessionAndResource) {
  OpenReq(3, 7, RID_MMI);
  EXPECT_EQ(std::vector<TOut>({Response(7, 0, 0, RID_MMI)}), ToSession());
  Opened(7, 3);
  Bytes apdu(5000, 0x11);
  Apdu(7, apdu);
  Apdu(8, apdu);  // no relation
  // Open request, session opened and one APDU; the one for session 8 reached no resource.
  ASSERT_EQ(3u, g_got.size());
  EXPECT_EQ(RE_Build(RE_SESSION_OPENED, 7, Bytes{3}), g_got[1].record);
  const Bytes& cut = g_got[2].record;
  ASSERT_EQ(RE_HEADER_SIZE + PROXY_MAX_APDU, cut.size());
  // The length 0x100A is 4106 and counts the two ssnb bytes, so 4104 of the 5000 APDU bytes got
  // through.
  EXPECT_EQ(Bytes({RE_APDU, 0x0A, 0x10, 0, 0, 7, 0}), Bytes(cut.begin(), cut.begin() + 7));

  // The resource speaks: an APDU, records of a wrong length or for no
  // relation, then a close.
  proxy_send_message(RE_Apdu(7, 0x9F8802, Bytes{0x02, 0x01}));
  Bytes bad = RE_Apdu(7, 0x9F8802);
  // The length field now claims one byte more than the record holds.
  bad[1] += 1;
  proxy_send_message(bad);
  proxy_send_message(RE_Apdu(9, 0x9F8802));
  proxy_send_message(RE_OpenResponse(7, 3, 0));  // not opening any more
  proxy_send_message(RE_CloseRequest(7));
  EXPECT_EQ(std::vector<TOut>({ApduOut(7, {0x9F, 0x88, 0x02, 0x02, 0x02, 0x01}), {APP_CLOSE_SESSION_REQUEST, 7, 0}}),
            ToSession());
  // The resource's close request frees the relation at once, without waiting for the session task
  // to confirm it.
  EXPECT_EQ(0, PROXY_RelationsInUse());
  g_got.clear();
  Closed(7);  // the relation went with the request
  EXPECT_TRUE(g_got.empty());
}

TEST_F(ApplicationProxy, ClosedSessionsAndLostConnectionsEndRelations) {
  g_openStatus = 0;
  OpenReq(1, 1, RID_APPLICATION_INFO);
  OpenReq(1, 2, RID_DATE_TIME);
  OpenReq(2, 3, RID_CA_SUPPORT);
  // Delivers the recorders' queued answers, so the responses are out before the sessions are
  // reported as opened.
  ToSession();
  Opened(1, 1);
  Opened(3, 2);  // 2 stays opening
  g_got.clear();
  Closed(3);
  // Ends session 1, which is open, and session 2, which is still opening. Each resource is told
  // with the tcid of its own connection.
  TcDeleted(1);
  EXPECT_EQ(std::vector<TGot>({{RID_CA_SUPPORT, RE_Build(RE_SESSION_CLOSED, 3, Bytes{2})},
                               {RID_APPLICATION_INFO, RE_Build(RE_SESSION_CLOSED, 1, Bytes{1})},
                               {RID_DATE_TIME, RE_Build(RE_SESSION_CLOSED, 2, Bytes{1})}}),
            g_got);
  EXPECT_EQ(0, PROXY_RelationsInUse());

  g_openStatus = SS_STATUS_UNAVAILABLE;  // the resource's table is full
  OpenReq(1, 4, RID_DATE_TIME);
  EXPECT_EQ(std::vector<TOut>({Response(4, 0xF1, 0, RID_DATE_TIME)}), ToSession());
  // A relation is taken when the request arrives, so a refusal by the resource has to give it
  // back.
  EXPECT_EQ(0, PROXY_RelationsInUse());
}

TEST_F(ApplicationProxy, WithEveryRelationTakenARequestIsRefused) {
  for (uint16_t ssnb = 1; ssnb <= PROXY_MAX_RELATIONS; ++ssnb) OpenReq(1, ssnb, RID_DATE_TIME);
  EXPECT_EQ(size_t(PROXY_MAX_RELATIONS), ToSession().size());
  g_got.clear();
  // The asked version is 0, yet the refusal names RID_DATE_TIME: the table lookup comes before the
  // check for a free relation. The resource itself is never asked.
  OpenReq(1, 200, 0x00240040);
  EXPECT_EQ(std::vector<TOut>({Response(200, 0xF1, 0, RID_DATE_TIME)}), ToSession());
  EXPECT_TRUE(g_got.empty());
}

// An id the table already holds is not added again. Private ids are added, and so are public ones
// the host lacks, as the 0x0050 resource at the end shows. A change to the table is announced on
// every resource manager session, an unchanged profile only to its sender.
TEST_F(ApplicationProxy, ProfileExchangeRegistersPrivateResourcesOnly) {
  RmSession(1, 1);
  RmSession(2, 2);
  Apdu(1, Profile({RID_RESOURCE_MANAGER, 0xC0001001}));
  EXPECT_EQ(std::vector<TOut>({ApduOut(1, kProfileChange), ApduOut(2, kProfileChange)}), ToSession());
  EXPECT_EQ(std::vector<uint32_t>({RID_RESOURCE_MANAGER, RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME,
                                   RID_MMI, 0xC0001001}),
            RM_ResourceIds());
  // The same profile again adds nothing and tells only its sender.
  Apdu(1, Profile({RID_RESOURCE_MANAGER, 0xC0001001}));
  EXPECT_EQ(std::vector<TOut>({ApduOut(1, kProfileChange)}), ToSession());
  EXPECT_EQ(6u, RM_ResourceIds().size());
  // A length that is not a multiple of 4 changes nothing.
  Apdu(1, apdu_build(APDU_PROFILE_REPLY, Bytes{0xC0, 0, 0x20, 0x01, 0, 0}));
  EXPECT_TRUE(ToSession().empty());
  // The module asks for the host's profile, and its own profile changed.
  Bytes two = kProfileEnq;
  two.insert(two.end(), kProfileChange.begin(), kProfileChange.end());
  Apdu(2, two);
  // Both APDUs of the one record are answered in order. The length 24 is six ids of four bytes, in
  // table order.
  EXPECT_EQ(std::vector<TOut>({ApduOut(2, {0x9F, 0x80, 0x11, 24, 0, 1, 0, 0x41, 0, 2, 0, 0x41, 0, 3, 0, 0x41, 0, 0x24,
                                           0, 0x41, 0, 0x40, 0, 0x41, 0xC0, 0, 0x10, 0x01}),
                               ApduOut(2, kProfileEnq)}),
            ToSession());
  // The providing module goes: its resources with it, the others are told.
  TcDeleted(1);
  EXPECT_EQ(std::vector<TOut>({ApduOut(2, kProfileChange)}), ToSession());
  Apdu(2, kProfileEnq);
  auto reply = ToSession();
  ASSERT_EQ(1u, reply.size());
  // Three bytes of kind and ssnb, four of tag and length, and five remaining ids of four bytes.
  EXPECT_EQ(3 + 4 + 20u, reply[0].size());
  // A module's newer version of a public resource replaces the older entry.
  Apdu(2, Profile({0x00500041}));
  Apdu(2, Profile({0x00500042}));
  ToSession();
  // Either version finds the same entry, so the count is the host's five plus one.
  EXPECT_EQ(RM_FindResource(0x00500042), RM_FindResource(0x00500041));
  EXPECT_EQ(6u, RM_ResourceIds().size());
}

TEST_F(ApplicationProxy, TableFilledToThirtyTwoEntries) {
  RmSession(1, 1);
  std::vector<uint32_t> ids;
  // The host's five resources and these 27 fill the table to exactly 32.
  for (uint32_t i = 0; i < 27; ++i) ids.push_back(0xC0000001 + i);
  Apdu(1, Profile(ids));
  ToSession();
  EXPECT_EQ(size_t(RM_MAX_RESOURCES), RM_ResourceIds().size());
  Apdu(1, kProfileEnq);
  auto reply = ToSession();
  ASSERT_EQ(1u, reply.size());
  // 32 ids take 128 bytes, one too many for the single-byte length, so 0x84 and four length bytes
  // follow the tag.
  const Bytes head = {APP_APDU, 1, 0, 0x9F, 0x80, 0x11, 0x84, 0x00, 0x00, 0x00, 0x80};
  ASSERT_EQ(head.size() + 128, reply[0].size());
  EXPECT_EQ(head, Bytes(reply[0].begin(), reply[0].begin() + head.size()));
  // The last id is 0xC0000001 + 26, which shows that nothing was cut off at the end.
  EXPECT_EQ(Bytes({0xC0, 0, 0, 0x1B}), Bytes(reply[0].end() - 4, reply[0].end()));
  // A private id with the table full: handling stops, nobody is told.
  Apdu(1, Profile({0xC0000100}));
  EXPECT_TRUE(ToSession().empty());
}

TEST_F(ApplicationProxy, ApduWalkEndsAtOneRunningPastTheRecord) {
  RmSession(1, 1);
  Bytes apdus = kProfileEnq;
  // The claimed length is the largest 32-bit value, so adding an offset to it in 32 bits would
  // wrap round to a small number.
  apdus.insert(apdus.end(), {0x9F, 0x80, 0x10, 0x84, 0xFF, 0xFF, 0xFF, 0xFF});
  Apdu(1, apdus);
  EXPECT_EQ(1u, ToSession().size());  // the first profile_enq only
}

TEST_F(ApplicationProxy, ResourceManagerSessionsRunOut) {
  for (uint16_t ssnb = 1; ssnb <= RM_MAX_SESSIONS + 1; ++ssnb) {
    auto r = RE_OpenRequest(ssnb, 1);
    // The request beyond the limit returns 0 as well; the refusal is in the queued answer, not in
    // the return value.
    EXPECT_EQ(0, rm_on_message(r.data(), r.size()));
  }
  EXPECT_EQ(-1, rm_on_message(nullptr, 0));
  // The answers as queued, before the proxy handles them.
  std::vector<Bytes> queued;
  ITC_RECORD rec;
  // Reads the mailbox directly instead of through Pump, so the proxy never sees these records and
  // the test has to free their buffers.
  while (ITC_WaitEvt(RM, 1, &rec) && rec.type == MSG_EVT) {
    auto* buf = static_cast<uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_RESOURCE_BUF));
    queued.emplace_back(buf, buf + rec.msg.len());
    ITC_Free(buf);
  }
  ASSERT_EQ(size_t(RM_MAX_SESSIONS + 1), queued.size());
  // Session numbers start at 1, so the answer for session n sits at index n - 1.
  EXPECT_EQ(RE_OpenResponse(RM_MAX_SESSIONS, 1, SS_STATUS_OK), queued[RM_MAX_SESSIONS - 1]);
  EXPECT_EQ(RE_OpenResponse(RM_MAX_SESSIONS + 1, 1, SS_STATUS_UNAVAILABLE), queued.back());
}

TEST(ProxySetup, StartsInOrderAndEndsInReverseAlsoAfterAFailure) {
  g_steps.clear();
  TProxySetup ok{{}, {{StartA, EndA}}};
  EXPECT_TRUE(proxy_init(ok));
  proxy_close();
  // A second close must not run the end steps again; the log below holds a single -a for this
  // setup.
  proxy_close();
  TProxySetup bad{{}, {{StartA, EndA}, {StartB, EndB}}};
  EXPECT_FALSE(proxy_init(bad));
  // The failing step's own end routine runs too, so an end routine has to cope with a start that
  // did not succeed. proxy_init unwinds by itself, without a proxy_close.
  EXPECT_EQ(std::vector<std::string>({"+a", "-a", "+a", "+b", "-b", "-a"}), g_steps);
  EXPECT_EQ(-1, proxy_send_message(nullptr, 0));
  EXPECT_EQ(-3, proxy_send_message(RE_CloseRequest(1)));  // no proxy mailbox
  // 70000 is more than a 16-bit length can hold. There is no mailbox here either, so -2 shows that
  // the size is checked first.
  EXPECT_EQ(-2, proxy_send_message(Bytes(70000)));
}

}  // namespace
