// The FireDTV module's reading of MMI objects against dvb-apps' EN 50221 MMI
// application layer on the same bytes: menus, lists and enquiries with random
// texts of every length the objects' short length form holds.
extern "C" {
#include <libdvben50221/en50221_app_mmi.h>
}

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hardware/cam/UFireDTVMMI.h"

namespace hardware {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMMIResource = 0x00400041;

// What the library's callbacks were given, filled through their arg pointer. The called flag tells
// an object with empty texts from one that never reached a callback.
struct TSeen {
  bool called = false;
  std::string title, subtitle, bottom, enquiry;
  std::vector<std::string> items;
  int blind = 0, answerLength = 0;
};

// Copies by the stated length, so the text needs no terminator and TSeen doesn't depend on the
// library's pointers once the callback has returned.
std::string TextOf(const en50221_app_mmi_text* t) {
  return std::string(reinterpret_cast<const char*>(t->text), t->text_length);
}

// Serves menus and lists alike, because both callbacks have the same signature. Items are
// appended, so seen must be empty before each message.
int OnMenu(void* arg, uint8_t, uint16_t, en50221_app_mmi_text* title, en50221_app_mmi_text* subtitle,
           en50221_app_mmi_text* bottom, uint32_t count, en50221_app_mmi_text* items, uint32_t, uint8_t*) {
  auto* seen = static_cast<TSeen*>(arg);
  seen->called = true;
  seen->title = TextOf(title);
  seen->subtitle = TextOf(subtitle);
  seen->bottom = TextOf(bottom);
  for (uint32_t i = 0; i < count; ++i) seen->items.push_back(TextOf(&items[i]));
  return 0;
}

int OnEnquiry(void* arg, uint8_t, uint16_t, uint8_t blind, uint8_t length, uint8_t* text, uint32_t size) {
  auto* seen = static_cast<TSeen*>(arg);
  seen->called = true;
  seen->blind = blind;
  seen->answerLength = length;
  seen->enquiry.assign(reinterpret_cast<const char*>(text), size);
  return 0;
}

// The library wants functions to send with, but the test only feeds messages in; these stubs drop
// the data and report success.
int Send(void*, uint16_t, uint8_t*, uint16_t) { return 0; }
int SendV(void*, uint16_t, struct iovec*, int) { return 0; }

// Appends one object: tag, length, body. Below 128 bytes the length is one byte; above, it is 0x82
// and two bytes, high byte first, so 300 is written 82 01 2C. Texts of at most 127 bytes keep the
// short form, the one ReadFireDTVMMIObject reads, while the object around them may need the long
// one.
void Put(Bytes& out, uint32_t tag, const Bytes& body) {
  out.insert(out.end(), {uint8_t(tag >> 16), uint8_t(tag >> 8), uint8_t(tag)});
  if (body.size() < 0x80) out.push_back(uint8_t(body.size()));
  else out.insert(out.end(), {0x82, uint8_t(body.size() >> 8), uint8_t(body.size())});
  out.insert(out.end(), body.begin(), body.end());
}

class FireDTVMMIOracle : public ::testing::Test {
protected:
  // The callbacks keep the address of seen_, so Both clears that member in place and never
  // replaces it.
  void SetUp() override {
    mmi_ = en50221_app_mmi_create(&funcs_);
    en50221_app_mmi_register_menu_callback(mmi_, OnMenu, &seen_);
    en50221_app_mmi_register_list_callback(mmi_, OnMenu, &seen_);
    en50221_app_mmi_register_enq_callback(mmi_, OnEnquiry, &seen_);
  }
  void TearDown() override { en50221_app_mmi_destroy(mmi_); }

  // Both read the body of one APDU; ours gets it as the library hands it over.
  TMMIObject Both(uint32_t tag, const Bytes& body) {
    Bytes apdu;
    Put(apdu, tag, body);
    // Without this, items of the previous round would stay in the list and called could be true
    // from an earlier message.
    seen_ = TSeen{};
    EXPECT_EQ(0, en50221_app_mmi_message(mmi_, 0, 1, kMMIResource, apdu.data(), uint32_t(apdu.size())));
    EXPECT_TRUE(seen_.called);
    // The buffer is far larger than the longest body, 1 + 38 * 131 = 4979 bytes, so the length
    // passed is what ends the reading. The body goes in without the tag and length that Put wrote
    // for the library.
    Bytes buffer(16384, 0);
    std::copy(body.begin(), body.end(), buffer.begin());
    TMMIObject ours;
    EXPECT_EQ(ReadFireDTVMMIObject(tag, uint32_t(body.size()), buffer, ours), TFireMMIAction::Show);
    return ours;
  }

  // Handed to the library by address, so it is a member and outlives mmi_, which TearDown
  // destroys.
  en50221_app_send_functions funcs_{nullptr, &Send, &SendV};
  en50221_app_mmi* mmi_ = nullptr;
  TSeen seen_;
};

TEST_F(FireDTVMMIOracle, MenusListsAndEnquiriesReadAsTheLibraryReadsThem) {
  // A fixed seed gives the same 300 rounds on each run, so a round named in a failure can be
  // repeated.
  std::mt19937 rng(2141);
  auto text = [&](size_t max) {
    // The lengths gather around the limits: 41, 42 and 43 about the item cut, and 127 as the
    // longest text of the short form.
    const size_t lengths[] = {0, 1, 5, 41, 42, 43, 100, 127};
    std::string s(std::min(lengths[rng() % 8], max), ' ');
    // Gives 0x20 to 0x7E, the printable ASCII characters, so no zero byte can end a text early.
    for (char& c : s) c = char(0x20 + rng() % 0x5F);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // The remainder by three picks the object: 0 a menu, 1 a list, 2 an enquiry, so each kind gets
    // 100 rounds.
    if (round % 3 == 2) {
      const std::string prompt = text(127);
      const uint8_t flags = uint8_t(rng() & 1), length = uint8_t(rng() % 20);
      Bytes body = {flags, length};
      body.insert(body.end(), prompt.begin(), prompt.end());
      const TMMIObject ours = Both(kMMITagEnq, body);
      EXPECT_EQ(ours.Kind, mkEnquiry);
      // Only hidden or not is compared, because our Blind is -1 for a hidden answer and the
      // library has its own value for it.
      EXPECT_EQ(ours.Blind != 0, seen_.blind != 0);
      EXPECT_EQ(ours.AnswerLength, seen_.answerLength);
      EXPECT_EQ(FieldText(ours.EnquiryText), seen_.enquiry);
      continue;
    }
    std::vector<std::string> texts = {text(127), text(127), text(127)};
    // Gives 0 to 35 items, so some rounds go past the 32 that are kept.
    const int items = int(rng() % 36);
    for (int i = 0; i < items; ++i) texts.push_back(text(127));
    Bytes body = {uint8_t(items)};
    for (const std::string& t : texts) Put(body, kMMITagTextLast, Bytes(t.begin(), t.end()));
    const bool menu = round % 3 == 0;
    SCOPED_TRACE(std::to_string(items) + " items, " + std::to_string(body.size()) + " bytes");
    const TMMIObject ours = Both(menu ? kMMITagMenuLast : kMMITagListLast, body);
    EXPECT_EQ(ours.Kind, menu ? mkMenu : mkList);
    EXPECT_EQ(FieldText(ours.Title), seen_.title);
    EXPECT_EQ(FieldText(ours.SubTitle), seen_.subtitle);
    EXPECT_EQ(FieldText(ours.BottomLine), seen_.bottom);
    // Ours keeps 32 items of 42 characters each.
    ASSERT_EQ(size_t(ours.ItemCount), std::min<size_t>(seen_.items.size(), 32));
    // The library's item is cut to 42 characters before the comparison; a shorter one passes
    // through substr whole.
    for (int32_t i = 0; i < ours.ItemCount; ++i) EXPECT_EQ(ours.Item(i), seen_.items[size_t(i)].substr(0, 42)) << i;
  }
}

}  // namespace
}  // namespace hardware
