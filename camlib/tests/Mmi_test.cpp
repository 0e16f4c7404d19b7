/*
 * Tests the MMI resource by feeding it CAM messages and reading both of its outputs: the pending
 * object that a caller fetches, and the messages it posts, which box_ collects. Each fixture test
 * starts with a session already open on number 3. An incoming menu, list or enquiry becomes the
 * one pending object, a later one replaces it, and fetching clears it. Answers travel the other
 * way and need the session.
 */
#include "camlib/Mmi.h"

#include <gtest/gtest.h>

#include <string>

#include "camlib/HostResources.h"
#include "camlib/tests/ResourceHarness.h"

namespace {

using namespace camlib_test;

// Wraps a string as a text APDU; passing another tag yields an object that the menu parser does
// not accept as a text.
Bytes Text(const std::string& s, uint32_t tag = MMI_TAG_TEXT_LAST) {
  return apdu_build(tag, Bytes(s.begin(), s.end()));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

class MmiResource : public ::testing::Test {
protected:
  void SetUp() override {
    mmi_init();
    Give(mmi_on_message, RE_OpenRequest(3, 1));
    EXPECT_EQ(std::vector<Bytes>{RE_OpenResponse(3, 1, SS_STATUS_OK)}, box_.Take());
  }
  void TearDown() override { mmi_exit(); }
  // The CAM sends one APDU on the MMI session.
  void FromCam(uint32_t tag, const Bytes& body) { Give(mmi_on_message, Apdu(3, tag, body)); }
  // Fetches the pending object as the exports do: kind, and the bytes after the length.
  std::pair<uint8_t, Bytes> Fetch(size_t capacity = 1018) {
    // The area starts with a two-byte length, low byte first, and the payload follows from index
    // 2.
    Bytes area(capacity, 0xEE);
    const uint8_t kind = mmi_get_object(area.data(), capacity);
    if (kind == MMI_OBJ_NONE) return {kind, {}};
    const size_t n = size_t(area[0] | area[1] << 8);
    const size_t stored = kind == MMI_OBJ_ENQUIRY ? n : n + 1;  // menus: the count byte is not counted
    return {kind, Bytes(area.begin() + 2, area.begin() + 2 + long(stored))};
  }
  TProxyMailbox box_;
};

TEST_F(MmiResource, MenusListsAndEnquiriesAsTheCallerFetchesThem) {
  // The leading byte is the CAM's own item count, followed by title, subtitle, bottom line and the
  // items.
  const Bytes menu = Cat({{0x02}, Text("Main"), Text(""), Text("Exit"), Text("A"), Text("B")});
  // The count handed out is taken from the items found, not from the CAM's byte: the list
  // announcing 0 comes back with 2. A body that is incomplete or runs past its end gives count 0
  // and three empty texts, yet it still counts as a pending object until fetched. The expected
  // strings are given an explicit length because they contain NULs.
  struct Case {
    const char* name;
    uint32_t tag;
    Bytes body;
    uint8_t kind;
    Bytes fetched;
  } cases[] = {
      {"menu", MMI_TAG_MENU_LAST, menu, MMI_OBJ_MENU, Cat({{0x02}, Str(std::string("Main\0\0Exit\0A\0B\0", 15))})},
      {"list", MMI_TAG_LIST_LAST, menu, MMI_OBJ_LIST, Cat({{0x02}, Str(std::string("Main\0\0Exit\0A\0B\0", 15))})},
      {"enquiry", MMI_TAG_ENQ, {0x01, 0x04, 'A', 'g', 'e'}, MMI_OBJ_ENQUIRY, {0x01, 0x04, 'A', 'g', 'e'}},
      {"enquiry cut to 128 bytes", MMI_TAG_ENQ, Bytes(300, 0x31), MMI_OBJ_ENQUIRY, Bytes(128, 0x31)},
      {"no bottom text: empty object, still pending", MMI_TAG_MENU_LAST, Cat({{0x00}, Text("T"), Text("S")}),
       MMI_OBJ_MENU, {0x00, 0, 0, 0}},
      {"an item past the body", MMI_TAG_MENU_LAST,
       [&] { Bytes b = Cat({menu, {0x9F, 0x88, 0x03, 0x05, 'x'}}); return b; }(), MMI_OBJ_MENU, {0x00, 0, 0, 0}},
      {"items that are no text_last count with empty texts", MMI_TAG_LIST_LAST,
       Cat({{0x00}, Text("T"), Text("S", 0x9F8804), Text("B"), Text("x", 0x9F8804), Text("y")}), MMI_OBJ_LIST,
       Cat({{0x02}, Str(std::string("T\0\0B\0\0y\0", 8))})},
      {"only the choice byte", MMI_TAG_MENU_LAST, {0x01}, MMI_OBJ_MENU, {0x00, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FromCam(c.tag, c.body);
    EXPECT_EQ(c.kind, mmi_pending_kind());
    auto [kind, bytes] = Fetch();
    EXPECT_EQ(c.kind, kind);
    EXPECT_EQ(c.fetched, bytes);
    EXPECT_EQ(MMI_OBJ_NONE, mmi_pending_kind());  // fetched once
  }
  EXPECT_TRUE(box_.Take().empty());
}

// The three texts take 6 + 4 + 7 = 17 bytes, items 0 to 9 take 70 and items 10 to 99 take 720,
// together 807. From there an item costs 9 bytes, so 23 more bring the length to 1014, and with 3
// bytes in front 1017 of the 1018 are used.
TEST_F(MmiResource, ALongMenuIsShortenedByWholeItems) {
  Bytes body = Cat({{0x00}, Text("Title"), Text("Sub"), Text("Bottom")});
  for (int i = 0; i < 300; ++i) body = Cat({body, Text("Item " + std::to_string(i))});
  FromCam(MMI_TAG_MENU_LAST, body);
  Bytes area(1018, 0xEE);
  ASSERT_EQ(MMI_OBJ_MENU, mmi_get_object(area.data(), area.size()));
  const size_t n = size_t(area[0] | area[1] << 8);
  ASSERT_LE(n + 3, area.size());
  const uint8_t count = area[2];
  // The texts after the count byte: three, then count items, each ending in a NUL.
  std::vector<std::string> texts;
  std::string cur;
  for (size_t i = 3; i < 3 + n; ++i) {
    // std::exchange moves the finished text out and leaves cur empty for the next one.
    if (area[i] == 0) texts.push_back(std::exchange(cur, {}));
    else cur.push_back(char(area[i]));
  }
  // Anything left in cur would mean that the last text was cut before its NUL.
  EXPECT_TRUE(cur.empty());
  ASSERT_EQ(size_t(count) + 3, texts.size());
  EXPECT_EQ("Title", texts[0]);
  // The last text matches the count, which shows that items are dropped from the end.
  EXPECT_EQ("Item " + std::to_string(count - 1), texts.back());
  EXPECT_GT(count, 100);
  EXPECT_GT(n + 3 + 8, area.size());  // the next item would not have fitted
}

// Id 0 sends the id byte without text, and id 2 is refused with -1 although the session is open.
// The 200 characters are cut to 126, which with the id makes 127 bytes, the most that a one-byte
// APDU length can express.
TEST_F(MmiResource, AnswersGoBackOnTheSession) {
  const Bytes longText(200, 'x');
  EXPECT_EQ(0, mmi_answ(1, Str("1234").data(), 4));
  EXPECT_EQ(0, mmi_answ(0, nullptr, 0));
  EXPECT_EQ(0, mmi_answ(1, longText.data(), longText.size()));
  EXPECT_EQ(-1, mmi_answ(2, nullptr, 0));
  EXPECT_EQ(0, mmi_menu_answ(2));
  EXPECT_EQ(0, mmi_close());
  EXPECT_EQ((std::vector<Bytes>{Apdu(3, MMI_TAG_ANSW, Cat({{0x01}, Str("1234")})), Apdu(3, MMI_TAG_ANSW, {0x00}),
                                Apdu(3, MMI_TAG_ANSW, Cat({{0x01}, Bytes(126, 'x')})),
                                Apdu(3, MMI_TAG_MENU_ANSW, {0x02}), Apdu(3, MMI_TAG_CLOSE_MMI, {0x00})}),
            box_.Take());

  // Without a session the return codes differ: mmi_answ and mmi_close give -4, mmi_menu_answ gives
  // -1. Nothing is posted in any of the three cases.
  Give(mmi_on_message, Closed(3));
  EXPECT_FALSE(mmi_session_open());
  EXPECT_EQ(-4, mmi_answ(1, nullptr, 0));
  EXPECT_EQ(-1, mmi_menu_answ(1));
  EXPECT_EQ(-4, mmi_close());
  EXPECT_TRUE(box_.Take().empty());
}

// A second session is refused as busy, and closing that refused number must not end the real one
// on 3. Of the display control requests just {0x01, 0x01} is answered; another mode, another
// command or a missing mode byte gets no reply.
TEST_F(MmiResource, OneSessionAndHighLevelModeOnly) {
  Give(mmi_on_message, RE_OpenRequest(4, 1));
  Give(mmi_on_message, Closed(4));  // not the open session
  EXPECT_TRUE(mmi_session_open());
  FromCam(MMI_TAG_DISPLAY_CONTROL, {0x01, 0x01});
  FromCam(MMI_TAG_DISPLAY_CONTROL, {0x01, 0x02});
  FromCam(MMI_TAG_DISPLAY_CONTROL, {0x02});
  FromCam(MMI_TAG_DISPLAY_CONTROL, {0x01});
  FromCam(MMI_TAG_CLOSE_MMI, {0x00});
  EXPECT_EQ((std::vector<Bytes>{RE_OpenResponse(4, 1, SS_STATUS_BUSY), Apdu(3, MMI_TAG_DISPLAY_REPLY, {0x01, 0x01})}),
            box_.Take());
  Give(mmi_on_message, Closed(3));
  // Once session 3 is closed the resource is free again and accepts a different session number.
  Give(mmi_on_message, RE_OpenRequest(5, 2));
  EXPECT_EQ(std::vector<Bytes>{RE_OpenResponse(5, 2, SS_STATUS_OK)}, box_.Take());
}

TEST_F(MmiResource, ObjectsInOneRecordAndAWalkThatRunsPastIt) {
  // An enq followed by a menu in one record: the menu is the pending object.
  Bytes both = Cat({apdu_build(MMI_TAG_ENQ, Bytes{0x00, 0x02}), apdu_build(MMI_TAG_MENU_LAST, Cat({{0x00}, Text("M"), Text(""), Text("")}))});
  Give(mmi_on_message, RE_Build(RE_APDU, 3, both));
  EXPECT_EQ(MMI_OBJ_MENU, mmi_pending_kind());
  // Cleared by hand so that the next check cannot pass on the menu left over from the first
  // record.
  mmi_set_pending_kind(MMI_OBJ_NONE);
  // The second APDU claims more than the record holds: the first one still counts.
  Bytes cut = Cat({apdu_build(MMI_TAG_ENQ, Bytes{0x00, 0x02}), {0x9F, 0x88, 0x09, 0x10, 0x00}});
  Give(mmi_on_message, RE_Build(RE_APDU, 3, cut));
  EXPECT_EQ(MMI_OBJ_ENQUIRY, mmi_pending_kind());
  EXPECT_EQ(-1, mmi_on_message(nullptr, 0));
}

}  // namespace
