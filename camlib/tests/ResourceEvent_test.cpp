/*
 * Pins down the byte layout of the records exchanged between proxy and resources, and the tag and
 * length coding of the APDUs inside them. The tests call the build, parse and walk functions
 * directly on byte vectors, so they need no task, mailbox or clock and can run in any order.
 * Besides well-formed input they try lengths that disagree with the bytes present.
 */
#include "camlib/ResourceEvent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ResourceEvent, RecordLayoutIsKindLengthSsnbData) {
  // The length takes four bytes, low byte first, and counts everything after it: two for the ssnb
  // and one for the tcid make 3.
  EXPECT_EQ(Bytes({0, 3, 0, 0, 0, 0x05, 0x00, 0x02}), RE_OpenRequest(5, 2));
  EXPECT_EQ(Bytes({1, 4, 0, 0, 0, 0x21, 0x01, 0x02, 0xF1}), RE_OpenResponse(0x121, 2, 0xF1));
  EXPECT_EQ(Bytes({2, 2, 0, 0, 0, 0x07, 0x00}), RE_CloseRequest(7));
  // This kind has no ssnb, so the length covers the tcid alone.
  EXPECT_EQ(Bytes({7, 1, 0, 0, 0, 0x03}), RE_TcDeleted(3));
  EXPECT_EQ(Bytes({6, 6, 0, 0, 0, 0x01, 0x00, 0x9F, 0x80, 0x10, 0x00}), RE_Apdu(1, 0x9F8010));
}

TEST(ResourceEvent, ParseChecksTheLengthAgainstTheBuffer) {
  Bytes r = RE_OpenResponse(9, 4, 0);
  auto e = RE_Parse(r.data(), r.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(RE_OPEN_SESSION_RESPONSE, e->kind);
  EXPECT_EQ(9, e->ssnb);
  EXPECT_EQ(4, e->tcid);
  // The data still begins with the tcid, although the parser also returns it as a field.
  EXPECT_EQ(Bytes({4, 0}), Bytes(e->data.begin(), e->data.end()));
  // One byte short and, below, one byte over are both refused: the length must match the buffer
  // exactly.
  EXPECT_FALSE(RE_Parse(r.data(), r.size() - 1));
  r.push_back(0);
  EXPECT_FALSE(RE_Parse(r.data(), r.size()));
  EXPECT_FALSE(RE_Parse(nullptr, 0));
  // The length agrees with the buffer, but one byte cannot hold the ssnb this kind needs.
  const Bytes noSsnb = {2, 1, 0, 0, 0, 7};
  EXPECT_FALSE(RE_Parse(noSsnb.data(), noSsnb.size()));
  // Header size plus this length wraps in 32 bits: 5 + 0xFFFFFFFF gives 4.
  const Bytes huge = {6, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0};
  EXPECT_FALSE(RE_Parse(huge.data(), huge.size()));
  Bytes t = RE_TcDeleted(6);
  e = RE_Parse(t.data(), t.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(6, e->tcid);
  EXPECT_TRUE(e->data.empty());
}

TEST(ApduCoding, LengthWrittenShortOrAsFourBytes) {
  const struct { uint32_t length; Bytes coded; } cases[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x84, 0, 0, 0, 0x80}}, {0x12345678, {0x84, 0x12, 0x34, 0x56, 0x78}}};
  for (const auto& c : cases) {
    // Room for the longest form, 0x84 and four length bytes.
    uint8_t out[5];
    const size_t n = apdu_write_length(c.length, out);
    EXPECT_EQ(c.coded, Bytes(out, out + n)) << c.length;
  }
}

TEST(ApduCoding, ReadAcceptsOneToFourLengthBytesThatArePresent) {
  const struct { Bytes in; bool ok; size_t length; size_t body; } cases[] = {
      {{0x9F, 0x80, 0x10, 0x00}, true, 0, 4},
      {{0x9F, 0x80, 0x10, 0x7F}, true, 127, 4},
      {{0x9F, 0x80, 0x10, 0x81, 0xC8}, true, 200, 5},
      {{0x9F, 0x80, 0x10, 0x82, 0x01, 0x00}, true, 256, 6},
      {{0x9F, 0x80, 0x10, 0x84, 0, 0, 0, 0x80}, true, 128, 8},
      {{0x9F, 0x80, 0x10, 0x80}, false, 0, 0},                    // no length bytes
      {{0x9F, 0x80, 0x10, 0x85, 0, 0, 0, 0, 1}, false, 0, 0},      // more than four
      {{0x9F, 0x80, 0x10, 0x82, 0x01}, false, 0, 0},              // one of two missing
      {{0x9F, 0x80, 0x10}, false, 0, 0},
      {{0x9F, 0x80}, false, 0, 0},
  };
  // The body offset is three tag bytes, the first length byte and any that follow it: 0x82 gives 3
  // + 1 + 2 = 6. Only the header has to be present, so a length of 127 with no body is still
  // accepted.
  for (const auto& c : cases) {
    TApduHeader h;
    ASSERT_EQ(c.ok, apdu_read_tag_length(c.in, h)) << ::testing::PrintToString(c.in);
    if (!c.ok) continue;
    EXPECT_EQ(0x9F8010u, h.tag);
    EXPECT_EQ(c.length, h.length);
    EXPECT_EQ(c.body, h.bodyOffset);
  }
}

TEST(ApduCoding, WalkStopsAtAnApduRunningPastTheEnd) {
  Bytes row = apdu_build(0x9F8010);
  const Bytes second = apdu_build(0x9F8011, Bytes(200, 0xAB));
  row.insert(row.end(), second.begin(), second.end());
  std::vector<std::pair<uint32_t, size_t>> seen;
  auto collect = [&](uint32_t tag, std::span<const uint8_t> body) { seen.emplace_back(tag, body.size()); };
  EXPECT_TRUE(apdu_for_each(row, collect));
  EXPECT_EQ((std::vector<std::pair<uint32_t, size_t>>{{0x9F8010, 0}, {0x9F8011, 200}}), seen);
  seen.clear();
  // The second APDU still claims 200 bytes but only 199 are left. It is not passed on even in
  // part, while the first has already been delivered when the walk returns false.
  row.pop_back();
  EXPECT_FALSE(apdu_for_each(row, collect));
  EXPECT_EQ((std::vector<std::pair<uint32_t, size_t>>{{0x9F8010, 0}}), seen);
}

}  // namespace
