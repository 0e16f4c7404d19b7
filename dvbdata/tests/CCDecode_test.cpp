#include "dvbdata/captions/CCDecode.h"

#include <gtest/gtest.h>

#include "dvbdata/tests/CCTestStream.h"
#include "platform/rtl/Clock.h"

using namespace cctest;
using dvb::TCCDecode;
using testing_support::BuildTsPacket;
using testing_support::TsPacket;

namespace {

constexpr Pair PAC15 = Pac(15);

class CCDecodeTest : public ::testing::Test {
protected:
  CCDecodeTest() {
    dec.SetPid(kVideoPid);
    dec.SetNotifyWindow(posts.wnd);
    posts.Take();
  }
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped{clock};
  TCCDecode dec;
  Posts posts;
  Feeder feed{dec};
};

std::vector<Pair> operator+(std::vector<Pair> a, const std::vector<Pair>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(CCDecodeTest, QueuedPairsAreHandledInPresentationOrder) {
  // One pair per picture, in display order by PTS; the pictures arrive in
  // coded order (I P B B), so the pairs must be put back in order.
  const std::vector<Pair> display = {RCL, RCL, PAC15, {'A', 'B'}, {'C', 'D'}, EOC, EOC};
  const std::vector<int> coded = {0, 3, 1, 2, 6, 4, 5};
  for (int i : coded) feed.Pes(VideoPes(90000 + 3003 * uint64_t(i), Ga94({display[size_t(i)]})));
  EXPECT_EQ(dec.GetText(), "");  // the last pairs wait for later pictures
  for (int i = 7; i < 10; ++i) feed.Pes(VideoPes(90000 + 3003 * uint64_t(i), Ga94({})));
  EXPECT_EQ(dec.GetText(), "ABCD\r");
  EXPECT_TRUE(dec.HasData());
  EXPECT_EQ(posts.Take(), display.size());
  EXPECT_EQ(posts.other, 0u);
}

TEST_F(CCDecodeTest, EqualPairsOfOnePictureKeepTheirOrder) {
  feed.Pes(VideoPes(5000, Ga94({RU2, PAC15, {'a', 'b'}, {'c', 'd'}})));
  feed.Pes(VideoPes(5000, Ga94({{'e', 'f'}})));
  feed.Pes(VideoPes(8000, Ga94({})));
  feed.Pes(VideoPes(9000, Ga94({})));
  EXPECT_EQ(dec.GetText(), "abcdef\r");
}

TEST_F(CCDecodeTest, RepeatedCharacterPairsAreTextButRepeatedControlsActOnce) {
  feed.Now({RU2, RU2, PAC15, PAC15, {'b', 'a'}, {'a', 'a'}, {'a', 'a'}, {'d', '!'}});
  EXPECT_EQ(dec.GetText(), "baaaaad!\r");
  // A doubled end-of-caption flips the memories once, not back again.
  feed.Now({RCL, RCL, ENM, ENM, PAC15, PAC15, {'o', 'k'}, EOC, EOC});
  EXPECT_EQ(dec.GetText(), "ok\r");
  // The same control pair acts again once another pair came between.
  feed.Now({ENM, PAC15, {'x', 'y'}});
  EXPECT_EQ(dec.GetText(), "ok\r");
  feed.Now({EOC});
  EXPECT_EQ(dec.GetText(), "xy\r");
}

TEST_F(CCDecodeTest, NullPairsClearTheScreenAfterSevenIdleSeconds) {
  feed.Now({RU2, PAC15, {'h', 'i'}});
  posts.Take();
  clock.Advance(6000);
  feed.Now({{0x80, 0x80}, {0x80, 0x80}});
  EXPECT_EQ(dec.GetText(), "hi\r");
  EXPECT_EQ(posts.Take(), 0u);
  clock.Advance(1001);
  feed.Now({{0x80, 0x80}, {0x80, 0x80}, {0x80, 0x80}});
  EXPECT_EQ(dec.GetText(), "");
  EXPECT_EQ(posts.Take(), 1u);
  clock.Advance(3000);
  feed.Now({{0x80, 0x80}});
  EXPECT_EQ(posts.Take(), 0u);
}

TEST_F(CCDecodeTest, OtherChannelsAreSeenButChangeNothing) {
  feed.Now({RU2, PAC15, {'o', 'n', }, {'e', ' '}});
  posts.Take();
  EXPECT_TRUE(dec.HasChannel(1));
  EXPECT_FALSE(dec.HasChannel(2));
  feed.Now({{0x1C, 0x25}, {0x1C, 0x2D}, {'t', 'w'}, {'o', '!'}, {0x1C, 0x2C}});
  EXPECT_EQ(dec.GetText(), "one\r");
  EXPECT_EQ(posts.Take(), 0u);
  EXPECT_TRUE(dec.HasChannel(2));
  EXPECT_FALSE(dec.HasChannel(3));
  EXPECT_FALSE(dec.HasChannel(0));
  EXPECT_FALSE(dec.HasChannel(5));
  // Back on channel 1.
  feed.Now({{0x14, 0x2D}, {'3', '!'}});
  EXPECT_EQ(dec.GetText(), "one\r3!\r");
  posts.Take();

  // Selecting channel 2 clears; its pairs now show.
  dec.SetChannel(2);
  EXPECT_EQ(posts.Take(), 1u);
  EXPECT_EQ(dec.GetText(), "");
  feed.Now({{0x1C, 0x25}, {0x1C, 0x60}, {'t', 'w'}, {'o', ' '}});
  EXPECT_EQ(dec.GetText(), "two\r");
  dec.SetChannel(2);
  dec.SetChannel(7);
  EXPECT_EQ(posts.Take(), 4u);  // the four pairs; same channel and bad numbers change nothing
}

TEST_F(CCDecodeTest, RowFiveAddressOfChannelOneDoesNotSwitchToChannelThree) {
  feed.Now({RCL, {0x15, 0x40}, {'r', '5'}, {0x15, 0x60}, {'r', '6'}, EOC});
  EXPECT_EQ(dec.GetText(), "r5\rr6\r");
  EXPECT_FALSE(dec.HasChannel(3));
  // The field-2 command form does announce channel 3.
  feed.Now({{0x15, 0x2C}});
  EXPECT_TRUE(dec.HasChannel(3));
  EXPECT_EQ(dec.GetText(), "r5\rr6\r");
}

TEST_F(CCDecodeTest, SetPidStartsOver) {
  feed.Now({RU2, PAC15, {'h', 'i'}, {0x1C, 0x2C}});
  posts.Take();
  dec.SetPid(kVideoPid);  // unchanged: nothing happens
  EXPECT_EQ(posts.Take(), 0u);
  EXPECT_TRUE(dec.HasData());
  dec.SetPid(0x200);
  EXPECT_EQ(posts.Take(), 1u);
  EXPECT_FALSE(dec.HasData());
  EXPECT_FALSE(dec.HasChannel(1));
  EXPECT_FALSE(dec.HasChannel(2));
  EXPECT_EQ(dec.GetText(), "");
  // The old PID is no longer taken.
  TsPacket p = feed.ts.Pes(kVideoPid, VideoPes(1, Dvd({{'x', 'x'}})))[0];
  EXPECT_FALSE(dec.ProcessPacket(p));
}

TEST_F(CCDecodeTest, PacketsTakenByPidAndAdaptationField) {
  struct Case {
    const char* name;
    uint16_t pid;
    uint8_t control;  // adaptation_field_control
    uint8_t afLength;
    bool taken;
  };
  const Case cases[] = {
      {"payload only", kVideoPid, 1, 0, true},      {"other pid", 0x101, 1, 0, false},
      {"adaptation only", kVideoPid, 2, 183, false}, {"reserved", kVideoPid, 0, 0, false},
      {"both", kVideoPid, 3, 20, true},              {"both, longest adaptation", kVideoPid, 3, 182, true},
      {"adaptation too long", kVideoPid, 3, 183, false},
  };
  for (const Case& c : cases) {
    TsPacket p{};
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = uint8_t(c.pid >> 8);
    p[2] = uint8_t(c.pid);
    p[3] = uint8_t(c.control << 4);
    p[4] = c.afLength;
    EXPECT_EQ(dec.ProcessPacket(p), c.taken) << c.name;
  }
  TCCDecode any;  // PID 8191 takes every PID
  TsPacket p = feed.ts.Pes(0x1234, VideoPes(1, Dvd({})))[0];
  EXPECT_TRUE(any.ProcessPacket(p));
  EXPECT_FALSE(any.ProcessPacket(std::span(p).first(187)));
}

TEST_F(CCDecodeTest, UnboundedPesIsDecodedAtTheNextUnitStart) {
  feed.Pes(VideoPes(1, Dvd({RU2, PAC15, {'o', 'k'}}), /*unbounded=*/true));
  EXPECT_EQ(dec.GetText(), "");
  feed.Pes(VideoPes(2, {}, true));
  EXPECT_EQ(dec.GetText(), "ok\r");
}

TEST_F(CCDecodeTest, LongPesOverSeveralPackets) {
  std::vector<uint8_t> ud = Dvd({RU2, PAC15, {'l', 'o'}, {'n', 'g'}});
  ud.insert(ud.begin(), 1000, 0x55);
  feed.Pes(VideoPes(1, ud));
  EXPECT_EQ(dec.GetText(), "long\r");
}

TEST_F(CCDecodeTest, SearchStaysWithinThePes) {
  // A bounded PES whose last packet carries bytes after the PES end (no
  // adaptation stuffing): a user-data block there is not part of the PES.
  const auto pes = VideoPes(1, Dvd({RU2, PAC15, {'i', 'n'}}));
  std::vector<uint8_t> payload = pes;
  const auto junk = Dvd({{'o', 'u'}, {'t', '!'}});
  payload.insert(payload.end(), junk.begin(), junk.end());
  ASSERT_LT(payload.size(), 184u);
  dec.ProcessPacket(BuildTsPacket({.pid = kVideoPid, .unitStart = true, .payload = payload}));
  EXPECT_EQ(dec.GetText(), "in\r");

  // A block cut by the PES end takes no pair from the bytes that follow.
  auto cut = VideoPes(1, {});
  const auto block = Dvd({{'a', 'b'}, {'c', 'd'}});
  auto body = std::vector<uint8_t>(cut.begin(), cut.end() - 8);  // picture header only, no slice
  body.insert(body.end(), block.begin(), block.end() - 3);          // second entry missing
  body[4] = uint8_t((body.size() - 6) >> 8);
  body[5] = uint8_t(body.size() - 6);
  body.insert(body.end(), {0xFF, OddParity('c'), OddParity('d')});  // after the PES end
  dec.ProcessPacket(BuildTsPacket({.pid = kVideoPid, .unitStart = true, .payload = body}));
  EXPECT_EQ(dec.GetText(), "inab\r");
}

TEST_F(CCDecodeTest, CollectionStartsAtAUnitStart) {
  // Joined mid-PES: the tail of an earlier PES (with a user-data block of its
  // own) is not taken for a PES.
  auto tail = Dvd({RU2, PAC15, {'n', 'o'}});
  tail.resize(184, 0xFF);
  dec.ProcessPacket(BuildTsPacket({.pid = kVideoPid, .unitStart = false, .payload = tail}));
  feed.Pes(VideoPes(1, Dvd({RU2, PAC15, {'y', 'e'}, {'s', ' '}})));
  EXPECT_EQ(dec.GetText(), "yes\r");
}

TEST_F(CCDecodeTest, PesWithoutPtsKeepsThePreviousOne) {
  feed.Pes(VideoPes(9000, Ga94(std::vector<Pair>{RU2, PAC15} + TextPairs("ab"))));
  feed.Pes(VideoPes(std::nullopt, Ga94(TextPairs("cd"))));
  feed.Pes(VideoPes(12000, Ga94(TextPairs("ef"))));
  feed.Pes(VideoPes(15000, {}));
  feed.Pes(VideoPes(18000, {}));
  EXPECT_EQ(dec.GetText(), "abcdef\r");
}

TEST_F(CCDecodeTest, PairsWaitingWhenTimeGoesBackAreNotLeftBehind) {
  // PTS wraps (or the stream jumps back): the pairs queued before the jump
  // come first instead of waiting for their time to come round again.
  const uint64_t late = (uint64_t(1) << 33) - 9000;
  feed.Pes(VideoPes(late - 3003, Ga94({RU2, PAC15})));
  feed.Pes(VideoPes(late, Ga94({{'a', 'b'}})));
  feed.Pes(VideoPes(1000, Ga94({{'c', 'd'}})));
  feed.Pes(VideoPes(4003, Ga94({})));
  feed.Pes(VideoPes(7006, Ga94({})));
  EXPECT_EQ(dec.GetText(), "abcd\r");
}

TEST_F(CCDecodeTest, ZeroPtsAndZeroPairsAreNotQueued) {
  feed.Pes(VideoPes(0, Ga94({RU2, PAC15, {'n', 'o'}})));
  feed.Pes(VideoPes(100, Ga94({})));
  feed.Pes(VideoPes(200, Ga94({})));
  EXPECT_EQ(dec.GetText(), "");
  EXPECT_EQ(posts.Take(), 0u);
}

TEST_F(CCDecodeTest, ClearEmptiesScreenAndQueue) {
  feed.Pes(VideoPes(1000, Ga94({RU2, PAC15, {'n', 'o'}})));
  dec.Clear();
  EXPECT_EQ(posts.Take(), 1u);
  feed.Pes(VideoPes(2000, Ga94({})));
  feed.Pes(VideoPes(3000, Ga94({})));
  EXPECT_EQ(dec.GetText(), "");
  dec.SetNotifyWindow(win::HWND{});
  dec.Clear();
  EXPECT_EQ(posts.Take(), 0u);
}

TEST(CCDecoder, OneDecoderForTheProgram) {
  EXPECT_EQ(&dvb::GetCCDecoder(), &dvb::GetCCDecoder());
}
