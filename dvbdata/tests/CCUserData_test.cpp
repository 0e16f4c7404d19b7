/*
 * Checks that FindCCPairs pulls caption byte pairs out of hand-made user data and gives them the
 * right timing. UserData puts the start code 00 00 01 B2 before a body; Pairs runs the search and
 * gathers what its callback reports, so the expected lists fix content as well as order. The tests
 * cover the known layouts, blocks cut at every length, and several blocks in one buffer.
 */
#include "dvbdata/captions/CCUserData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dvb::FindCCPairs;
using dvb::TCCPair;
using dvb::TCCTiming;

namespace {

// In the cases below, blocks starting 43 43 or BB 02 give Now, while GA94 and 05 02 blocks give
// Queued.
constexpr TCCTiming Now = TCCTiming::Now, Queued = TCCTiming::Queued;

std::vector<TCCPair> Pairs(const std::vector<uint8_t>& bytes) {
  std::vector<TCCPair> out;
  FindCCPairs(bytes, [&](const TCCPair& p) { out.push_back(p); });
  return out;
}

std::vector<uint8_t> UserData(std::vector<uint8_t> body) {
  std::vector<uint8_t> d = {0x00, 0x00, 0x01, 0xB2};
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

struct Case {
  const char* name;
  std::vector<uint8_t> body;  // after 00 00 01 B2
  std::vector<TCCPair> pairs;
};

}  // namespace

TEST(CCUserData, EachCarriageYieldsItsPairs) {
  // Entry counts sit in the low bits: 0x83 means 3 entries, yet the pair in the fourth is expected
  // too, and the FE entry yields nothing, so three pairs come out. In the 05 02 bodies the kind is
  // byte 11, and kind 5 has a second kind at byte 18. The flag 0x04 after a pair doubles 94 2F but
  // not 41 42.
  const std::vector<Case> cases = {
      {"dvd, 3 entries rounded up to 4",
       {0x43, 0x43, 0x01, 0xF8, 0x83, 0xFF, 0x94, 0x20, 0xFE, 0x11, 0x22, 0xFF, 0xC1, 0xC2, 0xFF, 0x80, 0x80},
       {{0x94, 0x20, Now}, {0xC1, 0xC2, Now}, {0x80, 0x80, Now}}},
      {"dvd, count 0", {0x43, 0x43, 0x01, 0xF8, 0x00, 0xFF, 0x41, 0x42}, {}},
      {"bb 02 99 02", {0xBB, 0x02, 0x99, 0x02, 0, 0, 0x41, 0x42, 0, 0, 0x43, 0x44}, {{0x41, 0x42, Now}, {0x43, 0x44, Now}}},
      {"ga94, valid field-1 only",
       {'G', 'A', '9', '4', 0x03, 0xC4, 0xFF,
        0xFC, 0x41, 0x42,   // valid, field 1
        0xFD, 0x43, 0x44,   // field 2
        0xF8, 0x45, 0x46,   // not valid
        0xFC, 0x80, 0x80,   // null pair, still a pair
        0xFF},
       {{0x41, 0x42, Queued}, {0x80, 0x80, Queued}}},
      {"ga94, other type code", {'G', 'A', '9', '4', 0x06, 0xC1, 0xFF, 0xFC, 0x41, 0x42}, {}},
      {"05 02, kind 2, control pair repeated",
       {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x94, 0x2F, 0x04},
       {{0x94, 0x2F, Queued}, {0x94, 0x2F, Queued}}},
      {"05 02, kind 2, characters not repeated",
       {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x41, 0x42, 0x04},
       {{0x41, 0x42, Queued}}},
      {"05 02, kind 2, no repeat flag",
       {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x14, 0x2C, 0x00},
       {{0x14, 0x2C, Queued}}},
      {"05 02, kind 4",
       {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0x41, 0x42, 0x43, 0x44},
       {{0x41, 0x42, Queued}, {0x43, 0x44, Queued}}},
      {"05 02, kind 5, repeated form",
       {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x14, 0x20, 0x04, 0x99},
       {{0x14, 0x20, Queued}, {0x14, 0x20, Queued}}},
      {"05 02, kind 5, two pairs",
       {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0x01, 0, 0x41, 0x42, 0x43, 0x44},
       {{0x41, 0x42, Queued}, {0x43, 0x44, Queued}}},
      {"05 02, unknown kind", {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0x41, 0x42}, {}},
      {"unknown user data", {0x12, 0x34, 0x56, 0x78, 0xFF, 0x41, 0x42}, {}},
  };
  for (const Case& c : cases) {
    // A 14-byte video PES header with a PTS goes first, so the search has to pass another start
    // code, 00 00 01 E0, before it meets the user data.
    std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0, 1, 0, 1};
    auto ud = UserData(c.body);
    pes.insert(pes.end(), ud.begin(), ud.end());
    EXPECT_EQ(Pairs(pes), c.pairs) << c.name;
  }
}

TEST(CCUserData, TruncatedBlocksGiveOnlyTheWholePairs) {
  // Every carriage cut after each of its bytes: only pairs that are wholly
  // present come out, and nothing after the end is read (ASan watches).
  const std::vector<std::vector<uint8_t>> bodies = {
      {0x43, 0x43, 0x01, 0xF8, 0x02, 0xFF, 0x41, 0x42, 0xFF, 0x43, 0x44},
      {0xBB, 0x02, 0x99, 0x02, 0, 0, 0x41, 0x42, 0, 0, 0x43, 0x44},
      {'G', 'A', '9', '4', 0x03, 0xC2, 0xFF, 0xFC, 0x41, 0x42, 0xFC, 0x43, 0x44},
      {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0x41, 0x42, 0x43, 0x44},
      {0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0x01, 0, 0x41, 0x42, 0x43, 0x44},
  };
  for (const auto& body : bodies) {
    const auto full = UserData(body);
    const auto all = Pairs(full);
    // Two pairs per body are the precondition for indexing all[i] and for the bound of fewer than
    // two below.
    ASSERT_EQ(all.size(), 2u);
    for (size_t cut = 0; cut < full.size(); ++cut) {
      // A copy of its own, not a view into full: the bytes cut off would still lie behind a view,
      // and a read past its end would go unnoticed.
      const std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
      const auto got = Pairs(part);
      ASSERT_LE(got.size(), 2u);
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], all[i]);
      // The last pair ends the block, so it is never there when the block is cut.
      EXPECT_LT(got.size(), 2u) << "cut " << cut;
    }
  }
}

TEST(CCUserData, FindsSeveralBlocksAndStartCodesAtTheEdges) {
  auto a = UserData({0xBB, 0x02, 0x99, 0x02, 0, 0, 0x41, 0x42, 0, 0, 0x43, 0x44});
  auto b = UserData({'G', 'A', '9', '4', 0x03, 0xC1, 0xFF, 0xFC, 0x45, 0x46});
  std::vector<uint8_t> pes = {0x00, 0x00};  // a start code sharing zeros with the next
  pes.insert(pes.end(), a.begin(), a.end());
  pes.insert(pes.end(), b.begin(), b.end());
  pes.insert(pes.end(), {0x00, 0x00, 0x01, 0xB2});  // start code as the last bytes
  // Pairs come in stream order across blocks, each with the timing of its own block; the bare
  // start code at the end adds none.
  EXPECT_EQ(Pairs(pes), (std::vector<TCCPair>{{0x41, 0x42, Now}, {0x43, 0x44, Now}, {0x45, 0x46, Queued}}));
  EXPECT_TRUE(Pairs({}).empty());
  EXPECT_TRUE(Pairs({0x00, 0x00, 0x01}).empty());
}
