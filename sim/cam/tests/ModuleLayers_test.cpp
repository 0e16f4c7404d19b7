// The module's link and transport ends and the byte coding they share.
#include <gtest/gtest.h>

#include <vector>

#include "sim/cam/ModuleCoding.h"
#include "sim/cam/ModuleLink.h"
#include "sim/cam/ModuleTransport.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ModuleCoding, LengthFieldsInEveryForm) {
  struct {
    size_t length;
    // Least number of length bytes after the leading count byte. Zero asks for the shortest form,
    // so 127 stays one byte and 128 becomes 81 80, while 5 with a minimum of 2 is padded to 82 00
    // 05 and must still read back as 5.
    int minBytes;
    Bytes coded;
  } cases[] = {
      {0, 0, {0x00}},           {127, 0, {0x7F}},         {128, 0, {0x81, 0x80}},     {255, 0, {0x81, 0xFF}},
      {256, 0, {0x82, 0x01, 0x00}}, {65536, 0, {0x83, 0x01, 0x00, 0x00}}, {5, 2, {0x82, 0x00, 0x05}},
      {5, 1, {0x81, 0x05}},
  };
  for (const auto& c : cases) {
    Bytes out;
    PutAsnLength(out, c.length, c.minBytes);
    EXPECT_EQ(c.coded, out) << c.length;
    rtl::ByteReader r(out);
    size_t back = 0;
    ASSERT_TRUE(GetAsnLength(r, back));
    EXPECT_EQ(c.length, back);
    EXPECT_TRUE(r.atEnd());
  }
  // In order: no data at all; 0x80, which announces zero length bytes; five length bytes, refused
  // although all five are there; two announced but one present.
  for (const Bytes& bad : {Bytes{}, Bytes{0x80}, Bytes{0x85, 1, 2, 3, 4, 5}, Bytes{0x82, 0x01}}) {
    rtl::ByteReader r(bad);
    size_t n = 0;
    EXPECT_FALSE(GetAsnLength(r, n)) << bad.size();
  }
}

TEST(ModuleCoding, ApduSequencesStopAtALengthRunningPastTheData) {
  // 9F8010 with an empty body, then 9F8031 with two body bytes. The first takes three tag bytes
  // and one length byte, so the second starts at offset 4.
  const Bytes two = {0x9F, 0x80, 0x10, 0x00, 0x9F, 0x80, 0x31, 0x02, 0x01, 0x00};
  std::vector<TApdu> list;
  ASSERT_TRUE(SplitApdus(two, list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(0x9F8010u, list[0].tag);
  EXPECT_EQ(0x9F8031u, list[1].tag);
  EXPECT_EQ(Bytes({0x01, 0x00}), Bytes(list[1].body.begin(), list[1].body.end()));
  EXPECT_EQ(Bytes(two.begin() + 4, two.end()), Bytes(list[1].whole.begin(), list[1].whole.end()));

  // The second APDU announces five body bytes and has one. The split fails, yet the APDU read
  // before it stays in the list.
  const Bytes cut = {0x9F, 0x80, 0x10, 0x00, 0x9F, 0x80, 0x31, 0x05, 0x01};
  list.clear();
  EXPECT_FALSE(SplitApdus(cut, list));
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ(Bytes({0x9F, 0x88, 0x0B, 0x01, 0x02}), MakeApdu(0x9F880B, Bytes{0x02}));
}

TEST(ModuleLink, CutsToTheBufferSizeAndJoinsPerConnection) {
  Bytes tpdu(30);
  for (size_t i = 0; i < tpdu.size(); ++i) tpdu[i] = uint8_t(i);
  struct {
    size_t tpduSize;
    // The size includes the two header bytes of an LPDU: 16 leaves 14 for data, so 30 bytes go as
    // 14, 14 and 2. A TPDU of exactly 14 fills one LPDU and no empty one follows.
    uint16_t buffer;
    std::vector<size_t> dataBytes;
  } cases[] = {{30, 16, {14, 14, 2}}, {14, 16, {14}}, {15, 16, {14, 1}}, {1, 256, {1}}, {30, 256, {30}}};
  for (const auto& c : cases) {
    auto lpdus = TModuleLink::Cut(3, Bytes(tpdu.begin(), tpdu.begin() + std::ptrdiff_t(c.tpduSize)), c.buffer);
    ASSERT_EQ(c.dataBytes.size(), lpdus.size()) << c.tpduSize;
    TModuleLink join;
    for (size_t i = 0; i < lpdus.size(); ++i) {
      EXPECT_EQ(c.dataBytes[i] + 2, lpdus[i].size());
      EXPECT_EQ(3, lpdus[i][0]);
      // 0x80 tells the receiver that more fragments follow; the last one carries 0x00, and only
      // then does Join hand out the TPDU.
      EXPECT_EQ(i + 1 < lpdus.size() ? 0x80 : 0x00, lpdus[i][1]);
      auto whole = join.Join(lpdus[i]);
      EXPECT_EQ(i + 1 == lpdus.size(), whole.has_value());
      if (whole) {
        EXPECT_EQ(Bytes(tpdu.begin(), tpdu.begin() + std::ptrdiff_t(c.tpduSize)), whole->bytes);
      }
    }
  }
  // Fragments of two connections interleave; a header-less LPDU is dropped.
  TModuleLink join;
  EXPECT_FALSE(join.Join(Bytes{1, 0x80, 0xA0}));
  EXPECT_FALSE(join.Join(Bytes{2, 0x80, 0x81}));
  // This is the one error counted below. It leaves the 0xA0 already held for connection 1 in
  // place, so that TPDU can still be completed.
  EXPECT_FALSE(join.Join(Bytes{1}));
  auto two = join.Join(Bytes{2, 0x00, 0x01, 0x02});
  auto one = join.Join(Bytes{1, 0x00, 0x01, 0x01});
  ASSERT_TRUE(one && two);
  EXPECT_EQ(Bytes({0xA0, 0x01, 0x01}), one->bytes);
  EXPECT_EQ(Bytes({0x81, 0x01, 0x02}), two->bytes);
  EXPECT_EQ(1, join.Errors());
}

// A transport user that records what reaches it and can queue an SPDU when a
// connection comes up.
struct TUser : TModuleTransport::IUser {
  TModuleTransport* transport = nullptr;
  std::vector<uint8_t> created, deleted;
  std::vector<Bytes> spdus;
  Bytes onCreate;
  void TcCreated(uint8_t tcid) override {
    created.push_back(tcid);
    // Runs inside the transport's own callback, so SendSpdu has to work while create_t_c is still
    // being handled. The SPDU is only queued here; the host fetches it with T_RCV.
    if (!onCreate.empty()) transport->SendSpdu(tcid, onCreate);
  }
  void TcDeleted(uint8_t tcid) override { deleted.push_back(tcid); }
  void SpduReceived(uint8_t, Bytes spdu) override { spdus.push_back(std::move(spdu)); }
};

class ModuleTransport : public ::testing::Test {
protected:
  ModuleTransport() { user_.transport = &t_; }
  Bytes Host(uint8_t tcid, const Bytes& tpdu) { return t_.FromHost(tcid, tpdu); }
  // Must stay declared before t_, which takes a reference to it. The pointer back to t_ is set in
  // the constructor body, when both exist.
  TUser user_;
  TModuleTransport t_{user_};
};

TEST_F(ModuleTransport, AnswersEachHostTpduWithItsResponseAndStatus) {
  user_.onCreate = {0x91, 0x04, 0x00, 0x01, 0x00, 0x41};
  // The steps share one connection and depend on their order. The last byte of each status is 0x80
  // while data waits for T_RCV and 0x00 otherwise, so create_t_c shows 0x80 because of the SPDU
  // queued by onCreate.
  struct {
    const char* what;
    Bytes host;
    Bytes answer;
  } steps[] = {
      {"poll before the connection", {0xA0, 0x01, 0x01}, {}},
      {"create_t_c", {0x82, 0x01, 0x01}, {0x83, 0x01, 0x01, 0x80, 0x02, 0x01, 0x80}},
      {"T_RCV", {0x81, 0x01, 0x01}, {0xA0, 0x07, 0x01, 0x91, 0x04, 0x00, 0x01, 0x00, 0x41, 0x80, 0x02, 0x01, 0x00}},
      {"poll", {0xA0, 0x01, 0x01}, {0x80, 0x02, 0x01, 0x00}},
      {"poll in the 0x81 form", {0xA0, 0x81, 0x01, 0x01}, {0x80, 0x02, 0x01, 0x00}},
      {"T_RCV with nothing waiting", {0x81, 0x01, 0x01}, {0x80, 0x02, 0x01, 0x00}},
      {"wrong tcid inside", {0xA0, 0x01, 0x02}, {}},
      {"length past the TPDU", {0xA0, 0x03, 0x01, 0x00}, {}},
      {"a tag only the module sends", {0x83, 0x01, 0x01}, {}},
      {"t_data_more", {0xA1, 0x03, 0x01, 0x90, 0x02}, {0x80, 0x02, 0x01, 0x00}},
      {"t_data_last ends the SPDU", {0xA0, 0x03, 0x01, 0x00, 0x01}, {0x80, 0x02, 0x01, 0x00}},
      {"delete_t_c", {0x84, 0x01, 0x01}, {0x85, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00}},
      {"poll after the delete", {0xA0, 0x01, 0x01}, {}},
  };
  for (const auto& s : steps) EXPECT_EQ(s.answer, Host(1, s.host)) << s.what;
  EXPECT_EQ(std::vector<uint8_t>({1}), user_.created);
  EXPECT_EQ(std::vector<uint8_t>({1}), user_.deleted);
  // The more and last fragments, 90 02 and 00 01, reach the user as a single SPDU.
  EXPECT_EQ(std::vector<Bytes>({{0x90, 0x02, 0x00, 0x01}}), user_.spdus);
  // One error for each step with an empty answer: the polls before and after the connection, the
  // wrong tcid, the overlong length and the module-only tag.
  EXPECT_EQ(5, t_.Errors());
}

TEST_F(ModuleTransport, ModuleRequestsAndDeletesConnectionsInAnswerToPolls) {
  Host(1, {0x82, 0x01, 0x01});
  t_.RequestTc(1);
  // RequestTc only queues; the request goes out ahead of the status in the answer to the next
  // poll.
  EXPECT_EQ(Bytes({0x86, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00}), Host(1, {0xA0, 0x01, 0x01}));
  EXPECT_EQ(Bytes({0x80, 0x02, 0x01, 0x00}), Host(1, {0x87, 0x02, 0x01, 0x02}));
  EXPECT_EQ(Bytes({0x83, 0x01, 0x02, 0x80, 0x02, 0x02, 0x00}), Host(2, {0x82, 0x01, 0x02}));
  // Pairs the connection that carried new_t_c with the new tcid it named. Connection 2 itself
  // comes up through its own create_t_c.
  EXPECT_EQ((std::vector<std::pair<uint8_t, uint8_t>>{{1, 2}}), t_.NewTcs());
  t_.RequestTc(2);
  Host(2, {0xA0, 0x01, 0x02});
  EXPECT_EQ(Bytes({0x80, 0x02, 0x02, 0x00}), Host(2, {0x88, 0x02, 0x02, 0x01}));
  EXPECT_EQ(Bytes({1}), t_.TcErrors());

  t_.DeleteTc(2);
  t_.SendSpdu(2, {0x95, 0x02, 0x00, 0x01});  // the delete wins: no DA
  // The connection lasts until the host confirms with 0x85, and that confirmation gets no answer,
  // not even a status.
  EXPECT_EQ(Bytes({0x84, 0x01, 0x02, 0x80, 0x02, 0x02, 0x00}), Host(2, {0xA0, 0x01, 0x02}));
  EXPECT_EQ(Bytes{}, Host(2, {0x85, 0x01, 0x02}));
  EXPECT_EQ(std::vector<uint8_t>({1}), t_.Connections());
  EXPECT_EQ(std::vector<uint8_t>({2}), user_.deleted);
  EXPECT_EQ(0, t_.Errors());
}

TEST_F(ModuleTransport, FaultsBendTheAnswers) {
  Host(1, {0x82, 0x01, 0x01});
  Bytes big(300, 0x5A);
  t_.SendSpdu(1, big);
  // The 300 bytes go as 200 and 100. The first length is 201 with the tcid, 0xC9, which needs the
  // 0x81 form; the second is 101, 0x65, and fits one byte.
  t_.Faults().dataPiece = 200;
  Bytes first = Host(1, {0x81, 0x01, 0x01});
  ASSERT_EQ(2u + 2 + 200 + 4, first.size());
  EXPECT_EQ(Bytes({0xA1, 0x81, 0xC9, 0x01}), Bytes(first.begin(), first.begin() + 4));
  EXPECT_EQ(Bytes({0x80, 0x02, 0x01, 0x80}), Bytes(first.end() - 4, first.end()));  // the rest waits
  Bytes last = Host(1, {0x81, 0x01, 0x01});
  EXPECT_EQ(Bytes({0xA0, 0x65, 0x01}), Bytes(last.begin(), last.begin() + 3));

  // Only the length byte changes, from 2 to 3; the bytes after it stay as they were.
  t_.Faults().lengthDelta = 1;
  EXPECT_EQ(Bytes({0x80, 0x03, 0x01, 0x00}), Host(1, {0xA0, 0x01, 0x01}));
  EXPECT_EQ(Bytes({0x80, 0x02, 0x01, 0x00}), Host(1, {0xA0, 0x01, 0x01}));  // once
  t_.Faults().lengthBytes = 2;
  t_.Faults().tcid = 7;
  EXPECT_EQ(Bytes({0x80, 0x82, 0x00, 0x02, 0x07, 0x00}), Host(1, {0xA0, 0x01, 0x01}));
  // Clears the length form and tcid set above before the next fault is tried.
  t_.Faults() = {};
  t_.Faults().trailing = {0xEE};
  EXPECT_EQ(Bytes({0x80, 0x02, 0x01, 0x00, 0xEE}), Host(1, {0xA0, 0x01, 0x01}));
  // Takes the place of the entire answer, status included.
  t_.Faults().replace = {0x87, 0x02, 0x01, 0x05};
  EXPECT_EQ(Bytes({0x87, 0x02, 0x01, 0x05}), Host(1, {0xA0, 0x01, 0x01}));
  EXPECT_EQ(Bytes({0x80, 0x02, 0x01, 0x00}), Host(1, {0xA0, 0x01, 0x01}));  // each once
  t_.Faults().noStatus = true;
  EXPECT_EQ(Bytes{}, Host(1, {0xA0, 0x01, 0x01}));
  t_.Faults().silent = true;
  // A silent module does not act on the TPDU either: the delete is ignored and the connection
  // stays up.
  EXPECT_EQ(Bytes{}, Host(1, {0x84, 0x01, 0x01}));
  EXPECT_TRUE(t_.Connected(1));
}

}  // namespace
}  // namespace sim
