/*
 * Checks the conversion of a PMT section into a ca_pmt, both as a bare body and framed as an APDU.
 * Helpers build the request and, independently of the code under test, the expected bytes, so that
 * most cases are plain comparisons of whole byte strings. The fixture collects log output, because
 * the logged text tells which check refused a broken section. The last tests cover the length
 * encoding at its boundaries and the refusal of results that are too long.
 */
#include "camlib/CaPmt.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "camlib/Log.h"
#include "testing/PmtSections.h"

namespace {

using namespace pmt_test;

// A CI_PMT_REQUEST: list management 3 (only), ok_descrambling, the section.
Bytes Request(const Bytes& section, uint8_t listManagement = 3) {
  // Two bytes precede the section, so section byte i sits at request index i + 2; the cases that
  // damage a request rely on this.
  Bytes r{listManagement, 0x01};
  r.insert(r.end(), section.begin(), section.end());
  return r;
}

Bytes Body(const Bytes& request, std::vector<uint16_t> systems) {
  std::vector<uint8_t> out(CAS_MAX_CA_PMT + 2);
  const size_t n = cas_build_ca_pmt_body(request.data(), request.size(), systems, out);
  if (n == 0) return {};
  // The builder puts a two-byte big-endian length in front of the body. It is checked here and cut
  // off, so expectations hold the body alone; a refusal comes back as an empty result.
  EXPECT_EQ(n, size_t(out[0] << 8 | out[1]));
  return Bytes(out.begin() + 2, out.begin() + 2 + long(n));
}

// ca_pmt of a loop: ca_pmt_cmd_id and the descriptors, with its length in front.
Bytes Loop(const Bytes& descriptors) {
  if (descriptors.empty()) return {0xF0, 0x00};
  // The length also counts the command id byte: a 6-byte descriptor gives F0 07 01 and then the
  // descriptor. An empty loop has no command id, hence the separate return above.
  const size_t n = descriptors.size() + 1;
  return Join({{uint8_t(0xF0 | n >> 8), uint8_t(n)}, {0x01}, descriptors});
}
Bytes Es(uint8_t type, uint16_t pid, const Bytes& descriptors) {
  return Join({{type, uint8_t(0xE0 | pid >> 8), uint8_t(pid)}, Loop(descriptors)});
}

class CaPmtBuild : public ::testing::Test {
protected:
  void SetUp() override {
    LOG_SetSink([this](const std::string& l) { log_ += l; });
  }
  // The sink holds a pointer to the fixture, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override { LOG_SetSink({}); }
  std::string log_;
};

// The service of the filtering cases: program CA for 0x0100 and 0x0500, a
// video stream without CA, an audio stream with its own, an H.264 stream with
// a CA descriptor of neither system.
const Bytes kCa100 = Ca(0x0100, 0x200), kCa500 = Ca(0x0500, 0x201), kCaAudio100 = Ca(0x0100, 0x300),
            kCaAudio500 = Ca(0x0500, 0x301), kCa1800 = Ca(0x1800, 0x400);
// Built from the descriptor constants above during static initialisation, which runs in order of
// definition within one source file; it has to stay below them.
const Bytes kPmt = Pmt(0x1234, 7, 0x101, Join({Lang("deu"), kCa100, kCa500}),
                       {{0x02, 0x101, Lang("eng")},
                        {0x04, 0x102, Join({kCaAudio500, Lang("fra"), kCaAudio100})},
                        {0x1B, 0x103, kCa1800}});
// List management 3, program 0x1234, then 0xCF: two reserved bits set, version 7 and the
// current/next bit.
const Bytes kHeader = {0x03, 0x12, 0x34, 0xC0 | 7 << 1 | 1};

TEST_F(CaPmtBuild, FiltersByTheCamsCaSystems) {
  struct Case {
    const char* name;
    std::vector<uint16_t> systems;
    Bytes want;
  } cases[] = {
      {"one system: program CA of others dropped, added to the video stream, audio filtered",
       {0x0100},
       Join({kHeader, Loop(Join({Lang("deu"), kCa100})), Es(0x02, 0x101, Join({kCa100, Lang("eng")})),
             Es(0x04, 0x102, Join({Lang("fra"), kCaAudio100})), Es(0x1B, 0x103, kCa1800)})},
      {"two systems: everything as it is",
       {0x0100, 0x0500},
       Join({kHeader, Loop(Join({Lang("deu"), kCa100, kCa500})), Es(0x02, 0x101, Lang("eng")),
             Es(0x04, 0x102, Join({kCaAudio500, Lang("fra"), kCaAudio100})), Es(0x1B, 0x103, kCa1800)})},
      {"no system: everything as it is",
       {},
       Join({kHeader, Loop(Join({Lang("deu"), kCa100, kCa500})), Es(0x02, 0x101, Lang("eng")),
             Es(0x04, 0x102, Join({kCaAudio500, Lang("fra"), kCaAudio100})), Es(0x1B, 0x103, kCa1800)})},
      {"one system the PMT lacks: program kept, own-CA audio kept whole",
       {0x0B00},
       Join({kHeader, Loop(Join({Lang("deu"), kCa100, kCa500})), Es(0x02, 0x101, Lang("eng")),
             Es(0x04, 0x102, Join({kCaAudio500, Lang("fra"), kCaAudio100})), Es(0x1B, 0x103, kCa1800)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, Body(Request(kPmt), c.systems));
  }
  // The log is not cleared between the cases, so this only shows that at least one of them
  // reported the mismatch.
  EXPECT_NE(std::string::npos, log_.find(" It's diffrence between CAM system id and TS id ! \n"));
}

TEST_F(CaPmtBuild, HeaderAndEmptyLoops) {
  // No descriptors anywhere: F0 00 without ca_pmt_cmd_id; reserved PID bits kept.
  Bytes pmt = Pmt(0xFFFF, 31, 0x1FFF, {}, {{0x06, 0x1FFE, {}}}, false);
  // Version 31 with a clear current/next bit gives 0xFE, and PID 0x1FFE appears as FF FE because
  // its three reserved bits stay set.
  EXPECT_EQ(Bytes({0x01, 0xFF, 0xFF, 0xC0 | 31 << 1, 0xF0, 0x00, 0x06, 0xFF, 0xFE, 0xF0, 0x00}),
            Body(Request(pmt, 1), {0x0100}));
  log_.clear();
  Body(Request(Pmt(1, 0, 0x20, Ca(0x0B00, 0x30), {})), {0x0B00});
  EXPECT_NE(std::string::npos, log_.find(" conax cam id !\n\r"));
}

TEST_F(CaPmtBuild, RefusesBrokenSections) {
  // Each case damages one field of this request. Index 4 is the low byte of the section length, 13
  // that of the program info length, and 15 the length of the first descriptor, where 5 is one
  // more than its real 4.
  Bytes good = Request(Pmt(1, 0, 0x20, Lang("deu"), {{0x02, 0x100, {}}}));
  struct Case {
    const char* name;
    Bytes request;
    const char* text;
  } cases[] = {
      {"table id 3", [&] { Bytes r = good; r[2] = 0x03; return r; }(), " table ID error!  \n"},
      {"15 bytes", Bytes(good.begin(), good.begin() + 17), " the stream length error!  \n"},
      {"section length too long", [&] { Bytes r = good; ++r[4]; return r; }(), " session length error!  \n"},
      {"program info past the section", [&] { Bytes r = good; r[13] = 0x40; return r; }(),
       " length out of range: check program infor error!  \n"},
      {"descriptor past the program info", [&] { Bytes r = good; r[15] = 0x05; return r; }(),
       " 3-1 check program infor error  \n"},
      {"no request", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_TRUE(Body(c.request, {0x0100}).empty());
    // An empty text is found in any log, so the case without a request checks only that nothing is
    // built.
    EXPECT_NE(std::string::npos, log_.find(c.text));
  }
}

TEST_F(CaPmtBuild, AStreamThatDoesNotFitEndsTheList) {
  Bytes pmt = Pmt(1, 0, 0x20, {}, {{0x02, 0x100, Lang("deu")}, {0x04, 0x101, Lang("eng")}});
  // Counting back from the end, 4 bytes are CRC and 6 are the language descriptor, which puts the
  // low length byte 11 from the end. The value 0x20 claims 32 bytes where 10 are left. The stream
  // before it must still come out.
  pmt[pmt.size() - 4 - 7] = 0x20;  // the second stream's ES_info_length runs into the CRC
  EXPECT_EQ(Join({{0x03, 0x00, 0x01, 0xC1, 0xF0, 0x00}, Es(0x02, 0x100, Lang("deu"))}), Body(Request(pmt), {}));
  EXPECT_NE(std::string::npos, log_.find(" length out of range: check ES infor error!  \n"));
}

// The ca_pmt has a fixed place in the buffer and the APDU header is laid directly in front of it,
// so a longer header means a smaller offset: 4 + 4, 3 + 5 and 2 + 6 all put the ca_pmt at index 8.
TEST_F(CaPmtBuild, FramesTheApdu) {
  struct Case {
    // The body is 13 bytes plus these: 4 of header, 2 of loop length, 1 command id and 6 of
    // descriptor. So 114 gives 127, the last length that fits one byte, and 115 gives 128, which
    // needs 0x81 in front.
    size_t privateBytes;  // of one program CA descriptor
    Bytes header;
    uint8_t offset;
  } cases[] = {
      {0, {0x9F, 0x80, 0x32, 13}, 4},
      {200 - 13, {0x9F, 0x80, 0x32, 0x81, 0xC8}, 3},
      {114, {0x9F, 0x80, 0x32, 0x7F}, 4},
      {115, {0x9F, 0x80, 0x32, 0x81, 0x80}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.privateBytes);
    Bytes request = Request(Pmt(1, 0, 0x20, Ca(0x0100, 0x30, Bytes(c.privateBytes, 0x55)), {}));
    std::array<uint8_t, CAS_CA_PMT_BUFFER> buffer{};
    uint8_t offset = 0;
    size_t length = 0;
    ASSERT_TRUE(cas_build_ca_pmt(request.data(), request.size(), std::vector<uint16_t>{0x0100}, buffer, &offset, &length));
    EXPECT_EQ(c.offset, offset);
    EXPECT_EQ(c.header, Bytes(buffer.begin() + offset, buffer.begin() + offset + long(c.header.size())));
    // The reported length covers header and body but not the unused bytes before the offset.
    EXPECT_EQ(length, c.header.size() + 13 + c.privateBytes);
    EXPECT_EQ(0x03, buffer[offset + c.header.size()]);  // the ca_pmt follows
  }
  // 300 bytes: two CA descriptors, 0x82 and two length bytes.
  Bytes request = Request(Pmt(1, 0, 0x20, Join({Ca(0x0100, 0x30, Bytes(200, 1)), Ca(0x0100, 0x31, Bytes(81, 2))}), {}));
  std::array<uint8_t, CAS_CA_PMT_BUFFER> buffer{};
  uint8_t offset = 0;
  size_t length = 0;
  ASSERT_TRUE(cas_build_ca_pmt(request.data(), request.size(), std::vector<uint16_t>{}, buffer, &offset, &length));
  EXPECT_EQ(2, offset);
  EXPECT_EQ(Bytes({0x9F, 0x80, 0x32, 0x82, 0x01, 0x2C}), Bytes(buffer.begin() + 2, buffer.begin() + 8));
  EXPECT_EQ(306u, length);
}

// The program CA descriptors added to every video and audio stream can make
// the ca_pmt much longer than the PMT; past 1024 bytes it is refused, and the
// buffer is never written past its end.
TEST_F(CaPmtBuild, TooLongForTheFramingIsRefused) {
  std::vector<Stream> streams;
  for (uint16_t i = 0; i < 12; ++i) streams.push_back({0x02, uint16_t(0x100 + i), {}});
  auto requestWith = [&](size_t privateBytes) {
    return Request(Pmt(1, 0, 0x20, Ca(0x0100, 0x30, Bytes(privateBytes, 0xAB)), streams));
  };
  // 6 + program loop (1 + 6 + p) + 12 streams × (5 + 1 + 6 + p) = 157 + 13 p.
  std::array<uint8_t, CAS_CA_PMT_BUFFER + 16> guarded{};
  guarded.fill(0xEE);
  // The builder sees only the real buffer; the 16 bytes of 0xEE behind it reveal a write past the
  // end.
  std::span<uint8_t, CAS_CA_PMT_BUFFER> buffer(guarded.data(), CAS_CA_PMT_BUFFER);
  uint8_t offset = 0;
  size_t length = 0;
  const std::vector<uint16_t> one{0x0100};
  // One more private byte adds 13 to the result, as it is repeated in the program loop and 12
  // streams. Thus 66 and 67 are the nearest values on either side of 1024.
  Bytes fits = requestWith(66);  // 1015 bytes
  ASSERT_TRUE(cas_build_ca_pmt(fits.data(), fits.size(), one, buffer, &offset, &length));
  EXPECT_EQ(1015u + 6, length);
  Bytes tooLong = requestWith(67);  // 1028 bytes
  EXPECT_FALSE(cas_build_ca_pmt(tooLong.data(), tooLong.size(), one, buffer, &offset, &length));
  // A refusal is also visible in the offset, which gets a marker value in place of a position.
  EXPECT_EQ(CAS_NO_CA_PMT, offset);
  Bytes wayTooLong = requestWith(120);  // a PMT of 250 bytes, a ca_pmt of 1717
  EXPECT_FALSE(cas_build_ca_pmt(wayTooLong.data(), wayTooLong.size(), one, buffer, &offset, &length));
  for (size_t i = CAS_CA_PMT_BUFFER; i < guarded.size(); ++i) EXPECT_EQ(0xEE, guarded[i]);
}

}  // namespace
