// The generated demo multiplexes as a receiver meets them, and the pieces
// that make them.
#include <gtest/gtest.h>

#include <map>

#include "platform/rtl/Files.h"
#include "sim/broadcast/app/Encoder.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/broadcast/app/SiTables.h"
#include "testing/TsBuilder.h"

using namespace broadcast;

namespace {

// gtest's ASSERT macros need a void function, so a failed read is recorded with EXPECT and the
// caller goes on with whatever bytes holds.
std::vector<uint8_t> DemoFile(const Multiplex& mux) {
  std::string bytes;
  EXPECT_TRUE(rtl::ReadFileBytes(std::string(ORVANTA_DEMO_DIR) + "/" + mux.file, bytes)) << mux.file;
  return {bytes.begin(), bytes.end()};
}

// Joins the 33-bit base, which ends in the top bit of p[10], and the 9-bit extension into one 27
// MHz count: a base of 90000 with extension 0 gives 27,000,000, one second. The caller must have
// checked that the packet carries a PCR.
uint64_t Pcr(const uint8_t* p) {
  const uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 | uint64_t(p[9]) << 1 | p[10] >> 7;
  return base * 300 + ((p[10] & 1) << 8 | p[11]);
}

}  // namespace

TEST(DemoMultiplexes, LoopWithoutContinuityErrorsAndWithSteadyPcrs) {
  for (const Multiplex& mux : DemoLineup()) {
    SCOPED_TRACE(mux.file);
    const auto ts = DemoFile(mux);
    ASSERT_FALSE(ts.empty());
    ASSERT_EQ(ts.size() % 188, 0u);
    EXPECT_LT(ts.size(), 2u << 20) << "the demo files stay small";
    std::map<uint16_t, int> lastCc, firstCc;
    std::map<uint16_t, uint64_t> lastPcr;
    std::map<uint16_t, bool> firstPcrSeen;
    for (size_t at = 0; at < ts.size(); at += 188) {
      const uint8_t* p = &ts[at];
      ASSERT_EQ(p[0], 0x47);
      const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
      // A packet without payload that comes before its PID's first payload has nothing to compare
      // with, so it takes neither branch.
      if (!(p[3] & 0x10) && lastCc.count(pid)) {
        EXPECT_EQ(p[3] & 0x0F, lastCc[pid]) << "a packet without payload keeps the counter";
      } else if (p[3] & 0x10) {
        const int cc = p[3] & 0x0F;
        if (lastCc.count(pid)) EXPECT_EQ(cc, (lastCc[pid] + 1) % 16) << "PID " << pid << " at " << at;
        else firstCc[pid] = cc;
        lastCc[pid] = cc;
      }
      // An adaptation field must be present, hold at least the flags byte and six PCR bytes, and
      // have its PCR flag set before bytes 6 to 11 can be read as a PCR.
      if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
        const bool first = !firstPcrSeen[pid];
        // A replay jumps the PCR back to its start, which the flag on the first one announces to
        // the receiver.
        EXPECT_EQ((p[5] & 0x80) != 0, first) << "only the first PCR of a pass is a discontinuity";
        firstPcrSeen[pid] = true;
        const uint64_t pcr = Pcr(p);
        if (lastPcr.count(pid)) {
          EXPECT_GT(pcr, lastPcr[pid]);
          EXPECT_LE(pcr - lastPcr[pid], 27'000'000u / 10) << "PCRs at most 100 ms apart";
        }
        lastPcr[pid] = pcr;
      }
    }
    // Played in a loop, each PID's counter runs on from the last packet to the first.
    for (const auto& [pid, cc] : lastCc) EXPECT_EQ(firstCc[pid], (cc + 1) % 16) << "PID " << pid;
    for (const Service& s : mux.services) EXPECT_TRUE(firstPcrSeen[s.PcrPid()]) << s.name;
  }
}

TEST(DemoMultiplexes, ScrambledServiceHasItsBitsSetAndTheOthersNone) {
  for (const Multiplex& mux : DemoLineup()) {
    std::map<uint16_t, bool> scrambledPid;
    for (const Service& s : mux.services)
      for (const Elementary& e : s.streams) scrambledPid[e.pid] = s.scrambled;
    const auto ts = DemoFile(mux);
    for (size_t at = 0; at < ts.size(); at += 188) {
      const uint16_t pid = uint16_t((ts[at + 1] & 0x1F) << 8 | ts[at + 2]);
      // The two scrambling control bits: 2 marks the payload as scrambled with the even key, 0 as
      // clear.
      const int bits = ts[at + 3] >> 6;
      const bool payload = ts[at + 3] & 0x10;
      if (scrambledPid.count(pid) && payload) ASSERT_EQ(bits, scrambledPid[pid] ? 2 : 0) << mux.file << " PID " << pid;
      else ASSERT_EQ(bits, 0) << mux.file << " PID " << pid;
    }
  }
}

TEST(ElementaryStreams, FramesAreCutAtTheirHeadersAndBadStreamsRefused) {
  const std::vector<uint8_t> mp2 = [] {
    std::vector<uint8_t> f(384, 0);
    // A frame is 144 * 128000 / 48000 = 384 bytes, the size of the buffer.
    f[0] = 0xFF, f[1] = 0xFD, f[2] = 0x84;  // layer II, 128 kbit/s, 48 kHz
    std::vector<uint8_t> two = f;
    two.insert(two.end(), f.begin(), f.end());
    return two;
  }();
  auto frames = SplitMpegAudio(mp2);
  ASSERT_EQ(frames.size(), 2u);
  // 1152 samples at 48 kHz last 24 ms, which is 2160 ticks of the 90 kHz clock.
  EXPECT_EQ(frames[1].dts, 2160u);
  // 500 bytes hold one whole frame and 116 bytes of the next; the result is empty, not the one
  // good frame.
  EXPECT_TRUE(SplitMpegAudio(std::span(mp2).first(500)).empty()) << "a frame running past the end";

  std::vector<uint8_t> ac3(768, 0);
  ac3[0] = 0x0B, ac3[1] = 0x77, ac3[4] = 0x14;  // 48 kHz, 192 kbit/s
  EXPECT_EQ(SplitAc3(ac3).size(), 1u);
  ac3[4] = 0x3F;
  EXPECT_TRUE(SplitAc3(ac3).empty()) << "frame size code out of range";

  std::vector<uint8_t> adts(20, 0);
  // The length spans three bytes: 0x02 << 3 gives 16 and the top three bits of 0x80 give 4.
  adts[0] = 0xFF, adts[1] = 0xF1, adts[3] = 0x80, adts[4] = 0x02, adts[5] = 0x80;  // length 20
  EXPECT_EQ(SplitAdts(adts).size(), 1u);
  adts[4] = 0;
  EXPECT_TRUE(SplitAdts(adts).empty()) << "a zero frame length";

  // Three pictures (start code 0x00): the first follows a sequence header of 6 bytes and a GOP
  // header of 5 and takes 5 itself, hence the 16 below.
  const std::vector<uint8_t> m2v = {0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0xB8, 3, 0, 0, 1, 0x00, 4, 0, 0, 1, 0x00, 5, 0, 0, 1, 0xB3, 6,
                                    0, 0, 1, 0x00, 7};
  const auto pictures = SplitMpeg2Video(m2v);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].bytes.size(), 16u) << "sequence and GOP headers go with their picture";
  // 3600 ticks of 90 kHz are one picture at 25 per second.
  EXPECT_EQ(pictures[2].dts, 2u * 3600);
  EXPECT_TRUE(SplitMpeg2Video(std::vector<uint8_t>{1, 0, 0, 1, 0x00}).empty()) << "bytes before the first header";

  const std::vector<uint8_t> h264 = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 1, 0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 2};
  const auto units = SplitH264(h264);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].bytes.front(), 0) << "the four-byte start code stays whole";
}

// ASCII goes out without a prefix; the other two names begin with bytes that select their
// character table, and code page 28595 is the Cyrillic ISO 8859-5.
TEST(SiText, NamesOutsideAsciiCarryTheirTable) {
  struct Case {
    std::string utf8;
    int codePage;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Orvanta", 0, {'O', 'r', 'v', 'a', 'n', 't', 'a'}},
      {"Größe", 0, {0x10, 0x00, 0x01, 'G', 'r', 0xF6, 0xDF, 'e'}},
      {"Кино", 28595, {0x01, 0xBA, 0xD8, 0xDD, 0xDE}},
  };
  for (const Case& c : cases) EXPECT_EQ(DvbText(c.utf8, c.codePage), c.bytes) << c.utf8;
}

TEST(SiText, TheDemoDayHasNoGaps) {
  for (const Multiplex& mux : DemoLineup())
    for (const Service& s : mux.services) {
      const auto events = DemoEvents(s);
      ASSERT_EQ(events.size(), 48u);
      for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].start, events[i - 1].start + events[i - 1].duration);
      EXPECT_EQ(events[EventAt(events, kDemoTime)].start, kDemoTime);
      // The descriptor's one-byte length allows a body of 255 bytes, of which its number, language
      // and two inner length fields take 6, so 240 bytes of text fit.
      for (const Event& e : events) EXPECT_LE(DvbText(e.extended).size(), 240u) << "fits one extended descriptor";
    }
}
