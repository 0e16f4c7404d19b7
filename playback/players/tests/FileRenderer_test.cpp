// The file player's decisions without playing: which player a file gets,
// ".murl" shortcuts, names that open nothing, and the aspect ranges.
#include <gtest/gtest.h>

#include "playback/players/tests/FileRendererTestSupport.h"

namespace playback::players::file_testing {
namespace {

// The kind depends on the whole extension after the last path separator, in either case. So
// "dir.ts/x" is 0 because the dot belongs to the folder, "x.tsv" is 0 because ".ts" is only its
// beginning, and "j.m2ts" is 0 although "b.M2T" is 1.
TEST(FileKind, ByLowerCasedExtension) {
  const struct {
    const char* name;
    uint8_t kind;
  } cases[] = {{"a.ts", 1},      {"b.M2T", 1},   {"c.trp", 1},       {"d.tp", 1},     {"e.mpg", 2}, {"f.m2p", 2},
               {"CLIP.MPEG", 2}, {"g.mp2", 3},   {"h.mpa", 3},       {"i.ac3", 4},    {"j.m2ts", 0}, {"k.avi", 0},
               {"noext", 0},     {"dir.ts/x", 0}, {"/v/clip.mp3", 0}, {"x.tsv", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.kind, GetMediaFileKind(c.name)) << c.name;
  EXPECT_FALSE(HasStreamMetadata());
}

class FileRendererUnit : public FileRendererFixture {};

// Opening a missing file doesn't fail the construction: the player exists with a graph that has no
// pins, and its queries answer with zero or an empty string.
TEST_F(FileRendererUnit, MissingFileLeavesAnEmptyGraph) {
  const std::string name = dir_.file("gone.avi");
  TFileRenderer r(name, {});
  ASSERT_TRUE(r.Graph);
  EXPECT_EQ(0, r.AudioCount());
  EXPECT_EQ("", r.GetAudioName(0));
  r.SelectAudio(0);  // nothing to select: ignored
  streamengine::TMpgInfo info;
  r.GetMpgInfo(info);
  EXPECT_EQ(0, info.Width);
  // The message includes the full path, and DebugLog closes the log to read it, so it's called
  // last.
  EXPECT_NE(std::string::npos, DebugLog().find("      Error - URL Does not exist : " + name + " - Exiting !!!"));
}

TEST_F(FileRendererUnit, MurlShortcuts) {
  // With URL: the address it names is played.
  const std::string target = MediaFixture("tone.wav");
  dir_.write("radio.murl", "[InternetShortcut]\r\nURL=" + target + "\r\n");
  {
    TFileRenderer r(dir_.file("radio.murl"), {});
    // FileName reports the address taken from the shortcut, not the shortcut's own path.
    EXPECT_EQ(target, r.FileName());
    EXPECT_EQ(1, r.AudioCount());
    EXPECT_EQ("Audio", r.GetAudioName(0));
    EXPECT_EQ("", r.GetAudioName(1));
  }
  // Without URL: the shortcut's own name, which no splitter takes.
  dir_.write("empty.MURL", "[InternetShortcut]\r\nIconIndex=0\r\n");
  const std::string own = dir_.file("empty.MURL");
  TFileRenderer r(own, {});
  EXPECT_EQ(own, r.FileName());
  EXPECT_EQ(0, r.AudioCount());
  ASSERT_TRUE(r.Graph);
  const std::string log = DebugLog();
  // The two log lines show where it stops: a source filter accepts the file, then the search for a
  // splitter ends with E_FAIL.
  EXPECT_NE(std::string::npos, log.find("    Trying source filter from registry : SUCCEEDED"));
  EXPECT_NE(std::string::npos, log.find("      No propert splitter could be found : 0x80004005"));
}

TEST_F(FileRendererUnit, RangeAspectCodes) {
  // The file needn't exist, as the range is worked out from the ratio passed in.
  TFileRenderer r(dir_.file("none.mkv"), {});
  // Each lower bound belongs to its range: 1.54 is still code 2 and 1.55 is already 3. Below 1.0
  // the code is 0, and 2.35 upwards stays 6.
  const struct {
    double ratio;
    uint8_t code;
  } cases[] = {{0, 0}, {0.99, 0}, {1.0, 1}, {1.01, 2}, {4.0 / 3, 2}, {1.54, 2}, {1.55, 3}, {1.76, 3},
               {16.0 / 9, 4}, {2.20, 4}, {2.21, 5}, {2.34, 5}, {2.35, 6}, {3.0, 6}};
  for (const auto& c : cases) EXPECT_EQ(c.code, r.RangeAspect(c.ratio)) << c.ratio;
  // RangeAspect also stores the ratio, in hundredths with the rest cut off: 16 / 9 = 1.777...
  // becomes 177, not 178.
  r.RangeAspect(16.0 / 9);
  EXPECT_EQ(177, r.AspectRatio());
}

}  // namespace
}  // namespace playback::players::file_testing
