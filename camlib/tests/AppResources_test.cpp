// Application information, CA support and date-time, fed RESOURCE_EVENT
// records as the proxy gives them; what they queue back is read from the
// proxy's mailbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camlib/AppInfo.h"
#include "camlib/CaPmt.h"
#include "camlib/CaSupport.h"
#include "camlib/DateTime.h"
#include "camlib/HostResources.h"
#include "camlib/Log.h"
#include "camlib/tests/ResourceHarness.h"
#include "testing/PmtSections.h"
#include "platform/rtl/Clock.h"

namespace {

using namespace camlib_test;
using Records = std::vector<Bytes>;

class AppResources : public ::testing::Test {
protected:
  void SetUp() override {
    // The sink holds this, so TearDown has to take it out before the fixture goes.
    LOG_SetSink([this](const std::string& l) { log_ += l; });
    ai_init();
    // The CA support state outlives a test. A PMT or session kept from the one before would change
    // what is sent and logged.
    cas_reset();
    cas_init();
  }
  void TearDown() override { LOG_SetSink({}); }
  TProxyMailbox box_;
  std::string log_;
};

TEST_F(AppResources, ApplicationTableGrowsAndKeepsTheLastInformation) {
  for (uint16_t ssnb = 1; ssnb <= 9; ++ssnb) Give(ai_on_message, RE_OpenRequest(ssnb, 1));
  // The table had 8 entries, so 8 + 4 = 12.
  EXPECT_EQ(12u, ai_table_size());  // the ninth session grew it by 4
  EXPECT_EQ(RE_OpenResponse(9, 1, SS_STATUS_OK), box_.Take().back());
  Give(ai_on_message, Opened(2));
  Give(ai_on_message, Opened(20));  // no such session
  // Only session 2 is asked for its information; the opening of session 20 queues nothing.
  EXPECT_EQ(Records{Apdu(2, AI_TAG_APPLICATION_INFO_ENQ)}, box_.Take());

  const Bytes longMenu(80, 'm');
  // Six bytes come before the menu string, the last of them its length. The 80 is cut to 64 in the
  // first case, which leaves 6 + 64 = 70 bytes.
  Bytes info = {0x01, 0x02, 0x03, 0x04, 0x05, 80};
  info.insert(info.end(), longMenu.begin(), longMenu.end());
  struct Case {
    const char* name;
    uint16_t ssnb;
    Bytes body;
    Bytes last;  // ai_get_application_info afterwards
  } cases[] = {
      {"kept to 64 bytes", 2, info, [&] { Bytes b(info.begin(), info.begin() + 70); b[5] = 64; return b; }()},
      {"menu length past the body: dropped", 3, {0x01, 0x02, 0x03, 0x04, 0x05, 10, 'a'}, {}},
      {"shorter than its header: dropped", 3, {0x01, 0x02}, {}},
      {"no such session: ignored", 30, {0x07, 0, 0, 0, 0, 0}, {}},
      {"empty menu string", 4, {0x01, 0xCA, 0xFE, 0x00, 0x01, 0}, {0x01, 0xCA, 0xFE, 0x00, 0x01, 0}},
  };
  Bytes last = ai_get_application_info();
  EXPECT_EQ(Bytes(6, 0), last);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Give(ai_on_message, Apdu(c.ssnb, AI_TAG_APPLICATION_INFO, c.body));
    // An empty last in a case means that the message changes nothing, so the value of the case
    // before must still be there.
    if (!c.last.empty()) last = c.last;
    EXPECT_EQ(last, ai_get_application_info());
  }

  // enter_menu counts only the applications that reported themselves.
  EXPECT_EQ(0, ai_enter_menu(1));
  // Sessions 2 and 4 have reported, so index 1 was session 4 and index 2 is past the end. Session
  // 3 is not counted because both its messages were dropped.
  EXPECT_EQ(-1, ai_enter_menu(2));
  Give(ai_on_message, Closed(2));
  // With session 2 closed, session 4 moves down from index 1 to index 0. That is why both records
  // below go to session 4.
  EXPECT_EQ(0, ai_enter_menu(0));
  EXPECT_EQ(-1, ai_enter_menu(1));
  EXPECT_EQ((Records{Apdu(4, AI_TAG_ENTER_MENU), Apdu(4, AI_TAG_ENTER_MENU)}), box_.Take());
}

using namespace pmt_test;

// The PMT section starts at byte 2, after two leading bytes. It names the CA systems 0x0100 and
// 0x0500, so a ca_pmt can be asked for with one of them or with both.
Bytes PmtRequest() {
  Bytes r{0x03, 0x01};
  const Bytes s = Pmt(0x0102, 1, 0x100, Join({Ca(0x0100, 0x200), Ca(0x0500, 0x201)}), {{0x02, 0x100, {}}});
  r.insert(r.end(), s.begin(), s.end());
  return r;
}

// The ca_pmt a CAM of the given systems gets for PmtRequest().
Bytes CaPmtApdu(std::vector<uint16_t> systems) {
  const Bytes request = PmtRequest();
  std::array<uint8_t, CAS_CA_PMT_BUFFER> buffer{};
  uint8_t offset = 0;
  size_t length = 0;
  // The expected bytes come from the library's own builder. The tests using them therefore check
  // when a ca_pmt is sent and to which session, not how it is encoded.
  EXPECT_TRUE(cas_build_ca_pmt(request.data(), request.size(), systems, buffer, &offset, &length));
  // The APDU begins at offset within the buffer, not at its start.
  return Bytes(buffer.begin() + offset, buffer.begin() + offset + long(length));
}

TEST_F(AppResources, CaPmtOnEveryNewPmtAndAgainOnCaInfo) {
  const Bytes pmt = PmtRequest();
  Give(cas_on_message, RE_OpenRequest(7, 1));
  Give(cas_on_message, Opened(7));
  EXPECT_EQ((Records{RE_OpenResponse(7, 1, SS_STATUS_OK), Apdu(7, CAS_TAG_CA_INFO_ENQ)}), box_.Take());

  // Before the CAM is ready the PMT is only kept ...
  EXPECT_EQ(0, SetProgramMapSessionToApplication(pmt.data(), pmt.size()));
  // The 0 returned above means that nothing was sent; the log gives the reason.
  EXPECT_NE(std::string::npos, log_.find(" cam not ready !"));
  EXPECT_FALSE(cas_is_ready());
  // ... and sent once the ca_info arrives; an odd one changes nothing.
  Give(cas_on_message, Apdu(7, CAS_TAG_CA_INFO, {0x01, 0x00, 0x05}));
  EXPECT_FALSE(cas_is_ready());
  Give(cas_on_message, Apdu(7, CAS_TAG_CA_INFO, {0x01, 0x00}));
  EXPECT_TRUE(cas_is_ready());
  EXPECT_EQ(std::vector<uint16_t>{0x0100}, cas_get_ca_system_ids());
  // The kept PMT goes out without another call from outside, built for the one system that the CAM
  // named.
  EXPECT_EQ((Records{RE_Build(RE_APDU, 7, CaPmtApdu({0x0100}))}), box_.Take());

  // A second ca_info on the same session replaces its entry: still one ca_pmt per PMT.
  Give(cas_on_message, Apdu(7, CAS_TAG_CA_INFO, {0x01, 0x00, 0x05, 0x00}));
  EXPECT_EQ((Records{RE_Build(RE_APDU, 7, CaPmtApdu({0x0100, 0x0500}))}), box_.Take());
  Give(cas_on_message, RE_OpenRequest(8, 2));
  Give(cas_on_message, Apdu(8, CAS_TAG_CA_INFO, {0x01, 0x00, 0x05, 0x00}));
  // Drops the open response and whatever the ca_info of session 8 set off, so that only the next
  // PMT is measured.
  box_.Take();
  // Returns 1 now that the PMT has gone out, one ca_pmt for each of the two sessions.
  EXPECT_EQ(1, SetProgramMapSessionToApplication(pmt.data(), pmt.size()));
  EXPECT_EQ((Records{RE_Build(RE_APDU, 7, CaPmtApdu({0x0100, 0x0500})), RE_Build(RE_APDU, 8, CaPmtApdu({0x0100, 0x0500}))}),
            box_.Take());

  // Closed sessions get nothing; the CAM stays ready and the PMT stays current.
  Give(cas_on_message, Closed(7));
  Give(cas_on_message, Closed(8));
  EXPECT_EQ(0, cas_send_bakup_capmt());
  EXPECT_TRUE(box_.Take().empty());
  Bytes broken = pmt;
  // Byte 2 is the table id of the section, which is 0x02 for a PMT, so the build fails.
  broken[2] = 0x03;
  EXPECT_EQ(0, SetProgramMapSessionToApplication(broken.data(), broken.size()));
  EXPECT_NE(std::string::npos, log_.find(" build pmt  error"));
  // The PMT is kept before it is known whether a ca_pmt can be built, so even a broken one becomes
  // current.
  EXPECT_EQ(broken, cas_current_pmt());
}

TEST_F(AppResources, APmtTheProxyCannotTakeIsReportedUnsent) {
  const Bytes pmt = PmtRequest();
  Give(cas_on_message, RE_OpenRequest(7, 1));
  Give(cas_on_message, Apdu(7, CAS_TAG_CA_INFO, {0x01, 0x00}));
  box_.Take();
  // Comes after the ca_info, so the CAM is ready and it is the sending that fails.
  ITC_StopAll();  // the proxy's mailbox is gone
  EXPECT_EQ(0, SetProgramMapSessionToApplication(pmt.data(), pmt.size()));
  EXPECT_NE(std::string::npos, log_.find(" cas_send_ca_pmt_list_to_all:  error !"));
  EXPECT_EQ(pmt, cas_current_pmt());
}

TEST_F(AppResources, CaSystemListsAndAFullTable) {
  Bytes ids;
  // Forty ids, 0x1700 to 0x1727, two bytes each.
  for (int i = 0; i < 40; ++i) ids.insert(ids.end(), {0x17, uint8_t(i)});
  // No open request came first: a ca_info on an unknown session takes an entry by itself. The loop
  // below fills the rest of the table in the same way.
  Give(cas_on_message, Apdu(1, CAS_TAG_CA_INFO, ids));
  const std::vector<uint16_t> handed = cas_get_ca_system_ids();
  // Only the first 25 ids are kept, so the last is 0x1700 + 24 = 0x1718.
  ASSERT_EQ(25u, handed.size());
  EXPECT_EQ(0x1718, handed.back());
  // The ca_info sets off a resend, which fails because no PMT has been given since the reset.
  EXPECT_NE(std::string::npos, log_.find(" resent capmt ----->>>>\n"));
  EXPECT_NE(std::string::npos, log_.find(" bakup pmt length equ 0 !"));
  EXPECT_NE(std::string::npos, log_.find(" resent capmt error!\n"));
  EXPECT_EQ(-1, cas_send_ca_pmt_list_to_all(nullptr, 0));

  for (uint16_t ssnb = 2; ssnb <= CAS_SESSIONS; ++ssnb) Give(cas_on_message, Apdu(ssnb, CAS_TAG_CA_INFO, {0x05, 0x00}));
  box_.Take();
  Give(cas_on_message, RE_OpenRequest(100, 1));
  Give(cas_on_message, Apdu(100, CAS_TAG_CA_INFO, {0x0B, 0x00}));  // no entry: dropped
  EXPECT_EQ(Records{RE_OpenResponse(100, 1, SS_STATUS_UNAVAILABLE)}, box_.Take());
  // The list is that of the last ca_info accepted. 0x0B00 is missing because session 100 found no
  // entry.
  EXPECT_EQ(std::vector<uint16_t>{0x0500}, cas_get_ca_system_ids());
  // Closing any session frees its entry for the next open request.
  Give(cas_on_message, Closed(5));
  Give(cas_on_message, RE_OpenRequest(101, 1));
  EXPECT_EQ(Records{RE_OpenResponse(101, 1, SS_STATUS_OK)}, box_.Take());
}

// Dates checked against the proleptic Gregorian day count (MJD 0 = 1858-11-17).
TEST(DateTimeApdu, MjdAndBcdOfUtc) {
  // The first two bytes after the length are the MJD: 0xC993 is 51603 for 2000-02-29 and 0xEB96 is
  // 60310 for 2024-01-01. The time follows in BCD, so 45 minutes are 0x45.
  struct Case {
    int y, mo, d, h, mi, s;
    Bytes apdu;
  } cases[] = {
      {2011, 3, 1, 8, 4, 37, {0x9F, 0x84, 0x41, 0x07, 0xD9, 0x45, 0x08, 0x04, 0x37, 0x00, 0x00}},
      {1993, 10, 13, 12, 45, 0, {0x9F, 0x84, 0x41, 0x07, 0xC0, 0x79, 0x12, 0x45, 0x00, 0x00, 0x00}},  // EN 300 468 example
      {2000, 2, 29, 23, 59, 59, {0x9F, 0x84, 0x41, 0x07, 0xC9, 0x93, 0x23, 0x59, 0x59, 0x00, 0x00}},
      {2024, 1, 1, 0, 0, 0, {0x9F, 0x84, 0x41, 0x07, 0xEB, 0x96, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y * 10000 + c.mo * 100 + c.d);
    auto a = dt_date_time_apdu(rtl::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(c.apdu, Bytes(a.begin(), a.end()));
  }
}

// The clock stands still and the tests call dt_tick themselves, so each answer carries the same
// time, kNow, and the intervals are counted from the ticks alone.
class DateTimeResource : public ::testing::Test {
protected:
  void SetUp() override {
    clock_.SetNowUtc(rtl::EncodeDateTime(2011, 3, 1, 8, 4, 37));
    ASSERT_EQ(0, dt_init());
  }
  void TearDown() override { dt_exit(); }
  // Moves time on by ms in the date-time thread's steps.
  void Pass(uint32_t ms) {
    // A time that is no multiple of DT_TICK_MS is rounded up to the next whole step.
    for (uint32_t t = 0; t < ms; t += DT_TICK_MS) dt_tick(DT_TICK_MS);
  }
  rtl::VirtualClock clock_{46000.0, false};  // nothing moves unless a test says so
  // Declared after clock_, so it is destroyed first and lets go of the clock while that still
  // exists.
  rtl::ScopedClock scoped_{clock_};
  TProxyMailbox box_;
  const Bytes kNow = {0x9F, 0x84, 0x41, 0x07, 0xD9, 0x45, 0x08, 0x04, 0x37, 0x00, 0x00};
};

TEST_F(DateTimeResource, AnsweredAtOnceAndThenEveryInterval) {
  Give(dt_on_message, RE_OpenRequest(1, 1));
  Give(dt_on_message, RE_OpenRequest(2, 1));
  Give(dt_on_message, RE_OpenRequest(3, 1));
  box_.Take();
  Give(dt_on_message, Apdu(1, DT_TAG_DATE_TIME_ENQ, {0}));
  Give(dt_on_message, Apdu(2, DT_TAG_DATE_TIME_ENQ, {10}));
  Give(dt_on_message, Apdu(3, DT_TAG_DATE_TIME_ENQ, {}));  // no interval byte: once
  Give(dt_on_message, Apdu(9, DT_TAG_DATE_TIME_ENQ, {5}));  // no such session
  // The first three are answered whatever interval they ask for; session 9 was never opened and
  // gets nothing.
  EXPECT_EQ((Records{RE_Build(RE_APDU, 1, kNow), RE_Build(RE_APDU, 2, kNow), RE_Build(RE_APDU, 3, kNow)}), box_.Take());
  EXPECT_EQ(0, dt_get_interval());  // the last enq asked for none

  // Stops 100 ms short of the 10 seconds asked for by session 2, and the next step completes them.
  Pass(9900);
  EXPECT_TRUE(box_.Take().empty());
  Pass(100);
  EXPECT_EQ(Records{RE_Build(RE_APDU, 2, kNow)}, box_.Take());
  Pass(20000);
  // Two more intervals of 10 seconds, and still nothing for sessions 1 and 3.
  EXPECT_EQ(2u, box_.Take().size());

  Give(dt_on_message, Apdu(2, DT_TAG_DATE_TIME_ENQ, {255}));  // asked again: the count starts anew
  EXPECT_EQ(255, dt_get_interval());
  box_.Take();
  // Again 100 ms short, now of 255 seconds. The session is closed before the answer is due, and
  // the second that follows passes the due time without one.
  Pass(254900);
  EXPECT_TRUE(box_.Take().empty());
  Give(dt_on_message, Closed(2));
  Pass(1000);
  EXPECT_TRUE(box_.Take().empty());
}

TEST_F(DateTimeResource, SixtyFourSessions) {
  for (uint16_t ssnb = 1; ssnb <= DT_SESSIONS + 1; ++ssnb) Give(dt_on_message, RE_OpenRequest(ssnb, 1));
  Records r = box_.Take();
  // The session that finds no room is answered too, so there is one response more than there are
  // entries.
  ASSERT_EQ(DT_SESSIONS + 1, r.size());
  EXPECT_EQ(RE_OpenResponse(64, 1, SS_STATUS_OK), r[63]);
  EXPECT_EQ(RE_OpenResponse(65, 1, SS_STATUS_UNAVAILABLE), r[64]);
}

}  // namespace
