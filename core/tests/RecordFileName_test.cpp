/*
 * Checks the path of a recording: the folder, taken from the Recorder/Path setting or else the
 * capture folder, and the name, put together from the time, the channel and the text. The fixture
 * points the capture folder into the temporary folder and fixes the time, so the expected names
 * can be written as constants. A path set by one step stays in force for the later steps of the
 * same test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ConfigFixture.h"
#include "core/SysFuncs.h"
#include "core/SysInfo.h"
#include "core/USettings.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"

using namespace core;

namespace {

// A clock fixed at one moment that counts how often the time was read.
class CountingClock : public rtl::IClock {
public:
  // The clock hands out UTC, so the local moment is converted here; turned back to local time it
  // reads 20:15:07 in whatever time zone the test runs.
  explicit CountingClock(rtl::TDateTime local) : utc_(rtl::LocalToUtc(local)) {}
  uint64_t TickCount64() override { return 0; }
  rtl::TDateTime NowUtc() override { ++reads; return utc_; }
  void Sleep(uint32_t) override {}
  bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t,
               const std::function<bool()>& pred) override { return pred(); }
  int reads = 0;

private:
  rtl::TDateTime utc_;
};

class RecordFileName : public ConfigFixture {
protected:
  RecordFileName() : videos_("ORVANTA_VIDEOS", dir_.file("videos") + "/"), documents_("ORVANTA_DOCUMENTS", "") {
    dir_.write("videos/.keep", "");
    Start();
  }
  // Runs before the members and the base are destroyed, so the settings are released while the
  // temporary folder and the environment values still exist.
  ~RecordFileName() override { FreeSettings(); }
  void SetPath(const char* path) { GetSettings().WriteString("Recorder", "Path", path); }

  testing_support::ScopedEnv videos_;
  testing_support::ScopedEnv documents_;
  // Must stay declared before scoped_, which is built from it: members are destroyed in reverse
  // order, so the clock outlives its use.
  CountingClock clock_{rtl::EncodeDateTime(2024, 3, 3, 20, 15, 7)};
  rtl::ScopedClock scoped_{clock_};
};

}  // namespace

TEST_F(RecordFileName, FolderFromTheSettings) {
  const std::string name = "03-03 20-15-07_Channel One News";
  // The null path has to come first, since no later case could bring back the state without a
  // setting; "" is different, as it writes the key with an empty value.
  struct Case { const char* path; std::string folder; } cases[] = {
      {nullptr, dir_.file("videos") + "/"},  // no setting: the capture folder
      {"\\Rec", Prog() + "Rec/"},            // in the program folder
      {"\\Rec\\Sub\\", Prog() + "Rec/Sub/"},
      {"/srv/tv", "/srv/tv/"},
      {"/srv/tv/", "/srv/tv/"},
      {"", ""},                              // present but empty: relative name
  };
  for (auto& c : cases) {
    if (c.path) SetPath(c.path);
    EXPECT_EQ(BuildRecordFileName("News", "Channel One"), c.folder + name) << (c.path ? c.path : "(none)");
  }
}

TEST_F(RecordFileName, NameParts) {
  SetPath("/r");
  struct Case { const char* text, *channel, *want; } cases[] = {
      {"", "", "/r/03-03 20-15-07"},
      {"News", "", "/r/03-03 20-15-07 News"},
      {"", "Das Erste", "/r/03-03 20-15-07_Das Erste"},
      {"Film: A/B?", "Sat.1 |HD|", "/r/03-03 20-15-07_Sat.1 HD Film AB"},
  };
  for (auto& c : cases) EXPECT_EQ(BuildRecordFileName(c.text, c.channel), c.want);
}

TEST_F(RecordFileName, ReadsTheClockOnce) {
  SetPath("/r");
  clock_.reads = 0;
  BuildRecordFileName("x", "y");
  EXPECT_EQ(clock_.reads, 1);
}

TEST_F(RecordFileName, NameStaysWithinTheFileSystemLimit) {
  SetPath("/r");
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xC3\xA4";  // 400 bytes of ä
  const std::string path = BuildRecordFileName(title, "Channel");
  // Drops the three characters of "/r/" to leave the bare name.
  const std::string name = path.substr(3);
  EXPECT_LE(name.size(), MaxRecordNameBytes);
  // Each ä takes two bytes, so a cut between characters may end one byte short of the limit, but
  // no more.
  EXPECT_GE(name.size(), MaxRecordNameBytes - 1);
  EXPECT_EQ(CleanFileName(name), name);  // still whole UTF-8 characters
  EXPECT_LE(name.size() + std::string("_99-99.ts").size(), 255u);
}

TEST_F(RecordFileName, CaptureFolderFallsBack) {
  EXPECT_EQ(GetCaptureFolder(), dir_.file("videos") + "/");
  {
    testing_support::ScopedEnv noVideos("ORVANTA_VIDEOS", "");
    testing_support::ScopedEnv docs("ORVANTA_DOCUMENTS", dir_.file("videos"));
    EXPECT_EQ(GetCaptureFolder(), dir_.file("videos") + "/");  // documents when videos cannot be asked
  }
  testing_support::ScopedEnv missing("ORVANTA_VIDEOS", dir_.file("nowhere"));
  // With the videos folder missing and the documents value empty, the last resort is a folder
  // below the configuration folder.
  const std::string capture = GetConfigFolder() + "Capture/";
  EXPECT_EQ(GetCaptureFolder(), capture);
  EXPECT_TRUE(rtl::DirectoryExists(capture));
  rtl::DeleteFile(capture);
  ASSERT_EQ(rmdir(capture.c_str()), 0);
  // Turns the absolute path into one relative to the temporary folder: one separator goes after
  // the prefix and one at the end, hence the 2.
  dir_.write(capture.substr(dir_.str().size() + 1, capture.size() - dir_.str().size() - 2), "a file in the way");
  EXPECT_EQ(GetCaptureFolder(), "");
}
