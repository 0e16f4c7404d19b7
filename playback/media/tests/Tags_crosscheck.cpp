// The tag and AVI readers against ffprobe on the same fixtures: the texts of
// each tag as ffprobe's format tags give them, and the AVI streams' picture
// size, channels, sample rate and frame rate.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "playback/media/UTags.h"
#include "playback/media/uaviinfo.h"
#include "playback/media/tests/TagsTestSupport.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace tags_crosscheck {
namespace {

using namespace playback::media;
using namespace playback::media::testing;

// ffprobe's "key=value" lines for the entries asked.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& entries) {
  const std::string cmd = "ffprobe -v quiet -show_entries " + entries + " -of default=noprint_wrappers=1 '" + file + "'";
  std::map<std::string, std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  std::map<std::string, int> seen;
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string key = s.substr(0, eq);
    if (key.rfind("TAG:", 0) == 0) key = key.substr(4);
    const int n = seen[key]++;
    out[n ? key + "#" + std::to_string(n) : key] = s.substr(eq + 1);
  }
  pclose(p);
  return out;
}

int LeadingInt(const std::string& s) { return s.empty() ? 0 : std::atoi(s.c_str()); }

TEST(TagsCrosscheck, ID3TextsAsFfprobeReadsThem) {
  for (const char* name : {"id3v1.mp3", "id3v23_latin1.mp3", "id3v23_utf16.mp3", "id3v24_utf8.mp3",
                           "id3v24_picture.mp3"}) {
    SCOPED_TRACE(name);
    const std::string file = TagFixture(name);
    auto tags = Probe(file, "format_tags");
    ASSERT_FALSE(tags.empty()) << "ffprobe gave nothing";
    TFileTagSource src(file);
    TTagFields f;
    const bool v2 = TID3v2Reader().Read(src, f);
    if (!v2) {
      ASSERT_TRUE(TID3v1Reader().Read(src, f));
    }
    EXPECT_EQ(tags["title"], f.Title);
    EXPECT_EQ(tags["artist"], f.Artist);
    EXPECT_EQ(tags["album"], f.Album);
    EXPECT_EQ(tags["date"], f.Year);
    EXPECT_EQ(tags["genre"], f.Genre);
    EXPECT_EQ(tags["comment"], f.Comment);
    EXPECT_EQ(LeadingInt(tags["track"]), f.Track);
  }
}

TEST(TagsCrosscheck, AviStreamsAsFfprobeReadsThem) {
  for (const char* name : {"mpeg4_2997_mp3_128.avi", "mpeg4_15_mp3_160.avi"}) {
    SCOPED_TRACE(name);
    const std::string file = TagFixture(name);
    auto s = Probe(file, "stream=width,height,channels,sample_rate,r_frame_rate");
    ASSERT_FALSE(s.empty()) << "ffprobe gave nothing";
    streamengine::TMpgInfo info;
    ASSERT_EQ(com::S_OK, ReadAviInfo(file, info));
    EXPECT_EQ(LeadingInt(s["width"]), info.Width);
    EXPECT_EQ(LeadingInt(s["height"]), info.Height);
    EXPECT_EQ(LeadingInt(s["channels"]), info.Channels);
    EXPECT_EQ(LeadingInt(s["sample_rate"]), info.SampleRate);
    // The video stream's rate, snapped as the reader snaps it.
    const std::string rate = s["r_frame_rate"];
    const size_t slash = rate.find('/');
    ASSERT_NE(std::string::npos, slash);
    const double fps = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    EXPECT_EQ(SnapFrameRate(fps), info.FrameRate);
  }
}

}  // namespace
}  // namespace tags_crosscheck
