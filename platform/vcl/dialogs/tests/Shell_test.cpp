/*
 * Checks the shell from both sides. Fake helper scripts, placed in a temporary directory that
 * becomes the PATH, record the arguments the desktop version passes. An empty PATH directory shows
 * the failure path, and the recording version is tried through the global Shell().
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/rtl/DebugOutput.h"
#include "platform/vcl/dialogs/Shell.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace vcl;

namespace {

// Stand-ins for xdg-open and xdg-email that write each argument on a line of their own.
class FakeHelpers : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"xdg-open", "xdg-email"}) {
      // Writes under a temporary name and renames at the end, so a reader finds the complete file
      // or none. mv needs its full path because PATH holds only this directory.
      dir.write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
      chmod(dir.file(name).c_str(), 0755);
    }
  }
  // The helper runs on its own after the call returns, so this polls for up to ten seconds.
  std::string ArgsOf(const std::string& name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (FILE* f = std::fopen(dir.file(name + ".args").c_str(), "r")) {
        std::fclose(f);
        return dir.read(name + ".args");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(never ran)";
  }
  // Must be declared before path, whose initializer uses it.
  testing_support::TempDir dir;
  testing_support::ScopedEnv path{"PATH", dir.str()};
};

}  // namespace

TEST_F(FakeHelpers, TextsReachTheHelpersAsOneArgumentEachWithoutAShell) {
  TDesktopShell shell;
  // Spaces, semicolon and backquotes must come back unchanged on a single line, which shows that
  // nothing split or ran them.
  ASSERT_TRUE(shell.OpenDocument("http://example.invalid/a b?x=1;rm -rf ~ `id`"));
  EXPECT_EQ(ArgsOf("xdg-open"), "http://example.invalid/a b?x=1;rm -rf ~ `id`\n");
  // The body's own line break makes one argument show as two lines below.
  ASSERT_TRUE(shell.ComposeMail({"support@example.invalid", "Log of $(date)", "line one\nline two", {"/tmp/my log.txt"}}));
  EXPECT_EQ(ArgsOf("xdg-email"),
            "--subject\nLog of $(date)\n--body\nline one\nline two\n--attach\n/tmp/my log.txt\nsupport@example.invalid\n");
  // A file named like an option stays a file.
  EXPECT_EQ(TDesktopShell::OpenCommand("-rf.ts"), (std::vector<std::string>{"xdg-open", "./-rf.ts"}));
}

TEST(DesktopShell, AMissingHelperGivesFalseAndALogLine) {
  testing_support::TempDir empty;
  testing_support::ScopedEnv path("PATH", empty.str());
  std::vector<std::string> log;
  rtl::ScopedDebugOutputSink sink([&](std::string_view t) { log.emplace_back(t); });
  TDesktopShell shell;
  EXPECT_FALSE(shell.OpenDocument("/tmp/x.ts"));
  EXPECT_FALSE(shell.ComposeMail({"a@b.invalid", "s", "b", {}}));
  // An empty target is turned down before a helper is tried, so three failed calls leave two log
  // lines.
  EXPECT_FALSE(shell.OpenDocument(""));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("xdg-open could not be started"), std::string::npos);
}

TEST(HeadlessShell, RecordsAndAnswersFromItsScript) {
  auto recorder = std::make_unique<THeadlessShell>();
  // Stays valid while the recorder is installed; SetShell(nullptr) at the end destroys it.
  THeadlessShell* r = recorder.get();
  r->Answers = {false};
  SetShell(std::move(recorder));
  EXPECT_FALSE(Shell().OpenDocument("https://example.invalid"));
  // The script held one answer, so this second request gets the default true.
  EXPECT_TRUE(Shell().ComposeMail({"x@example.invalid", "Hi", "", {}}));
  ASSERT_EQ(r->Requests.size(), 2u);
  EXPECT_EQ(r->Requests[0].Kind, "open");
  EXPECT_EQ(r->Requests[1].Mail.Subject, "Hi");
  SetShell(nullptr);
}
