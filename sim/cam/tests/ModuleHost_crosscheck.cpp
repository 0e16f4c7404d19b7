// The simulated module against an independent EN 50221 host: dvb-apps'
// libdvben50221 (transport, session and application layers). Its transport
// talks to a CA device descriptor with [slot][tcid][TPDU...] records; here
// that is one end of a socketpair, and the other end feeds the module.
#include <gtest/gtest.h>
#include <libdvben50221/en50221_app_ai.h>
#include <libdvben50221/en50221_app_ca.h>
#include <libdvben50221/en50221_app_datetime.h>
#include <libdvben50221/en50221_app_mmi.h>
#include <libdvben50221/en50221_app_rm.h>
#include <libdvben50221/en50221_session.h>
#include <libdvben50221/en50221_transport.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Clock.h"
#include "sim/cam/SimModule.h"
#include "testing/DvbAppsCaPmt.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// The CA device: records the library writes reach the module; the module's
// answers go back as records of their own.
class TCaDevice {
public:
  explicit TCaDevice(TSimModule& module) : module_(module) {
    // SOCK_SEQPACKET keeps record borders, so one recv gives exactly one record. A failure leaves
    // both ends at -1, which SetUp checks.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~TCaDevice() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int HostEnd() const { return fds_[0]; }
  // Handles all records waiting at the moment and returns without blocking, since host and module
  // share one thread.
  void Pump() {
    uint8_t buf[8192];
    for (;;) {
      const ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      // Covers an empty socket, where recv gives -1, as well as a record too short to hold slot
      // and tcid.
      if (n < 2) return;
      const Bytes answer = module_.FromHostTpdu(buf[1], std::span<const uint8_t>(buf + 2, size_t(n) - 2));
      if (answer.empty()) continue;
      // The answer goes back under the slot and tcid of the record that caused it.
      Bytes record = {buf[0], buf[1]};
      record.insert(record.end(), answer.begin(), answer.end());
      if (send(fds_[1], record.data(), record.size(), 0) != ssize_t(record.size())) return;
    }
  }

private:
  TSimModule& module_;
  int fds_[2] = {-1, -1};
};

// The order counts: the bring-up test compares this list, element by element, with what the module
// received.
constexpr uint32_t kHostIds[] = {RID_RESOURCE_MANAGER, RID_APPLICATION_INFO, RID_CA_SUPPORT, RID_DATE_TIME, RID_MMI};

// A host application over the library, as a receiver would write one.
struct THost {
  en50221_transport_layer* tl = nullptr;
  en50221_session_layer* sl = nullptr;
  en50221_app_rm* rm = nullptr;
  en50221_app_ai* ai = nullptr;
  en50221_app_ca* ca = nullptr;
  en50221_app_datetime* dt = nullptr;
  en50221_app_mmi* mmi = nullptr;

  std::vector<std::pair<uint32_t, uint16_t>> sessions;  // CAM-opened: (resource, ssnb)
  std::vector<std::vector<uint32_t>> profiles;          // the module's profile_replies
  std::string menuString;
  uint8_t appType = 0;
  uint16_t manufacturer = 0, code = 0;
  std::vector<uint16_t> caIds;
  // Stays -1 until the module enquires. RunUntil repeats date_time only for values above 0, so an
  // interval of 0 gets the single immediate answer.
  int dtInterval = -1;
  uint16_t dtSession = 0;
  uint64_t dtLast = 0;
  std::vector<std::string> menu;  // title, subtitle, bottom, items
  std::vector<std::string> list;
  std::string enquiry;
  std::vector<std::pair<uint16_t, uint8_t>> pmtReply;  // (programme or PID, CA_enable byte)
  int closes = 0;

  // Returns the first session recorded for the resource, or 0 if there is none.
  uint16_t Session(uint32_t resource) const {
    for (const auto& [id, ssnb] : sessions)
      if (id == resource) return ssnb;
    return 0;
  }
  // The time sent is the real one, but dtLast is taken from the virtual clock, by which RunUntil
  // measures the interval.
  void SendDateTime() {
    en50221_app_datetime_send(dt, dtSession, time(nullptr), 0);
    dtLast = rtl::Clock().TickCount64();
  }
};

THost* H(void* arg) { return static_cast<THost*>(arg); }
// Copies by length, as the text need not end in a zero byte.
std::string Text(const en50221_app_mmi_text& t) { return std::string(reinterpret_cast<char*>(t.text), t.text_length); }

int SendData(void* arg, uint16_t ssnb, uint8_t* data, uint16_t length) {
  // Reads the session layer from THost at the time of the call, so send_ can be set up before the
  // layer exists.
  return en50221_sl_send_data(H(arg)->sl, ssnb, data, length);
}
int SendDatav(void* arg, uint16_t ssnb, iovec* vector, int count) {
  return en50221_sl_send_datav(H(arg)->sl, ssnb, vector, count);
}

// A resource's message entry of the library, as the session layer calls it.
template <auto Member, auto Message>
int Deliver(void* arg, uint8_t slot, uint16_t ssnb, uint32_t id, uint8_t* data, uint32_t length) {
  // The template makes a plain function for each resource, which a C callback needs. The resource
  // pointer is read from THost only when a message comes in.
  return Message(H(arg)->*Member, slot, ssnb, id, data, length);
}

int Lookup(void* arg, uint8_t, uint32_t requested, en50221_sl_resource_callback* callback, void** argOut,
           uint32_t* idOut) {
  const std::pair<uint32_t, en50221_sl_resource_callback> table[] = {
      {RID_RESOURCE_MANAGER, Deliver<&THost::rm, en50221_app_rm_message>},
      {RID_APPLICATION_INFO, Deliver<&THost::ai, en50221_app_ai_message>},
      {RID_CA_SUPPORT, Deliver<&THost::ca, en50221_app_ca_message>},
      {RID_DATE_TIME, Deliver<&THost::dt, en50221_app_datetime_message>},
      {RID_MMI, Deliver<&THost::mmi, en50221_app_mmi_message>},
  };
  for (const auto& [id, cb] : table) {
    // The low six bits are the version and are left out when ids are matched.
    if ((requested & ~0x3Fu) != (id & ~0x3Fu)) continue;
    // A version above the host's own is refused with a code different from that for an unknown
    // resource. Requested 0x00010042 against 0x00010041 matches in the id, but 2 > 1 gives -3.
    if ((requested & 0x3F) > (id & 0x3F)) return -3;
    *callback = cb;
    *argOut = arg;
    *idOut = id;
    // The id handed back is the host's, with the host's version, not the one requested.
    return 0;
  }
  return -1;
}

int SessionEvent(void* arg, int reason, uint8_t, uint16_t ssnb, uint32_t id) {
  THost* h = H(arg);
  // Enquiries wait for this reason because the session is then up and can carry data. Reasons not
  // handled here are accepted with 0.
  if (reason == S_SCALLBACK_REASON_CAMCONNECTED) {
    h->sessions.emplace_back(id, ssnb);
    if (id == RID_RESOURCE_MANAGER) en50221_app_rm_enq(h->rm, ssnb);
    if (id == RID_APPLICATION_INFO) en50221_app_ai_enquiry(h->ai, ssnb);
    if (id == RID_CA_SUPPORT) en50221_app_ca_info_enq(h->ca, ssnb);
  } else if (reason == S_SCALLBACK_REASON_CLOSE) {
    if (id == RID_MMI) en50221_app_mmi_clear_session(h->mmi, ssnb);
    // Erased by session number, as two connections can each have a session of the same resource.
    std::erase_if(h->sessions, [&](const auto& s) { return s.second == ssnb; });
  }
  return 0;
}

int RmEnq(void* arg, uint8_t, uint16_t ssnb) {
  // The library takes a pointer to non-const ids, so the constant table is copied first.
  uint32_t ids[std::size(kHostIds)];
  std::copy(std::begin(kHostIds), std::end(kHostIds), ids);
  return en50221_app_rm_reply(H(arg)->rm, ssnb, uint32_t(std::size(ids)), ids);
}
int RmReply(void* arg, uint8_t, uint16_t ssnb, uint32_t count, uint32_t* ids) {
  H(arg)->profiles.emplace_back(ids, ids + count);
  // Telling the module of a change prompts it to ask for the host's profile in turn, and RmEnq
  // answers that.
  return en50221_app_rm_changed(H(arg)->rm, ssnb);
}
// A fresh enquiry follows each change the module reports, and its reply adds one more entry to
// profiles.
int RmChanged(void* arg, uint8_t, uint16_t ssnb) { return en50221_app_rm_enq(H(arg)->rm, ssnb); }

int AiInfo(void* arg, uint8_t, uint16_t, uint8_t type, uint16_t manufacturer, uint16_t code, uint8_t length,
           uint8_t* text) {
  THost* h = H(arg);
  h->appType = type;
  h->manufacturer = manufacturer;
  h->code = code;
  h->menuString.assign(reinterpret_cast<char*>(text), length);
  return 0;
}

int CaInfo(void* arg, uint8_t, uint16_t, uint32_t count, uint16_t* ids) {
  H(arg)->caIds.assign(ids, ids + count);
  return 0;
}

int CaPmtReply(void* arg, uint8_t, uint16_t, en50221_app_pmt_reply* reply, uint32_t size) {
  THost* h = H(arg);
  // Rebuilds the byte as sent: flag 1 and value 1 give 1 << 7 | 1 = 0x81. The programme comes
  // first, then the streams in their order.
  h->pmtReply.emplace_back(uint16_t(reply->program_number), uint8_t(reply->CA_enable_flag << 7 | reply->CA_enable));
  en50221_app_pmt_stream* stream;
  en50221_app_pmt_reply_streams_for_each(reply, stream, size)
      h->pmtReply.emplace_back(uint16_t(stream->es_pid), uint8_t(stream->CA_enable_flag << 7 | stream->CA_enable));
  return 0;
}

int DtEnquiry(void* arg, uint8_t, uint16_t ssnb, uint8_t interval) {
  THost* h = H(arg);
  h->dtInterval = interval;
  h->dtSession = ssnb;
  // Answers at once; RunUntil takes care of the repeats.
  h->SendDateTime();
  return 0;
}

int MmiDisplayControl(void* arg, uint8_t, uint16_t ssnb, uint8_t cmd, uint8_t mode) {
  // Only a request to set the mode is acknowledged, with the mode the module asked for; other
  // commands get no reply.
  if (cmd != MMI_DISPLAY_CONTROL_CMD_ID_SET_MMI_MODE) return 0;
  en50221_app_mmi_display_reply_details details{};
  details.u.mode_ack.mmi_mode = mode;
  return en50221_app_mmi_display_reply(H(arg)->mmi, ssnb, MMI_DISPLAY_REPLY_ID_MMI_MODE_ACK, &details);
}
int MmiMenu(void* arg, uint8_t, uint16_t ssnb, en50221_app_mmi_text* title, en50221_app_mmi_text* subtitle,
            en50221_app_mmi_text* bottom, uint32_t count, en50221_app_mmi_text* items, uint32_t, uint8_t*) {
  THost* h = H(arg);
  h->menu = {Text(*title), Text(*subtitle), Text(*bottom)};
  for (uint32_t i = 0; i < count; ++i) h->menu.push_back(Text(items[i]));
  // Picks the second item, counted from 1, which is "Entitlements" in the menu test.
  return en50221_app_mmi_menu_answ(h->mmi, ssnb, 2);
}
int MmiList(void* arg, uint8_t, uint16_t ssnb, en50221_app_mmi_text* title, en50221_app_mmi_text* subtitle,
            en50221_app_mmi_text* bottom, uint32_t count, en50221_app_mmi_text* items, uint32_t, uint8_t*) {
  THost* h = H(arg);
  h->list = {Text(*title), Text(*subtitle), Text(*bottom)};
  for (uint32_t i = 0; i < count; ++i) h->list.push_back(Text(items[i]));
  return en50221_app_mmi_menu_answ(h->mmi, ssnb, 0);  // leaves the list
}
int MmiEnq(void* arg, uint8_t, uint16_t ssnb, uint8_t, uint8_t, uint8_t* text, uint32_t size) {
  H(arg)->enquiry.assign(reinterpret_cast<char*>(text), size);
  // Four characters, matching the answer length the enquiry in the menu test asks for.
  uint8_t answer[] = {'1', '2', '3', '4'};
  return en50221_app_mmi_answ(H(arg)->mmi, ssnb, MMI_ANSW_ID_ANSWER, answer, sizeof answer);
}
int MmiClose(void* arg, uint8_t, uint16_t, uint8_t, uint8_t) {
  ++H(arg)->closes;
  return 0;
}

// A PMT section: program 0x0102, version 3, a CA descriptor for 0x0B00 in
// the program loop, a video and an audio stream.
Bytes PmtSection() {
  // The byte 0xC7 holds version 3 in its middle five bits, and 0xF0 0x06 announces the six bytes
  // of the CA descriptor on the next row.
  Bytes s = {0x02, 0xB0, 0x00, 0x01, 0x02, 0xC7, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x06,
             0x09, 0x04, 0x0B, 0x00, 0xE5, 0x00,
             0x02, 0xE1, 0x00, 0xF0, 0x00,
             0x04, 0xE1, 0x01, 0xF0, 0x03, 0x0A, 0x01, 0x65,
             0x00, 0x00, 0x00, 0x00};  // CRC (not checked)
  // The length counts what follows the first three bytes, CRC included: 35 bytes in all give 32.
  // Only the low byte is written, which is enough for a section this small.
  s[2] = uint8_t(s.size() - 3);
  return s;
}

// Gives the ca_pmt body without the APDU tag and length, or an empty vector if formatting fails.
Bytes FormatCaPmt(const Bytes& pmt, uint8_t cmd) {
  Bytes out(1024);
  const int n = testing_dvbapps::FormatCaPmt(pmt, out, CA_LIST_MANAGEMENT_ONLY, cmd);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

class ModuleHost : public ::testing::Test {
protected:
  void SetUp() override {
    // Virtual time then moves only in RunUntil, which makes the tick differences in the tests
    // exact.
    clock_.SetAutoAdvance(false);
    // One slot with up to 16 connections, and below it room for 64 sessions.
    host_.tl = en50221_tl_create(1, 16);
    host_.sl = en50221_sl_create(host_.tl, 64);
    ASSERT_TRUE(host_.tl && host_.sl && device_.HostEnd() >= 0);
    host_.rm = en50221_app_rm_create(&send_);
    host_.ai = en50221_app_ai_create(&send_);
    host_.ca = en50221_app_ca_create(&send_);
    host_.dt = en50221_app_datetime_create(&send_);
    host_.mmi = en50221_app_mmi_create(&send_);
    en50221_app_rm_register_enq_callback(host_.rm, RmEnq, &host_);
    en50221_app_rm_register_reply_callback(host_.rm, RmReply, &host_);
    en50221_app_rm_register_changed_callback(host_.rm, RmChanged, &host_);
    en50221_app_ai_register_callback(host_.ai, AiInfo, &host_);
    en50221_app_ca_register_info_callback(host_.ca, CaInfo, &host_);
    en50221_app_ca_register_pmt_reply_callback(host_.ca, CaPmtReply, &host_);
    en50221_app_datetime_register_enquiry_callback(host_.dt, DtEnquiry, &host_);
    en50221_app_mmi_register_display_control_callback(host_.mmi, MmiDisplayControl, &host_);
    en50221_app_mmi_register_menu_callback(host_.mmi, MmiMenu, &host_);
    en50221_app_mmi_register_list_callback(host_.mmi, MmiList, &host_);
    en50221_app_mmi_register_enq_callback(host_.mmi, MmiEnq, &host_);
    en50221_app_mmi_register_close_callback(host_.mmi, MmiClose, &host_);
    // The callbacks must be in place before a test creates a connection, because the module opens
    // its first session right after that.
    en50221_sl_register_lookup_callback(host_.sl, Lookup, &host_);
    en50221_sl_register_session_callback(host_.sl, SessionEvent, &host_);
    // The tests rely on this being slot 0 when they create a connection. The response timeout is
    // 1000 ms and the poll delay 10 ms.
    ASSERT_EQ(0, en50221_tl_register_slot(host_.tl, device_.HostEnd(), 0, 1000, 10));
  }
  // Takes things down in reverse order: the resources, the session layer they send through, then
  // the transport beneath it. The sockets close later, with device_.
  void TearDown() override {
    en50221_app_mmi_destroy(host_.mmi);
    en50221_app_datetime_destroy(host_.dt);
    en50221_app_ca_destroy(host_.ca);
    en50221_app_ai_destroy(host_.ai);
    en50221_app_rm_destroy(host_.rm);
    en50221_sl_destroy(host_.sl);
    en50221_tl_destroy(host_.tl);
  }
  // Runs host and module until cond holds (bounded); the virtual clock moves
  // 100 ms a round, and the host sends date_time at the interval asked.
  bool RunUntil(const std::function<bool()>& cond) {
    // The limit is in real time, since the virtual clock would use up ten seconds in just 100
    // rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // One round lets the library read and write, then lets the module answer; the answer is read
      // in the next round.
      en50221_tl_poll(host_.tl);
      device_.Pump();
      clock_.Advance(100);
      // The interval is in seconds: 2 becomes 2000 ms, which is 20 rounds of 100 ms.
      if (host_.dtInterval > 0 && clock_.TickCount64() - host_.dtLast >= uint64_t(host_.dtInterval) * 1000)
        host_.SendDateTime();
    }
    return true;
  }
  // Both sides must agree, as one may see the session open before the other does.
  bool Opened(uint32_t resource) { return host_.Session(resource) != 0 && module_.HasSession(resource); }

  // The order of these members matters: the clock is installed before the module is built and
  // removed after it is gone, and device_ needs module_ first.
  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  TSimModule module_;
  TCaDevice device_{module_};
  THost host_;
  en50221_app_send_functions send_{&host_, SendData, SendDatav};  // the resources keep a pointer to it
};

TEST_F(ModuleHost, ConnectionSessionsProfileAndApplicationsComeUp) {
  module_.Configure([](TSimModuleConfig& c) {
    c.caSystemIds = {0x0B00, 0x1702, 0x0100};
    c.dateTimeInterval = 2;
  });
  ASSERT_EQ(1, en50221_tl_new_tc(host_.tl, 0));
  // The sessions open before the information arrives on them, so the condition also waits for the
  // texts and ids.
  ASSERT_TRUE(RunUntil([&] {
    return Opened(RID_APPLICATION_INFO) && Opened(RID_CA_SUPPORT) && Opened(RID_DATE_TIME) &&
           !host_.caIds.empty() && !host_.menuString.empty();
  }));
  EXPECT_EQ(std::vector<uint8_t>({1}), module_.Connections());
  EXPECT_TRUE(Opened(RID_RESOURCE_MANAGER));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(kHostIds), std::end(kHostIds)), module_.HostResources());
  ASSERT_EQ(1u, host_.profiles.size());
  // No private resource is configured, so the module has nothing to list.
  EXPECT_TRUE(host_.profiles[0].empty());
  EXPECT_EQ("Sim CAM", host_.menuString);
  EXPECT_EQ(1, host_.appType);
  EXPECT_EQ(0x5343, host_.manufacturer);
  EXPECT_EQ(0x0100, host_.code);
  EXPECT_EQ(std::vector<uint16_t>({0x0B00, 0x1702, 0x0100}), host_.caIds);

  // ca_pmts the library formats arrive byte for byte; the query is answered.
  const Bytes caPmt = FormatCaPmt(PmtSection(), CA_PMT_CMD_ID_OK_DESCRAMBLING);
  const Bytes query = FormatCaPmt(PmtSection(), CA_PMT_CMD_ID_QUERY);
  ASSERT_FALSE(caPmt.empty() || query.empty());
  // Loops over copies because the library wants a pointer to writable data.
  for (Bytes sent : {caPmt, query})
    ASSERT_EQ(0, en50221_app_ca_pmt(host_.ca, host_.Session(RID_CA_SUPPORT), sent.data(), uint32_t(sent.size())));
  ASSERT_TRUE(RunUntil([&] { return !host_.pmtReply.empty(); }));
  // The module keeps whole APDUs, so the tag and length are put in front of each body before
  // comparing. The query was sent last, so its reply shows that both have arrived.
  EXPECT_EQ((std::vector<Bytes>{MakeApdu(APDU_CA_PMT, caPmt), MakeApdu(APDU_CA_PMT, query)}), module_.CaPmts());
  // One entry for programme 0x0102, then the video PID 0x0100 and the audio PID 0x0101.
  EXPECT_EQ((std::vector<std::pair<uint16_t, uint8_t>>{{0x0102, 0x81}, {0x0100, 0x81}, {0x0101, 0x81}}),
            host_.pmtReply);

  // date_time at once, then every 2 s as the module asked.
  EXPECT_EQ(2, host_.dtInterval);
  ASSERT_TRUE(RunUntil([&] { return module_.DateTimes().size() >= 3; }));
  const auto times = module_.DateTimes();
  // The first date_time is sent from a callback inside the library's poll, the later ones after a
  // clock step, so the gap compared is between two sent the same way.
  EXPECT_EQ(2000u, times[2].tick - times[1].tick);
  for (const auto& t : times) {
    // Three tag bytes, the length byte 0x07 and seven bytes of data. The time itself is not
    // compared, as it is the real one.
    ASSERT_EQ(11u, t.apdu.size());
    EXPECT_EQ(Bytes({0x9F, 0x84, 0x41, 0x07}), Bytes(t.apdu.begin(), t.apdu.begin() + 4));
  }
  EXPECT_EQ(TModuleErrors{}.transport, module_.Errors().transport);
  EXPECT_EQ(0, module_.Errors().session);
}

TEST_F(ModuleHost, EnterMenuBringsMenuListAndEnquiryToTheCallbacksAndTheAnswersBack) {
  module_.Configure([](TSimModuleConfig& c) {
    c.mmiScript = {TMmiObject::Menu("Sim CAM", "Main menu", "Press OK", {"Status", "Entitlements", "PIN"}),
                   TMmiObject::List("Entitlements", "", "Back", {"Package A", "Package B"}),
                   TMmiObject::Enquiry("Enter PIN", 4, true)};
  });
  ASSERT_EQ(1, en50221_tl_new_tc(host_.tl, 0));
  ASSERT_TRUE(RunUntil([&] { return !host_.menuString.empty(); }));
  ASSERT_EQ(0, en50221_app_ai_entermenu(host_.ai, host_.Session(RID_APPLICATION_INFO)));
  // The close callback and the end of the session are separate events, so both are awaited.
  ASSERT_TRUE(RunUntil([&] { return host_.closes > 0 && !module_.HasSession(RID_MMI); }));
  EXPECT_EQ(1, module_.EnterMenus());
  EXPECT_EQ(std::vector<std::string>({"Sim CAM", "Main menu", "Press OK", "Status", "Entitlements", "PIN"}), host_.menu);
  EXPECT_EQ(std::vector<std::string>({"Entitlements", "", "Back", "Package A", "Package B"}), host_.list);
  EXPECT_EQ("Enter PIN", host_.enquiry);
  // In order: the mode acknowledgement, item 2 of the menu, 0 for leaving the list, and the PIN,
  // whose length 5 is the answer id plus four digits.
  EXPECT_EQ((std::vector<Bytes>{{0x9F, 0x88, 0x02, 0x02, 0x01, 0x01},
                                {0x9F, 0x88, 0x0B, 0x01, 0x02},
                                {0x9F, 0x88, 0x0B, 0x01, 0x00},
                                {0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'}}),
            module_.MmiAnswers());
  EXPECT_EQ(0, host_.Session(RID_MMI));
}

TEST_F(ModuleHost, TheModuleAsksForASecondConnectionAndOffersItsResourceThere) {
  module_.Configure([](TSimModuleConfig& c) { c.privateResource = 0xC0001041; });
  ASSERT_EQ(1, en50221_tl_new_tc(host_.tl, 0));
  // The second profile comes only after the new connection has its own resource manager session,
  // so the id alone is not enough to wait for.
  ASSERT_TRUE(RunUntil([&] { return module_.SecondTcid() != 0 && host_.profiles.size() >= 2; }));
  EXPECT_EQ(2u, module_.Connections().size());
  // The pair holds the connection the request was made on, 1, and the new one.
  EXPECT_EQ((std::vector<std::pair<uint8_t, uint8_t>>{{1, module_.SecondTcid()}}), module_.NewTcs());
  EXPECT_EQ(std::vector<uint32_t>({0xC0001041}), host_.profiles[1]);
  int rm = 0;
  // Counts one resource manager session for each of the two connections.
  for (const auto& s : module_.Sessions()) rm += s.resource == RID_RESOURCE_MANAGER;
  EXPECT_EQ(2, rm);
}

}  // namespace
}  // namespace sim
