// The PMT parser against two independent readings of the same data:
//  - transport streams muxed by ffmpeg, parsed to the PIDs, kinds and languages
//    ffprobe reported for them (fixtures made by tools/pmt/make_pmt_fixtures.sh);
//  - BuildCaPmt against dvb-apps' en50221_ca_format_pmt on the same PMT sections.
extern "C" {
#include <libdvben50221/en50221_app_ca.h>
#include <libucsi/mpeg/section.h>
#include <libucsi/section.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dvbdata/pmt/UPMTParser.h"
#include "testing/PmtSections.h"
#include "testing/DvbAppsCaPmt.h"
#include "testing/TsBuilder.h"

namespace dvb {
namespace {

using namespace pmt_test;

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(std::string(PMT_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct ProbedStream {
  uint16_t pid;
  std::string kind, codec, language;
};

std::vector<ProbedStream> ReadProbe(const std::string& name) {
  std::ifstream in(std::string(PMT_FIXTURES) + "/" + name);
  std::vector<ProbedStream> out;
  ProbedStream s;
  while (in >> s.pid >> s.kind >> s.codec >> s.language) {
    if (s.language == "-") s.language.clear();
    out.push_back(s);
  }
  return out;
}

class FfmpegStreams : public ::testing::TestWithParam<std::pair<const char*, core::TTunerType>> {};

// The service muxed with AC-3 as stream type 0x81 (registration "AC-3") and as
// 0x06 (AC-3 descriptor, system B), on a DVB and on an ATSC tuner.
TEST_P(FfmpegStreams, ParsedAsFfprobeReportsThem) {
  const auto [name, tuner] = GetParam();
  const std::vector<uint8_t> ts = ReadFile(std::string(name) + ".ts");
  const std::vector<ProbedStream> probed = ReadProbe(std::string(name) + "_ffprobe.txt");
  ASSERT_GT(ts.size(), 188u * 4);
  ASSERT_EQ(probed.size(), 4u);

  TPMTParser parser;
  core::TTuningRec rec;
  rec.SID = 0x2A;  // PMT PID learnt from the PAT
  rec.TunerType = tuner;
  parser.SetService(rec);
  int accepted = 0;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) accepted += parser.ProcessPacket(ts.data() + at);
  ASSERT_EQ(accepted, 1);  // ffmpeg repeats the same version
  const TPMTInfo& info = parser.Info();
  EXPECT_EQ(info.PmtPid, 0x1F0);
  EXPECT_EQ(info.TransportStreamId, 0x77);

  std::vector<ProbedStream> parsed;
  const char* codecs[] = {"mp2", "ac3", "aac"};
  if (info.VideoPid != 0) parsed.push_back({info.VideoPid, "video", info.VideoType == 0x10 ? "h264" : "mpeg2video", ""});
  for (int i = 0; i < info.AudioCount; ++i)
    parsed.push_back({info.AudioPids[size_t(i)], "audio", codecs[info.AudioTypes[size_t(i)]], info.AudioLanguages[size_t(i)]});
  ASSERT_EQ(parsed.size(), probed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parsed[i].pid, probed[i].pid);
    EXPECT_EQ(parsed[i].kind, probed[i].kind);
    EXPECT_EQ(parsed[i].codec, probed[i].codec);
    EXPECT_EQ(parsed[i].language, probed[i].language);
  }
  EXPECT_EQ(info.PcrPid, probed[0].pid);
  EXPECT_EQ(info.Flags, PmtFlagVideo | PmtFlagAudio | PmtFlagLanguagesDiffer | PmtFlagTypesDiffer);
}

INSTANTIATE_TEST_SUITE_P(Mux, FfmpegStreams,
                         ::testing::Values(std::pair{"ac3_81", core::ttSatellite}, std::pair{"ac3_81", core::ttATSC},
                                           std::pair{"ac3_06", core::ttCable}, std::pair{"ac3_06", core::ttATSC}));

// ---- CA PMT against en50221_ca_format_pmt ------------------------------------
//
// Documented differences, normalised below before comparing:
//  - dvb-apps writes the reserved bits as 0: the version byte as
//    version << 1 | current_next, the PIDs and both info lengths without their
//    high reserved bits; BuildCaPmt keeps the PMT's version byte and sets the
//    reserved bits to 1 as the PMT carries them;
//  - dvb-apps lists every elementary stream; BuildCaPmt only the video and
//    audio kinds a CAM descrambles (0x01 0x02 0x03 0x04 0x06 0x0F 0x11 0x1B 0x81);
//  - BuildCaPmt's IgnoreESCA has no counterpart (compared with it off), and
//    dvb-apps' move_ca_descriptors is not used (0).

struct CaPmtEntry {
  uint8_t type = 0;
  uint16_t pid = 0;
  std::vector<uint8_t> ca;  // ca_pmt_cmd_id and descriptors, as written
  friend bool operator==(const CaPmtEntry&, const CaPmtEntry&) = default;
};

struct CaPmt {
  uint8_t listManagement = 0;
  uint16_t program = 0;
  uint8_t version = 0;  // version and current_next_indicator
  std::vector<uint8_t> programCa;
  std::vector<CaPmtEntry> streams;
  friend bool operator==(const CaPmt&, const CaPmt&) = default;
};

// Splits a ca_pmt body into its fields without the reserved bits; false when it is malformed.
bool ParseCaPmt(const std::vector<uint8_t>& b, CaPmt& out) {
  if (b.size() < 6) return false;
  out.listManagement = b[0];
  out.program = uint16_t(b[1] << 8 | b[2]);
  out.version = b[3] & 0x3F;
  size_t pos = 6, length = size_t((b[4] & 0x0F) << 8 | b[5]);
  if (pos + length > b.size()) return false;
  out.programCa.assign(b.begin() + long(pos), b.begin() + long(pos + length));
  pos += length;
  while (pos < b.size()) {
    if (pos + 5 > b.size()) return false;
    CaPmtEntry e;
    e.type = b[pos];
    e.pid = uint16_t((b[pos + 1] & 0x1F) << 8 | b[pos + 2]);
    length = size_t((b[pos + 3] & 0x0F) << 8 | b[pos + 4]);
    pos += 5;
    if (pos + length > b.size()) return false;
    e.ca.assign(b.begin() + long(pos), b.begin() + long(pos + length));
    pos += length;
    out.streams.push_back(std::move(e));
  }
  return true;
}

// en50221_ca_format_pmt on a copy of the section; -1 as it reports failure.
int OracleCaPmt(std::vector<uint8_t> pmt, std::vector<uint8_t>& out) {
  return testing_dvbapps::FormatCaPmt(std::move(pmt), out, CA_LIST_MANAGEMENT_ONLY, CA_PMT_CMD_ID_OK_DESCRAMBLING);
}

bool CaPmtStreamType(uint8_t type) {
  for (uint8_t t : {0x01, 0x02, 0x03, 0x04, 0x06, 0x0F, 0x11, 0x1B, 0x81})
    if (type == t) return true;
  return false;
}

// Feeds the PMT to a parser following its service and compares both CA PMTs.
void CompareWithOracle(const std::vector<uint8_t>& pmt) {
  const uint16_t program = uint16_t(pmt[3] << 8 | pmt[4]);
  TPMTParser parser;
  core::TTuningRec rec;
  rec.SID = program;
  rec.PMTPID = 0x100;
  parser.SetService(rec);
  testing_support::TsWriter ts;
  for (const auto& p : ts.Sections(0, {Pat(1, 0, {{program, 0x100}})})) parser.ProcessPacket(p.data());
  int accepted = 0;
  for (const auto& p : ts.Sections(0x100, {pmt})) accepted += parser.ProcessPacket(p.data());
  ASSERT_EQ(accepted, 1);

  std::vector<uint8_t> ours(4096), theirs(4096);
  ours.resize(BuildCaPmt(parser, ours, false));
  const int n = OracleCaPmt(pmt, theirs);
  ASSERT_GT(n, 0);
  theirs.resize(size_t(n));

  CaPmt a, b;
  ASSERT_TRUE(ParseCaPmt(ours, a));
  ASSERT_TRUE(ParseCaPmt(theirs, b));
  std::erase_if(b.streams, [](const CaPmtEntry& e) { return !CaPmtStreamType(e.type); });
  EXPECT_EQ(a, b);
  EXPECT_EQ(ours[3], pmt[5]);  // the version byte is the PMT's own

  // With no stream left out, both fail on the same capacities.
  if (ours.size() == theirs.size()) {
    for (size_t capacity : {ours.size() - 1, ours.size()}) {
      std::vector<uint8_t> x(capacity), y(capacity);
      EXPECT_EQ(BuildCaPmt(parser, x, false) != 0, OracleCaPmt(pmt, y) >= 0) << capacity;
    }
  }
}

TEST(CaPmtOracle, HandMadeSections) {
  const std::vector<Bytes> pmts = {
      Pmt(0x1234, 5, 0x101, {}, {}),
      Pmt(0x1234, 5, 0x101, Lang("deu"),
          {{0x02, 0x101, {}}, {0x03, 0x102, Join({Lang("deu"), Ca(0x0500, 0x300)})}, {0x05, 0x103, {}}}),
      Pmt(0x0001, 31, 0x1FFF, Join({Lang("deu"), Ca(0x0100, 0x200, {1, 2}), Ca(0x1802, 0x201)}),
          {{0x1B, 0x101, Ca(0x0100, 0x210)}, {0x0B, 0x104, Desc(0x13, {0})}, {0x81, 0x102, {}}}),
      Pmt(0xFFFF, 0, 0x20, Ca(0x0B00, 0x1FFE, Bytes(200, 0x55)),
          {{0x06, 0x1FFE, Join({Desc(0x6A, {0}), Ca(0x0B00, 0x30, Bytes(100, 0x66))})}, {0x24, 0x50, {}}}),
  };
  for (size_t i = 0; i < pmts.size(); ++i) {
    SCOPED_TRACE(i);
    CompareWithOracle(pmts[i]);
  }
}

TEST(CaPmtOracle, FfmpegSections) {
  for (const char* name : {"ac3_81.ts", "ac3_06.ts"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> ts = ReadFile(name);
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
      const uint8_t* p = ts.data() + at;
      if (((p[1] & 0x1F) << 8 | p[2]) != 0x1F0 || !(p[1] & 0x40)) continue;
      const uint8_t* s = p + 5 + p[4];
      CompareWithOracle(std::vector<uint8_t>(s, s + ((s[1] & 0x0F) << 8 | s[2]) + 3));
      break;
    }
  }
}

// Random services: CA descriptors of every size at both levels, streams of
// every kind, sections up to the 1024 bytes the parser keeps.
TEST(CaPmtOracle, RandomSections) {
  std::mt19937 rng(1125);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const uint8_t types[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0B, 0x0F, 0x11, 0x1B, 0x24, 0x81, 0x86, 0xC0};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    auto descriptors = [&](int most) {
      Bytes d;
      for (int k = pick(most + 1); k > 0; --k) {
        if (pick(2) == 0)
          d = Join({d, Ca(uint16_t(rng()), uint16_t(rng() & 0x1FFF), Bytes(size_t(pick(20)), uint8_t(rng())))});
        else
          d = Join({d, Desc(uint8_t(0x0A + pick(0x70)), Bytes(size_t(pick(8)), uint8_t(rng())))});
      }
      return d;
    };
    std::vector<Stream> streams;
    for (int k = pick(12); k > 0; --k)
      streams.push_back({types[pick(int(std::size(types)))], uint16_t(0x20 + pick(0x1FD0)), descriptors(3)});
    const Bytes pmt = Pmt(uint16_t(1 + pick(0xFFFE)), uint8_t(pick(32)), uint16_t(rng() & 0x1FFF), descriptors(4), streams);
    if (pmt.size() > TPMTParser::MaxSectionSize) continue;
    CompareWithOracle(pmt);
  }
}

}  // namespace
}  // namespace dvb
