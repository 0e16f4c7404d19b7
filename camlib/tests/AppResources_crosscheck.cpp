// The resources' APDUs against dvb-apps' EN 50221 host library: the date_time
// it encodes, the MMI answers it sends, and the menus and lists it reads.
#include <sys/uio.h>

extern "C" {
#include <libdvben50221/en50221_app_datetime.h>
#include <libdvben50221/en50221_app_mmi.h>
#include <libdvben50221/en50221_app_utils.h>
}

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "camlib/DateTime.h"
#include "camlib/HostResources.h"
#include "camlib/Mmi.h"
#include "camlib/tests/ResourceHarness.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace app_resources_crosscheck {

namespace {

using namespace camlib_test;

// What dvb-apps sends, as one byte string per call.
struct TSent {
  // One entry per call in the order of the calls, so comparing the whole vector also checks how
  // many APDUs went out and in which order.
  std::vector<Bytes> apdus;
  // The callbacks get this as their first argument, so a copy of the object would still record
  // into the original.
  en50221_app_send_functions funcs{this, &SendData, &SendDataV};

  static int SendData(void* arg, uint16_t, uint8_t* data, uint16_t length) {
    static_cast<TSent*>(arg)->apdus.emplace_back(data, data + length);
    return 0;
  }
  // Joins the scattered pieces into one string. An APDU handed over as separate header and body
  // then compares equal to ours, which is built whole.
  static int SendDataV(void* arg, uint16_t, struct iovec* vector, int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) {
      const auto* p = static_cast<const uint8_t*>(vector[i].iov_base);
      all.insert(all.end(), p, p + vector[i].iov_len);
    }
    static_cast<TSent*>(arg)->apdus.push_back(std::move(all));
    return 0;
  }
};

TEST(DateTimeOracle, SameBytesAsTheLibrarysEncoder) {
  TSent sent;
  en50221_app_datetime* dt = en50221_app_datetime_create(&sent.funcs);
  std::mt19937_64 rng(1101);
  // The seed is fixed, so a failing time comes up again on the next run. The listed times add the
  // epoch and the last second of a leap day to the random ones.
  std::vector<int64_t> times = {1298966677 /* 2011-03-01 08:04:37 */, 0, 951868799 /* 2000-02-29 23:59:59 */};
  for (int i = 0; i < 500; ++i) times.push_back(int64_t(rng() % 4102444800));  // to 2100
  for (int64_t t : times) {
    SCOPED_TRACE(t);
    // Each send appends, so without this the count of one below would fail from the second time
    // on.
    sent.apdus.clear();
    // The last argument is the local offset. Passing 0 sends it as two zero bytes, which makes the
    // body 5 + 2 = 7 bytes long.
    ASSERT_EQ(0, en50221_app_datetime_send(dt, 1, time_t(t), 0));
    ASSERT_EQ(1u, sent.apdus.size());
    const auto ours = dt_date_time_apdu(rtl::UnixToDateTime(t));
    EXPECT_EQ(sent.apdus[0], Bytes(ours.begin(), ours.end()));
  }
  // Pins the bytes outright, whatever the library says: 0xD945 is 55621, the MJD of 2011-03-01,
  // and 08 04 37 is the time in BCD.
  EXPECT_EQ(Bytes({0x9F, 0x84, 0x41, 0x07, 0xD9, 0x45, 0x08, 0x04, 0x37, 0x00, 0x00}),
            [] { auto a = dt_date_time_apdu(rtl::UnixToDateTime(1298966677)); return Bytes(a.begin(), a.end()); }());
  en50221_app_datetime_destroy(dt);
}

class MmiOracle : public ::testing::Test {
protected:
  void SetUp() override {
    mmi_init();
    // Our resource answers on session 1, the number that the tests also pass to the library.
    Give(mmi_on_message, RE_OpenRequest(1, 1));
    // Throws away the answer to the open request, so that Ours() holds only what a test causes.
    box_.Take();
    mmi_ = en50221_app_mmi_create(&sent_.funcs);
  }
  void TearDown() override {
    en50221_app_mmi_destroy(mmi_);
    mmi_exit();
  }
  // The APDU of each record our resource queued.
  std::vector<Bytes> Ours() {
    std::vector<Bytes> out;
    // A record is the proxy header followed by the APDU. The header is cut off because the
    // library's callbacks get the APDU alone, so the session number is not compared.
    for (const Bytes& r : box_.Take()) out.emplace_back(r.begin() + RE_HEADER_SIZE, r.end());
    return out;
  }
  TProxyMailbox box_;
  TSent sent_;
  en50221_app_mmi* mmi_ = nullptr;
};

// Every answer is made twice, once by us and once by the library, and the two sequences are
// compared at the end. A call added to one side needs its twin at the same place on the other.
TEST_F(MmiOracle, AnswersAsTheLibrarySendsThem) {
  std::string text = "1234";
  ASSERT_EQ(0, mmi_answ(1, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  en50221_app_mmi_answ(mmi_, 1, 1, reinterpret_cast<uint8_t*>(text.data()), uint32_t(text.size()));
  ASSERT_EQ(0, mmi_answ(0, nullptr, 0));
  en50221_app_mmi_answ(mmi_, 1, 0, nullptr, 0);
  // With the answer id in front the body is 1 + 126 = 127 bytes, the longest that a one-byte
  // length can hold.
  std::string longest(126, 'z');
  ASSERT_EQ(0, mmi_answ(1, reinterpret_cast<const uint8_t*>(longest.data()), longest.size()));
  en50221_app_mmi_answ(mmi_, 1, 1, reinterpret_cast<uint8_t*>(longest.data()), uint32_t(longest.size()));
  for (uint8_t choice : {0, 1, 7, 255}) {
    ASSERT_EQ(0, mmi_menu_answ(choice));
    en50221_app_mmi_menu_answ(mmi_, 1, choice);
  }
  ASSERT_EQ(0, mmi_close());
  en50221_app_mmi_close(mmi_, 1, 0x00, 0);
  EXPECT_EQ(sent_.apdus, Ours());
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The flag tells a menu with empty texts from a callback that never ran.
struct TMenuSeen {
  bool called = false;
  TMmiMenu menu;
};

// Goes by the length given and looks for no terminator; a length of 0 gives an empty string.
std::string TextOf(const en50221_app_mmi_text* t) { return std::string(reinterpret_cast<const char*>(t->text), t->text_length); }

// Serves menus and lists alike, as both callbacks have this signature. The texts are copied into
// the TMenuSeen behind arg, so the test can compare them after the call.
int OnMenu(void* arg, uint8_t, uint16_t, en50221_app_mmi_text* title, en50221_app_mmi_text* subtitle,
           en50221_app_mmi_text* bottom, uint32_t count, en50221_app_mmi_text* items, uint32_t, uint8_t*) {
  auto* seen = static_cast<TMenuSeen*>(arg);
  seen->called = true;
  seen->menu.title = TextOf(title);
  seen->menu.subtitle = TextOf(subtitle);
  seen->menu.bottom = TextOf(bottom);
  for (uint32_t i = 0; i < count; ++i) seen->menu.items.push_back(TextOf(&items[i]));
  return 0;
}

// An APDU with the shortest length form, as modules write them (the library
// reads no four-byte lengths).
Bytes Tlv(uint32_t tag, const std::string& body) {
  Bytes a = {uint8_t(tag >> 16), uint8_t(tag >> 8), uint8_t(tag)};
  const size_t n = body.size();
  // A body of 127 bytes gets the length 7F, one of 128 gets 81 80 and one of 300 gets 82 01 2C.
  // Two length bytes are enough here: the longest body is 1 + 14 * 306 = 4285 bytes.
  if (n < 0x80) a.push_back(uint8_t(n));
  else if (n < 0x100) a.insert(a.end(), {0x81, uint8_t(n)});
  else a.insert(a.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
  a.insert(a.end(), body.begin(), body.end());
  return a;
}

// Random menus and lists with texts of every length form: both read the same texts.
TEST_F(MmiOracle, MenusAndListsReadAsTheLibraryReadsThem) {
  TMenuSeen seen;
  en50221_app_mmi_register_menu_callback(mmi_, OnMenu, &seen);
  en50221_app_mmi_register_list_callback(mmi_, OnMenu, &seen);
  std::mt19937 rng(1110);
  auto text = [&] {
    // 127 and 128 lie on either side of the step from one length byte to two, and 300 needs three.
    const size_t lengths[] = {0, 1, 5, 127, 128, 300};
    std::string s(lengths[rng() % 6], ' ');
    for (char& c : s) c = char(0x20 + rng() % 0x5F);
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    TMmiMenu want{text(), text(), text(), {}};
    // Gives 0 to 11 items, so the count fits the single byte that opens the body.
    for (int i = int(rng() % 12); i > 0; --i) want.items.push_back(text());
    std::string body(1, char(want.items.size()));
    for (const std::string* t : {&want.title, &want.subtitle, &want.bottom}) body += Str(Tlv(MMI_TAG_TEXT_LAST, *t));
    for (const std::string& item : want.items) body += Str(Tlv(MMI_TAG_TEXT_LAST, item));
    Bytes apdu = Tlv(round % 2 ? MMI_TAG_MENU_LAST : MMI_TAG_LIST_LAST, body);

    // OnMenu appends items, so those of the round before must go first.
    seen = TMenuSeen{};
    // The library is given the whole APDU with tag and length, while mmi_read_menu below gets only
    // the body.
    ASSERT_EQ(0, en50221_app_mmi_message(mmi_, 0, 1, RID_MMI, apdu.data(), uint32_t(apdu.size())));
    ASSERT_TRUE(seen.called);
    TMmiMenu ours;
    ASSERT_TRUE(mmi_read_menu(Bytes(body.begin(), body.end()), ours));
    EXPECT_EQ(seen.menu.title, ours.title);
    EXPECT_EQ(seen.menu.subtitle, ours.subtitle);
    EXPECT_EQ(seen.menu.bottom, ours.bottom);
    EXPECT_EQ(seen.menu.items, ours.items);
    // Checked against the generated texts as well, so two readers that go wrong in the same way do
    // not pass.
    EXPECT_EQ(want.items, ours.items);
  }
}

}  // namespace

}  // namespace app_resources_crosscheck
