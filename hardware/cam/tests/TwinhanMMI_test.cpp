// The Twinhan drivers' MMI blocks: every field of a TMMIObject lands at its
// offset in the small and the large form, item counts are cut to what each
// form holds, and a block a driver wrote reads back into the object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/cam/UTwinhanMMI.h"
#include "platform/bda/VendorCi.h"

using namespace hardware;

namespace {

// Every text field and item with its own marker in its first and last byte.
TMMIObject Marked(int32_t items) {
  TMMIObject o;
  auto mark = [](auto& field, char first, char last) {
    field.front() = first;
    field.back() = last;
  };
  mark(o.Title, 'T', 't');
  mark(o.SubTitle, 'S', 's');
  mark(o.BottomLine, 'B', 'b');
  mark(o.EnquiryText, 'E', 'e');
  mark(o.AnswerText, 'A', 'a');
  for (size_t i = 0; i < MMIMaxItems; ++i) mark(o.Items[i], char(0x40 + i), char(0x60 + i));
  o.ItemCount = items;
  o.Reserved = 0x11223344;
  o.Blind = -1;
  o.AnswerLength = 0x0A0B0C0D;
  o.Answer = 0x01020304;
  o.Kind = mkEnquiry;
  return o;
}

int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

struct FieldRow {
  const char* name;
  size_t small, large, width;
  char first, last;
};

TEST(TwinhanMMI, EveryFieldLandsAtItsOffsetInBothForms) {
  const TMMIObject o = Marked(12);
  const auto small = TwinhanMMIForm(o, false), large = TwinhanMMIForm(o, true);
  ASSERT_EQ(small.size(), 1684u);
  ASSERT_EQ(large.size(), 33944u);
  const FieldRow texts[] = {
      {"Title", 0, 0, 256, 'T', 't'},
      {"SubTitle", 256, 256, 256, 'S', 's'},
      {"BottomLine", 512, 512, 256, 'B', 'b'},
      {"Item0", 768, 768, 42, 0x40, 0x60},
      {"Item1", 810, 896, 42, 0x41, 0x61},
      {"Item8", 1104, 768 + 8 * 128, 42, 0x48, 0x68},
      {"EnquiryText", 1164, 33424, 256, 'E', 'e'},
      {"AnswerText", 1424, 33684, 256, 'A', 'a'},
  };
  for (const FieldRow& f : texts) {
    EXPECT_EQ(small[f.small], uint8_t(f.first)) << f.name;
    EXPECT_EQ(small[f.small + f.width - 1], uint8_t(f.last)) << f.name;
    EXPECT_EQ(large[f.large], uint8_t(f.first)) << f.name;
    EXPECT_EQ(large[f.large + f.width - 1], uint8_t(f.last)) << f.name;
  }
  // The small form holds the object's bytes up to the count: two bytes of item 9 too.
  EXPECT_EQ(small[1146], 0x49);
  EXPECT_EQ(small[1147], 0);
  // The large form has only the items in their slots, the slot's rest zero.
  EXPECT_EQ(large[768 + 42], 0);
  EXPECT_EQ(large[768 + 11 * 128], 0x4B);
  EXPECT_EQ(large[768 + 12 * 128], 0);

  const struct {
    const char* name;
    size_t small, large;
    int32_t value;
  } ints[] = {
      {"ItemCount", 1148, 33408, 12}, {"Reserved", 1152, 33412, 0x11223344}, {"Blind", 1156, 33416, -1},
      {"AnswerLength", 1160, 33420, 0x0A0B0C0D}, {"Answer", 1420, 33680, 0x01020304}, {"Kind", 1680, 33940, mkEnquiry},
  };
  for (const auto& f : ints) {
    EXPECT_EQ(I32At(large, f.large), f.value) << f.name;
    EXPECT_EQ(I32At(small, f.small), f.name == std::string("ItemCount") ? 9 : f.value) << f.name;
  }
}

TEST(TwinhanMMI, RoundTripsKeepWhatEachFormHolds) {
  const struct {
    bool large;
    int32_t items, kept;
  } cases[] = {{false, 12, 9}, {false, 3, 3}, {true, 40, 32}, {true, 32, 32}, {true, 5, 5}};
  for (const auto& c : cases) {
    TMMIObject o = Marked(std::min<int32_t>(c.items, MMIMaxItems));
    auto form = TwinhanMMIForm(o, c.large);
    if (c.large) {  // a driver may announce more items than an object takes
      form[33408] = uint8_t(c.items);
      form[768 + 39 * 128] = 'x';
    }
    TMMIObject back;
    ASSERT_TRUE(ReadTwinhanMMIForm(form, c.large, back));
    EXPECT_EQ(back.ItemCount, c.kept) << c.items;
    for (int32_t i = 0; i < c.kept; ++i) EXPECT_EQ(back.Items[size_t(i)], o.Items[size_t(i)]) << i;
    EXPECT_EQ(back.Title, o.Title);
    EXPECT_EQ(back.SubTitle, o.SubTitle);
    EXPECT_EQ(back.BottomLine, o.BottomLine);
    EXPECT_EQ(back.EnquiryText, o.EnquiryText);
    EXPECT_EQ(back.AnswerText, o.AnswerText);
    EXPECT_EQ(back.Reserved, o.Reserved);
    EXPECT_EQ(back.Blind, o.Blind);
    EXPECT_EQ(back.AnswerLength, o.AnswerLength);
    EXPECT_EQ(back.Answer, o.Answer);
    EXPECT_EQ(back.Kind, o.Kind);
  }
}

TEST(TwinhanMMI, ABlockOfTheWrongSizeOrCountIsRefusedOrCut) {
  TMMIObject o;
  o.AddItem("kept");
  const TMMIObject before = o;
  EXPECT_FALSE(ReadTwinhanMMIForm(std::vector<uint8_t>(1683), false, o));
  EXPECT_FALSE(ReadTwinhanMMIForm(std::vector<uint8_t>(1684), true, o));
  EXPECT_EQ(o.Item(0), before.Item(0));
  std::vector<uint8_t> negative(1684);
  negative[1148] = negative[1149] = negative[1150] = negative[1151] = 0xFF;  // -1
  ASSERT_TRUE(ReadTwinhanMMIForm(negative, false, o));
  EXPECT_EQ(o.ItemCount, 0);
}

}  // namespace
