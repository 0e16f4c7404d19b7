// The media-file probes against ffprobe's report of the same files (made by
// ffmpeg's muxers with tools/make_probe_fixtures.sh; ffprobe's flat output is
// committed beside each file).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "streamengine/probes/UAudioESReader.h"
#include "streamengine/probes/UPSReader.h"
#include "streamengine/probes/UTSReader.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace media_probes_crosscheck {

using namespace streamengine;

namespace {

// The "/" joins PROBE_FIXTURES at compile time, so the macro must expand to a string literal.
std::string Fixture(const std::string& name) {
  std::string path = PROBE_FIXTURES "/";
  path += name;
  return path;
}

// ffprobe's flat report: "section.index.key=value", strings in quotes.
class TFfprobeReport {
public:
  // Reads the report into a flat key map. A missing file only records a failure and leaves the map
  // empty, so the stream and program counts are then 0.
  explicit TFfprobeReport(const std::string& file) {
    std::ifstream in(Fixture(file + ".ffprobe"));
    EXPECT_TRUE(in) << file;
    for (std::string line; std::getline(in, line);) {
      // Splitting at the first '=' keeps any further '=' inside the value.
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      // Takes off the outer quotes only; escapes inside the string stay as ffprobe wrote them.
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      values_[line.substr(0, eq)] = value;
    }
  }
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  // A missing key reads as empty text, which Number and Real turn into 0. Comparisons therefore
  // can't tell a missing number from a real zero.
  std::string Text(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  // Base 0 lets strtoll take both decimal and 0x-prefixed values, so an id written as 0x100 gives
  // 256.
  int64_t Number(const std::string& key) const { return std::strtoll(Text(key).c_str(), nullptr, 0); }
  double Real(const std::string& key) const { return std::strtod(Text(key).c_str(), nullptr); }
  // "25/1", "30000/1001", "16:9" as a number.
  double Ratio(const std::string& key) const {
    const std::string t = Text(key);
    const size_t sep = t.find_first_of("/:");
    // A value with no separator is divided by 1.
    const double d = sep == std::string::npos ? 1 : std::strtod(t.c_str() + sep + 1, nullptr);
    // strtod stops at the separator, so "30000/1001" gives 30000 / 1001, about 29.97. A zero
    // denominator, as in "0/0", gives 0 instead of a division by zero.
    return d == 0 ? 0 : std::strtod(t.c_str(), nullptr) / d;
  }
  int32_t StreamCount() const {
    // Indices are expected to run from 0 without gaps; the count ends at the first stream that has
    // no codec_name.
    int32_t n = 0;
    while (Has(Stream(n) + "codec_name")) ++n;
    return n;
  }
  int32_t ProgramCount() const {
    int32_t n = 0;
    while (Has(Program(n) + "program_id")) ++n;
    return n;
  }
  // The prefix ends in a dot, so callers append the bare key name.
  static std::string Stream(int32_t i) { return "streams.stream." + std::to_string(i) + "."; }
  static std::string Program(int32_t i) { return "programs.program." + std::to_string(i) + "."; }

private:
  std::map<std::string, std::string> values_;
};

// Names are matched exactly; a codec not listed here gives ekNone.
uint8_t KindOfCodec(const std::string& codec) {
  if (codec == "mpeg2video") return ekMpeg2Video;
  if (codec == "h264") return ekH264Video;
  if (codec == "mp2") return ekMpegAudio;
  if (codec == "ac3") return ekAc3Audio;
  if (codec == "aac_latm") return ekAacAudio;
  return ekNone;
}

// AM_MPEG2Level of ffprobe's level code.
int32_t Mpeg2Level(int64_t code) { return code == 4 ? 4 : code == 6 ? 3 : code == 8 ? 2 : code == 10 ? 1 : 0; }

// The element of a stream of the report; program streams name private stream 1 substreams by substream id.
uint16_t ElementPid(uint16_t id, bool programStream) {
  // In a program stream 0x1E0 becomes 0xE0, the PES stream id, while a substream id such as 0x80
  // becomes 0xBD. Substreams of private stream 1 thus share one element.
  return !programStream ? id : id < 0x100 ? uint16_t(0xBD) : uint16_t(id & 0xFF);
}

// The result points into the services vector, which must outlive it unchanged. If two services
// list the same PID, the first one's element is returned.
const TElement* FindElement(const std::vector<TService>& services, uint16_t id, bool programStream) {
  const uint16_t pid = ElementPid(id, programStream);
  for (const TService& s : services)
    for (const TElement& e : s.Elements)
      if (e.PID == pid) return &e;
  return nullptr;
}

// Every field both report, stream by stream. Last time stamps are exact where
// each PES packet holds one frame; in program streams an audio PES packet
// holds several, so ffprobe's last frame lies up to a packet's play time later.
void CompareStreams(const TFfprobeReport& report, const std::vector<TService>& services, bool programStream) {
  for (int32_t i = 0; i < report.StreamCount(); ++i) {
    const std::string k = TFfprobeReport::Stream(i);
    // Adds the stream's key and codec to each failure message below.
    SCOPED_TRACE(k + report.Text(k + "codec_name"));
    const TElement* e = FindElement(services, uint16_t(report.Number(k + "id")), programStream);
    // Leaves only this function, skipping the remaining streams; the calling test goes on.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, KindOfCodec(report.Text(k + "codec_name")));
    EXPECT_EQ(e->FirstPTS, report.Number(k + "start_pts"));
    // The report holds each stream's last time stamp under a "lastpts" key, numbered like the
    // streams.
    const int64_t last = report.Number("lastpts." + std::to_string(i));
    if (programStream && IsAudioElementKind(e->Kind)) {
      EXPECT_LE(e->LastPTS, last);
      // The allowance is the play time of 2048 bytes, in 90 kHz ticks. At 448000 bit/s that is
      // 1474560000 / 448000 = 3291 ticks, about 37 ms.
      EXPECT_LE(last - e->LastPTS, 2048 * 8 * 90000 / report.Number(k + "bit_rate"));
    } else {
      EXPECT_EQ(e->LastPTS, last);
    }
    const std::string language = report.Text(k + "tags.language");
    // Language has no terminating zero, so its length is given. Where the report has no language
    // tag, both sides are empty and the element's language is not compared.
    EXPECT_EQ(std::string(e->Language.data(), language.empty() ? 0 : 3), language);
    if (e->Kind == ekMpeg2Video || e->Kind == ekH264Video) {
      EXPECT_EQ(e->Width, report.Number(k + "width"));
      EXPECT_EQ(e->Height, report.Number(k + "height"));
      // FrameRate counts thousandths of a frame per second: 25/1 gives 25000 and 30000/1001 rounds
      // to 29970.
      EXPECT_EQ(e->FrameRate, std::lround(report.Ratio(k + "r_frame_rate") * 1000));
      EXPECT_NEAR(double(e->AspectX) / e->AspectY, report.Ratio(k + "display_aspect_ratio"), 0.01);
      // A missing field_order counts as interlaced too, since only the exact word "progressive"
      // does not.
      EXPECT_EQ(e->Interlaced, report.Text(k + "field_order") != "progressive");
      if (e->Kind == ekMpeg2Video) {
        EXPECT_EQ(report.Text(k + "profile"), "Main");
        // Profile 2 stands for Main, which the line above requires of the fixture.
        EXPECT_EQ(e->Profile, 2);
        EXPECT_EQ(e->Level, Mpeg2Level(report.Number(k + "level")));
      }
    } else {
      EXPECT_EQ(e->SampleRate, report.Number(k + "sample_rate"));
      if (e->Kind != ekAacAudio) {
        // The element holds kbit/s and ffprobe gives bit/s, so 448 must match 448000.
        EXPECT_EQ(e->BitRate * 1000, report.Number(k + "bit_rate"));
      }
      if (e->Kind == ekMpegAudio) {
        // Mode 3 is the single channel mode of the MPEG audio header; the other modes carry two
        // channels.
        EXPECT_EQ(e->AudioMode == 3, report.Number(k + "channels") == 1);
      }
    }
  }
}

// The duration rule on ffprobe's time stamps: the first audio stream of the service.
double ExpectedDuration(const TFfprobeReport& report, const TService& s, bool programStream) {
  // Takes the first audio element, in the service's own order, that the report also lists, and
  // returns its last minus first time stamp in seconds. Without such an element the result is 0.
  for (const TElement& e : s.Elements) {
    if (!IsAudioElementKind(e.Kind)) continue;
    for (int32_t i = 0; i < report.StreamCount(); ++i) {
      const std::string k = TFfprobeReport::Stream(i);
      if (ElementPid(uint16_t(report.Number(k + "id")), programStream) != e.PID) continue;
      return double(report.Number("lastpts." + std::to_string(i)) - report.Number(k + "start_pts")) / 90000;
    }
  }
  return 0;
}

// Copies the found services out in index order, so position i in the vector is service i of the
// probe.
std::vector<TService> Services(const TMPEG2Reader& r) {
  std::vector<TService> services(size_t(r.Found()));
  for (int32_t i = 0; i < r.Found(); ++i) EXPECT_TRUE(r.GetService(i, services[size_t(i)]));
  return services;
}

}  // namespace

TEST(MediaProbesVsFfprobe, TransportStreams) {
  for (const char* file : {"three_programs.ts", "dvb_ac3.ts"}) {
    SCOPED_TRACE(file);
    const TFfprobeReport report(file);
    const TTSReader probe(Fixture(file));
    const std::vector<TService> services = Services(probe);
    // Services and programs are paired by index below, so the counts must agree first and both
    // must list them in the same order. A mismatch ends the test, with any file still to come.
    ASSERT_EQ(int32_t(services.size()), report.ProgramCount());
    for (int32_t i = 0; i < report.ProgramCount(); ++i) {
      const std::string k = TFfprobeReport::Program(i);
      const TService& s = services[size_t(i)];
      EXPECT_EQ(s.ServiceId, report.Number(k + "program_id"));
      EXPECT_EQ(s.PMTPID, report.Number(k + "pmt_pid"));
      EXPECT_EQ(s.PCRPID, report.Number(k + "pcr_pid"));
      EXPECT_EQ(s.Name, report.Text(k + "tags.service_name"));
      EXPECT_NEAR(s.Duration, ExpectedDuration(report, s, false), 1e-9);
      // The rate is taken from the size of the whole file, not from the service's share of it.
      EXPECT_NEAR(s.ByteRate, double(report.Number("format.size")) / s.Duration, 1e-6);
    }
    CompareStreams(report, services, false);
  }
}

TEST(MediaProbesVsFfprobe, ProgramStream) {
  const TFfprobeReport report("program.vob");
  const TPSReader probe(Fixture("program.vob"));
  // Guards the services[0] accesses below.
  ASSERT_EQ(probe.Found(), 1);
  const std::vector<TService> services = Services(probe);
  EXPECT_EQ(int32_t(services[0].Elements.size()), report.StreamCount());
  CompareStreams(report, services, true);
  // The first audio element's own time stamps decide.
  const TElement& audio = services[0].Elements[1];
  // Index 1 relies on the fixture's order, with one other element ahead of the first audio
  // element.
  EXPECT_DOUBLE_EQ(services[0].Duration, double(audio.LastPTS - audio.FirstPTS) / 90000);
}

TEST(MediaProbesVsFfprobe, AudioFiles) {
  // The reader is told the audio kind by its caller, so each file is paired with the kind it
  // holds.
  const std::pair<const char*, uint8_t> files[] = {{"audio.mp2", ekMpegAudio}, {"audio.ac3", ekAc3Audio}};
  for (const auto& [file, kind] : files) {
    SCOPED_TRACE(file);
    const TFfprobeReport report(file);
    const TAudioESReader probe(Fixture(file), kind);
    ASSERT_EQ(probe.Found(), 1);
    TService s;
    ASSERT_TRUE(probe.GetService(0, s));
    // Elements[0] is read next, so a wrong count has to stop the test here.
    ASSERT_EQ(s.Elements.size(), 1u);
    const TElement& e = s.Elements[0];
    EXPECT_EQ(e.Kind, KindOfCodec(report.Text("streams.stream.0.codec_name")));
    EXPECT_EQ(e.SampleRate, report.Number("streams.stream.0.sample_rate"));
    EXPECT_EQ(e.BitRate * 1000, report.Number("streams.stream.0.bit_rate"));
    EXPECT_EQ(probe.FileSize(), report.Number("format.size"));
    // ffprobe estimates the duration from the bit rate too; it prints six decimals.
    EXPECT_NEAR(s.Duration, report.Real("format.duration"), 1e-6);
  }
}

}  // namespace media_probes_crosscheck
