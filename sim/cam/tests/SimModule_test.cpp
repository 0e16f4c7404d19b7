// The module's sessions and applications, driven TPDU by TPDU by a bare host.
#include "sim/cam/SimModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/bda/CiAccess.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimCam.h"
#include "sim/cam/tests/MiniHost.h"

namespace sim {
namespace {

using test::Bytes;
using test::OpenRequest;
using test::SessionApdu;
using Spdus = std::vector<Bytes>;

const Bytes kProfileEnq = {0x9F, 0x80, 0x10, 0x00};
const Bytes kProfileChange = {0x9F, 0x80, 0x12, 0x00};
// Compared as a whole with HostResources(), so the order counts. The private resource is left out;
// the test that needs it appends it.
const std::vector<uint32_t> kHostIds = {RID_RESOURCE_MANAGER, RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME,
                                        RID_MMI};

// Packs each id as four bytes, high byte first: 0x00010041 becomes 00 01 00 41. An empty list
// gives a reply with an empty body.
Bytes ProfileReply(const std::vector<uint32_t>& ids) {
  Bytes body;
  for (uint32_t id : ids)
    for (int i = 3; i >= 0; --i) body.push_back(uint8_t(id >> (8 * i)));
  return MakeApdu(APDU_PROFILE_REPLY, body);
}

class SimModule : public ::testing::Test {
protected:
  // Connection 1 with its resource manager session (ssnb 1) and the host's
  // profile; returns what the module sends once it knows the profile.
  Spdus Boot(const std::vector<uint32_t>& hostIds = kHostIds) {
    // The checks here are EXPECT rather than ASSERT because a fatal assertion needs a void
    // function, and this one returns a value. After a failure the sequence therefore runs on.
    EXPECT_EQ(Spdus{OpenRequest(RID_RESOURCE_MANAGER)}, host_.Create(1));
    EXPECT_EQ(Spdus{}, host_.OpenResponse(1, 0, RID_RESOURCE_MANAGER, 1));
    // Without a private resource the module provides nothing, so its own profile is empty.
    EXPECT_EQ(Spdus{SessionApdu(1, ProfileReply({}))}, host_.Apdu(1, 1, kProfileEnq));
    // A profile change makes the module ask for the host's profile; the reply to that enquiry is
    // what lets it open its applications.
    EXPECT_EQ(Spdus{SessionApdu(1, kProfileEnq)}, host_.Apdu(1, 1, kProfileChange));
    return host_.Apdu(1, 1, ProfileReply(hostIds));
  }
  // Boot, then the application sessions open as ssnb 2 (AI), 3 (CA), 4 (DT).
  void BootWithApplications() {
    Boot();
    // The host picks the session numbers, so these must match the ssnb values the tests use later.
    // Number 1 is already taken by the resource manager.
    host_.OpenResponse(1, 0, RID_APPLICATION_INFO, 2);
    host_.OpenResponse(1, 0, RID_CA_SUPPORT, 3);
    host_.OpenResponse(1, 0, RID_DATE_TIME, 4);
  }

  rtl::VirtualClock clock_;
  // Members are built top down and destroyed bottom up: scoped_ needs clock_ and host_ needs
  // module_, so each follows what it refers to.
  rtl::ScopedClock scoped_{clock_};
  TSimModule module_;
  test::TMiniHost host_{module_};
};

TEST_F(SimModule, OpensItsApplicationsOnceTheHostProfileIsKnownAndAnswersThem) {
  // Set before Boot, so the values are in place when the sessions open. The interval of 10 comes
  // back as the 0x0A in the enquiry sent once the date-time session is up.
  module_.Configure([](TSimModuleConfig& c) {
    c.caSystemIds = {0x0100, 0x0B00};
    c.dateTimeInterval = 10;
  });
  // The host also lists MMI, but no session is requested for it here; that waits until a menu is
  // wanted.
  EXPECT_EQ((Spdus{OpenRequest(RID_APPLICATION_INFO), OpenRequest(RID_CA_SUPPORT), OpenRequest(RID_DATE_TIME)}),
            Boot());
  EXPECT_EQ(kHostIds, module_.HostResources());
  EXPECT_EQ(Spdus{}, host_.OpenResponse(1, 0, RID_APPLICATION_INFO, 2));
  EXPECT_EQ(Spdus{}, host_.OpenResponse(1, 0, RID_CA_SUPPORT, 3));
  EXPECT_EQ((Spdus{SessionApdu(4, {0x9F, 0x84, 0x40, 0x01, 0x0A})}), host_.OpenResponse(1, 0, RID_DATE_TIME, 4));
  EXPECT_EQ(4u, module_.Sessions().size());

  // The outer length of 12 is right, so this is a well-formed APDU. Inside, one stream entry (02,
  // E1 00, F0 00) is complete and the final 04 starts another that has no more bytes.
  const Bytes caPmt = {0x9F, 0x80, 0x32, 0x0C, 0x03, 0x00, 0x01, 0xC1, 0xF0, 0x00,
                       0x02, 0xE1, 0x00, 0xF0, 0x00, 0x04};
  // The 7 bytes of program information hold command 03, a query, and a CA descriptor for system
  // 0x0100, one of the two configured above. The reply carries 0x81 for the program and again for
  // stream 0x100.
  const Bytes query = {0x9F, 0x80, 0x32, 0x12, 0x03, 0x00, 0x01, 0xC1, 0xF0, 0x07, 0x03, 0x09, 0x04,
                       0x01, 0x00, 0xE1, 0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00};
  const Bytes dateTime = {0x9F, 0x84, 0x41, 0x07, 0xD9, 0x45, 0x08, 0x04, 0x37, 0x00, 0x00};
  struct {
    const char* what;
    uint16_t ssnb;
    Bytes apdu;
    Spdus answer;
  } steps[] = {
      {"application_info_enq", 2, {0x9F, 0x80, 0x20, 0x00},
       {SessionApdu(2, {0x9F, 0x80, 0x21, 0x0D, 0x01, 0x53, 0x43, 0x01, 0x00, 0x07, 'S', 'i', 'm', ' ', 'C', 'A', 'M'})}},
      {"ca_info_enq", 3, {0x9F, 0x80, 0x30, 0x00}, {SessionApdu(3, {0x9F, 0x80, 0x31, 0x04, 0x01, 0x00, 0x0B, 0x00})}},
      {"ca_pmt cut short", 3, caPmt, {}},
      {"ca_pmt query", 3, query, {SessionApdu(3, {0x9F, 0x80, 0x33, 0x07, 0x00, 0x01, 0xC1, 0x81, 0xE1, 0x00, 0x81})}},
      {"date_time", 4, dateTime, {}},
      {"an unknown tag", 2, {0x9F, 0x80, 0x7F, 0x00}, {}},
  };
  for (const auto& s : steps) {
    // Gives each step its own tick. date_time is the last but one, so its recorded tick lies
    // exactly one advance, 1000, behind the clock after the loop.
    clock_.Advance(1000);
    EXPECT_EQ(s.answer, host_.Apdu(1, s.ssnb, s.apdu)) << s.what;
  }
  // The ca_pmt that got no answer is recorded as well, in order of arrival.
  EXPECT_EQ((Spdus{caPmt, query}), module_.CaPmts());
  ASSERT_EQ(1u, module_.DateTimes().size());
  EXPECT_EQ(dateTime, module_.DateTimes()[0].apdu);
  EXPECT_EQ(clock_.TickCount64(), module_.DateTimes()[0].tick + 1000);
  EXPECT_EQ(9u, module_.ApdusFromHost().size());  // 3 RM, 2 AI (one unknown), 3 CA, 1 DT
  // Neither the short ca_pmt nor the unknown tag counts as an APDU error, since the tag and length
  // coding of both is intact.
  EXPECT_EQ(TModuleErrors{}.apdu, module_.Errors().apdu);
}

TEST_F(SimModule, EnterMenuPlaysTheMmiScriptAndRecordsTheAnswers) {
  const auto menu = TMmiObject::Menu("Main", "", "Exit", {"A", "B"});
  const auto enquiry = TMmiObject::Enquiry("PIN", 4, true);
  module_.Configure([&](TSimModuleConfig& c) { c.mmiScript = {menu, enquiry}; });
  BootWithApplications();
  // The enter_menu APDU arrives on the application information session; the module reacts by
  // asking for an MMI session, and the script waits until that is open.
  EXPECT_EQ(Spdus{OpenRequest(RID_MMI)}, host_.Apdu(1, 2, {0x9F, 0x80, 0x22, 0x00}));
  EXPECT_EQ(1, module_.EnterMenus());
  // 0x1F is 31: one byte for the choice count, 8 for the title, 4 for the empty subtitle, 8 for
  // the bottom line and 5 for each of the two items.
  const Bytes menuApdu = {0x9F, 0x88, 0x09, 0x1F, 0x02,                                  // choice_nb 2
                          0x9F, 0x88, 0x03, 0x04, 'M', 'a', 'i', 'n', 0x9F, 0x88, 0x03, 0x00,  // title, subtitle
                          0x9F, 0x88, 0x03, 0x04, 'E', 'x', 'i', 't',                      // bottom
                          0x9F, 0x88, 0x03, 0x01, 'A', 0x9F, 0x88, 0x03, 0x01, 'B'};
  EXPECT_EQ(menuApdu, menu.Apdu());
  // The first script object follows the display control at once, without waiting for the host's
  // display reply.
  EXPECT_EQ((Spdus{SessionApdu(5, {0x9F, 0x88, 0x01, 0x02, 0x01, 0x01}), SessionApdu(5, menuApdu)}),
            host_.OpenResponse(1, 0, RID_MMI, 5));

  const Bytes displayReply = {0x9F, 0x88, 0x02, 0x02, 0x01, 0x01};
  const Bytes menuAnsw = {0x9F, 0x88, 0x0B, 0x01, 0x02};
  const Bytes answ = {0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'};
  EXPECT_EQ(Spdus{}, host_.Apdu(1, 5, displayReply));
  // An answer moves the script on, whereas the display reply before it drew nothing. In the
  // enquiry body, 01 is the true passed above and 04 the answer length.
  EXPECT_EQ(Spdus{SessionApdu(5, {0x9F, 0x88, 0x07, 0x05, 0x01, 0x04, 'P', 'I', 'N'})}, host_.Apdu(1, 5, menuAnsw));
  // No object is left after the second answer, so the module sends close_mmi and then closes the
  // session itself.
  EXPECT_EQ((Spdus{SessionApdu(5, {0x9F, 0x88, 0x00, 0x01, 0x00}), {0x95, 0x02, 0x00, 0x05}}),
            host_.Apdu(1, 5, answ));
  EXPECT_TRUE(module_.HasSession(RID_MMI));  // until the host confirms the close
  EXPECT_EQ(Spdus{}, host_.Spdu(1, {0x96, 0x03, 0x00, 0x00, 0x05}));
  EXPECT_FALSE(module_.HasSession(RID_MMI));
  // The display reply is recorded along with the two real answers.
  EXPECT_EQ((Spdus{displayReply, menuAnsw, answ}), module_.MmiAnswers());

  // Started again on a closed session: opened anew; a host close_mmi closes it.
  module_.StartMmi();
  // StartMmi only queues the request, so it takes a poll to bring it out.
  EXPECT_EQ(Spdus{OpenRequest(RID_MMI)}, host_.Poll(1));
  // Two SPDUs, as at the first opening: the script plays again from its start.
  EXPECT_EQ(2u, host_.OpenResponse(1, 0, RID_MMI, 6).size());
  // The module closes the session but does not send a close_mmi of its own back.
  EXPECT_EQ((Spdus{{0x95, 0x02, 0x00, 0x06}}), host_.Apdu(1, 6, {0x9F, 0x88, 0x00, 0x01, 0x00}));
}

TEST_F(SimModule, ProvidesAPrivateResourceOnASecondConnection) {
  constexpr uint32_t kPrivate = 0xC0001041;
  module_.Configure([](TSimModuleConfig& c) { c.privateResource = kPrivate; });
  // Still the three ordinary applications: the host does not list the private resource yet.
  EXPECT_EQ(3u, Boot().size());
  // request_t_c is a transport object and not an SPDU, so the poll returns nothing and the tag
  // shows up in controls.
  EXPECT_EQ(Spdus{}, host_.Poll(1));
  EXPECT_EQ(std::vector<uint8_t>({0x86}), host_.controls);  // request_t_c
  EXPECT_EQ(Spdus{}, host_.Send(1, {0x87, 0x02, 0x01, 0x02}));
  EXPECT_EQ(Spdus{OpenRequest(RID_RESOURCE_MANAGER)}, host_.Create(2));
  EXPECT_EQ(2, module_.SecondTcid());
  host_.OpenResponse(2, 0, RID_RESOURCE_MANAGER, 5);
  // On connection 2 the profile names the private resource, while Boot saw an empty one on
  // connection 1. This is how the host learns where the provider is.
  EXPECT_EQ(Spdus{SessionApdu(5, ProfileReply({kPrivate}))}, host_.Apdu(2, 5, kProfileEnq));
  // The host lists it on the main connection: the main application opens it.
  EXPECT_EQ(Spdus{SessionApdu(1, kProfileEnq)}, host_.Apdu(1, 1, kProfileChange));
  auto ids = kHostIds;
  ids.push_back(kPrivate);
  // Only the newly listed resource is requested. The three requests from Boot are still unanswered
  // here and are not repeated.
  EXPECT_EQ(Spdus{OpenRequest(kPrivate)}, host_.Apdu(1, 1, ProfileReply(ids)));
  // The host routes it to the provider: create_session on connection 2.
  EXPECT_EQ((Spdus{{0x94, 0x07, 0x00, 0xC0, 0x00, 0x10, 0x41, 0x00, 0x21}}),
            host_.Spdu(2, {0x93, 0x06, 0xC0, 0x00, 0x10, 0x41, 0x00, 0x21}));
  // Status 0xF0 refuses 0x00020041, which this connection does not provide, although the module
  // uses it as a client on the other one.
  EXPECT_EQ((Spdus{{0x94, 0x07, 0xF0, 0x00, 0x02, 0x00, 0x41, 0x00, 0x22}}),
            host_.Spdu(2, {0x93, 0x06, 0x00, 0x02, 0x00, 0x41, 0x00, 0x22}));  // not provided
  // The same resource now has two sessions in one module: ssnb 6 for the main application and 0x21
  // for the provider.
  host_.OpenResponse(1, 0, kPrivate, 6);
  const Bytes ping = {0x9F, 0xC0, 0x01, 0x01, 0x2A};
  ASSERT_TRUE(module_.SendApdu(kPrivate, ping));
  // Without a tcid, SendApdu chose the session on the main connection, as ssnb 6 shows.
  EXPECT_EQ(Spdus{SessionApdu(6, ping)}, host_.Poll(1));
  EXPECT_EQ(Spdus{SessionApdu(0x21, ping)}, host_.Apdu(2, 0x21, ping));  // echoed by the provider
  host_.Apdu(1, 6, ping);
  // The two ends keep separate records, each with the one ping it received.
  EXPECT_EQ(Spdus{ping}, module_.PrivateApdus(true));
  EXPECT_EQ(Spdus{ping}, module_.PrivateApdus(false));
  // The provider's end closes its session.
  module_.CloseSession(kPrivate, 2);
  EXPECT_EQ((Spdus{{0x95, 0x02, 0x00, 0x21}}), host_.Poll(2));
  host_.Spdu(2, {0x96, 0x03, 0x00, 0x00, 0x21});
  // With the provider's session gone there is nothing to send on and the call returns false. The
  // session on connection 1 is untouched, so the same APDU is accepted there.
  EXPECT_FALSE(module_.SendApdu(kPrivate, ping, 2));
  EXPECT_TRUE(module_.SendApdu(kPrivate, ping, 1));
}

TEST_F(SimModule, SessionEdgesAndFaults) {
  BootWithApplications();
  struct {
    const char* what;
    Bytes spdu;
    Spdus answer;
  } steps[] = {
      {"close of an unknown session", {0x95, 0x02, 0x00, 0x09}, {{0x96, 0x03, 0xF0, 0x00, 0x09}}},
      {"session_number with length 3", {0x90, 0x03, 0x00, 0x02, 0x9F, 0x80, 0x20, 0x00}, {}},
      {"session_number of no session", SessionApdu(9, {0x9F, 0x80, 0x20, 0x00}), {}},
      {"open_session_response of nothing asked", {0x92, 0x07, 0x00, 0x00, 0x02, 0x00, 0x41, 0x00, 0x07}, {}},
      {"an SPDU tag the host never sends", {0x91, 0x04, 0x00, 0x01, 0x00, 0x41}, {}},
      {"create_session cut short", {0x93, 0x05, 0x00, 0x01, 0x00, 0x41, 0x00}, {}},
      {"host closes application information", {0x95, 0x02, 0x00, 0x02}, {{0x96, 0x03, 0x00, 0x00, 0x02}}},
  };
  for (const auto& s : steps) EXPECT_EQ(s.answer, host_.Spdu(1, s.spdu)) << s.what;
  // The five steps without an answer make up this count. Closing an unknown session is answered
  // with status 0xF0 and closing a known one with 0x00.
  EXPECT_EQ(5, module_.Errors().session);
  EXPECT_FALSE(module_.HasSession(RID_APPLICATION_INFO));

  // The host refuses; the module notes it.
  module_.OpenSession(0x00030042);
  EXPECT_EQ(Spdus{OpenRequest(0x00030042)}, host_.Poll(1));
  // The response names 0x00030041 rather than the 0x00030042 asked for, and is still noted as the
  // refusal. Its session number is 0 because no session came about.
  host_.OpenResponse(1, 0xF2, 0x00030041, 0);
  ASSERT_EQ(1u, module_.Refusals().size());
  EXPECT_EQ(0xF2, module_.Refusals()[0].status);

  // Faults on the way out: APDU and SPDU length bytes, a close left unanswered.
  module_.EditFaults([](TModuleFaults f) { f.apduLengthDelta = 2; });
  EXPECT_EQ((Spdus{SessionApdu(3, {0x9F, 0x80, 0x31, 0x04, 0x01, 0x00})}), host_.Apdu(1, 3, {0x9F, 0x80, 0x30, 0x00}));
  module_.EditFaults([](TModuleFaults f) { f.session.lengthDelta = -1; });
  module_.CloseSession(RID_CA_SUPPORT);
  EXPECT_EQ((Spdus{{0x95, 0x01, 0x00, 0x03}}), host_.Poll(1));
  module_.EditFaults([](TModuleFaults f) { f.session.ignoreClose = true; });
  EXPECT_EQ(Spdus{}, host_.Spdu(1, {0x95, 0x02, 0x00, 0x04}));
  EXPECT_TRUE(module_.HasSession(RID_DATE_TIME));
  // A malformed APDU sequence is counted and what came before it kept.
  host_.Apdu(1, 4, {0x9F, 0x84, 0x41, 0x00, 0x9F, 0x84, 0x41, 0x07, 0x00});
  EXPECT_EQ(1, module_.Errors().apdu);
  EXPECT_EQ(1u, module_.DateTimes().size());
}

TEST_F(SimModule, ConnectionsEndFromEitherSideAndSilenceFollowsTheClock) {
  BootWithApplications();
  // The host deletes the main connection: every session on it is gone.
  host_.Send(1, {0x84, 0x01, 0x01});
  EXPECT_TRUE(module_.Sessions().empty());
  // Zero stands for no main connection.
  EXPECT_EQ(0, module_.MainTcid());
  // A new connection is the main one and starts over.
  EXPECT_EQ(Spdus{OpenRequest(RID_RESOURCE_MANAGER)}, host_.Create(3));
  // The role of main connection goes to the first one created when there is none, not to a fixed
  // tcid.
  EXPECT_EQ(3, module_.MainTcid());
  module_.DeleteTc();
  // DeleteTc is carried out in answer to a poll, and the connection stays until the host confirms
  // with 0x85.
  host_.Poll(3);
  EXPECT_EQ(std::vector<uint8_t>({0x84}), host_.controls);
  host_.Send(3, {0x85, 0x01, 0x03});
  EXPECT_TRUE(module_.Connections().empty());

  host_.Create(1);
  module_.SilenceFor(3000);
  // Goes to the module directly, so the raw answer is compared, including the empty one.
  EXPECT_EQ(Bytes{}, module_.FromHostTpdu(1, Bytes{0xA0, 0x01, 0x01}));
  clock_.Advance(2999);
  EXPECT_EQ(Bytes{}, module_.FromHostTpdu(1, Bytes{0xA0, 0x01, 0x01}));
  // Completes the 3000: silent at 2999, answering at exactly 3000. The polls made meanwhile are
  // not answered late; a single status comes back.
  clock_.Advance(1);
  EXPECT_EQ(Bytes({0x80, 0x02, 0x01, 0x00}), module_.FromHostTpdu(1, Bytes{0xA0, 0x01, 0x01}));
}

// The module behind the CI registers: what the host writes is answered at
// once, cut to the negotiated size; a card reset resets the module.
TEST(SimCamWithModule, AnswersLpdusThroughTheRegisters) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TSimCam cam;
  TSimModule module;
  module.Configure([](TSimModuleConfig& c) { c.menuString = std::string(40, 'x'); });
  cam.AttachModule(&module);
  uint8_t buf[bda::CI_ACCESS_BUFFER_SIZE];
  // Fills one request record and runs it. Request and result share buf, so a result must be copied
  // out before the next access, and the clearing keeps old bytes out of the new request.
  auto access = [&](bool set, uint8_t cmd, uint32_t address, const Bytes& data) {
    std::memset(buf, 0, sizeof buf);
    buf[bda::CIA_COMMAND] = cmd;
    buf[bda::CIA_VALUE] = data.empty() ? 0 : data[0];
    bda::CiAccessSetU32(buf, bda::CIA_ADDRESS, address);
    bda::CiAccessSetU32(buf, bda::CIA_LENGTH, uint32_t(data.size()));
    std::copy(data.begin(), data.end(), buf + bda::CIA_DATA);
    return cam.Access(set, buf, sizeof buf);
  };
  // A failed ASSERT inside a lambda leaves only the lambda; the test itself carries on.
  auto write = [&](const Bytes& lpdu) { ASSERT_EQ(com::S_OK, access(true, bda::CIOP_IOWT, 0, lpdu)); };
  auto read = [&] {
    std::vector<Bytes> out;
    for (;;) {
      access(false, bda::CIOP_IORD, 1, {0});
      // Bit 0x80 of register 1 says that an LPDU is waiting. The loop drains them until it clears,
      // so one call returns all that has piled up.
      if (!(buf[bda::CIA_DATA] & 0x80)) return out;
      access(false, bda::CIOP_IORD, 0, Bytes(bda::CI_ACCESS_DATA_SIZE, 0));
      // The request asks for the full data size, and the length field afterwards tells how many
      // bytes the LPDU really has.
      out.emplace_back(buf + bda::CIA_DATA, buf + bda::CIA_DATA + bda::CiAccessU32(buf, bda::CIA_LENGTH));
    }
  };
  // Size negotiation: the host writes 16 under SW.
  access(true, bda::CIOP_IOWT, 1, {0x02});
  // The size is two bytes, high one first: 00 10 is 16. The command bit is set before it and
  // cleared after it, since the same data register also carries ordinary LPDUs.
  write({0x00, 0x10});
  access(true, bda::CIOP_IOWT, 1, {0x00});
  ASSERT_EQ(16, cam.NegotiatedSize().value_or(0));

  write({0x01, 0x00, 0x82, 0x01, 0x01});
  EXPECT_EQ((std::vector<Bytes>{{0x01, 0x00, 0x83, 0x01, 0x01, 0x80, 0x02, 0x01, 0x80}}), read());
  write({0x01, 0x00, 0x81, 0x01, 0x01});
  EXPECT_EQ((std::vector<Bytes>{{0x01, 0x00, 0xA0, 0x07, 0x01, 0x91, 0x04, 0x00, 0x01, 0x00, 0x41, 0x80, 0x02, 0x01, 0x00}}),
            read());
  // A host TPDU in two LPDUs is joined before the module sees it.
  write({0x01, 0x80, 0xA0, 0x0A, 0x01, 0x92, 0x07, 0x00});
  // The first part holds 6 of the 12 TPDU bytes and is marked 0x80, so nothing is answered until
  // the rest arrives.
  EXPECT_TRUE(read().empty());
  write({0x01, 0x00, 0x00, 0x01, 0x00, 0x41, 0x00, 0x01});
  EXPECT_EQ((std::vector<Bytes>{{0x01, 0x00, 0x80, 0x02, 0x01, 0x00}}), read());
  EXPECT_TRUE(module.HasSession(RID_RESOURCE_MANAGER));
  // The module's 15-byte answer goes out in LPDUs of 16: 14 data bytes, then 1.
  write({0x01, 0x00, 0xA0, 0x09, 0x01, 0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x10, 0x00});
  // Status 0x80 only announces the profile reply; the T_RCV that follows fetches it.
  EXPECT_EQ((std::vector<Bytes>{{0x01, 0x00, 0x80, 0x02, 0x01, 0x80}}), read());
  write({0x01, 0x00, 0x81, 0x01, 0x01});
  // 11 bytes of data TPDU and 4 of status make the 15. The cut ignores TPDU borders and falls
  // inside the status, whose last byte travels alone.
  EXPECT_EQ((std::vector<Bytes>{{0x01, 0x80, 0xA0, 0x09, 0x01, 0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x11, 0x00, 0x80, 0x02, 0x01},
                                {0x01, 0x00, 0x00}}),
            read());

  // Cut shorter than negotiated on purpose: 10-byte LPDUs.
  module.EditFaults([](TModuleFaults f) { f.lpduSize = 10; });
  write({0x01, 0x00, 0xA0, 0x09, 0x01, 0x90, 0x02, 0x00, 0x01, 0x9F, 0x80, 0x10, 0x00});
  write({0x01, 0x00, 0x81, 0x01, 0x01});
  const auto shortOnes = read();
  ASSERT_EQ(3u, shortOnes.size());  // T_SB, then the 15-byte answer as 8 + 7
  EXPECT_EQ(10u, shortOnes[1].size());
  EXPECT_EQ(9u, shortOnes[2].size());

  // The reset ends the connection without any delete_t_c from either side.
  access(true, bda::CIOP_RESET, 0, {0});
  access(true, bda::CIOP_RESET, 0, {1});
  EXPECT_TRUE(module.Connections().empty());
  // module is declared after cam and so destroyed first; detaching it keeps cam from holding a
  // pointer to a dead object.
  cam.AttachModule(nullptr);
}

}  // namespace
}  // namespace sim
