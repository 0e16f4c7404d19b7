// The program "update" as a user runs it: a process of its own on the headless
// back-end, driven through its input line by line, the update list from a
// loopback server. Install, close, a clean exit with update.db written, and
// the next start offers nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/rtl/Files.h"
#include "testing/HttpTestServer.h"
#include "testing/PeerProcess.h"
#include "testing/TempDir.h"
#include "updater/UDatabase.h"

using namespace updater;
using testing_support::HttpTestReply;

namespace {

// The program with its stdin and stdout as the command channel of the
// headless back-end (no display: the headless back-end is the one it takes).
class TProgram {
public:
  TProgram(const std::string& exe, const std::vector<std::pair<std::string, std::string>>& env)
      : process_(exe, {}, env, {"DISPLAY", "WAYLAND_DISPLAY"}) {}
  // The answer line to a command; "<no answer>" after 20 s.
  std::string Ask(const std::string& cmd) { return process_.Ask(cmd, 20000); }
  // The exit status; -1 when it is still running after 20 s.
  int Wait() { return process_.Wait(20000); }

private:
  testing_support::TPeerProcess process_;
};

constexpr int kEnter = 0x0D;
constexpr int kEscape = 0x1B;

}  // namespace

TEST(UpdateProgram, InstallsClosesCleanlyAndRemembers) {
  testing_support::TempDir dir;
  testing_support::HttpTestServer server;
  const std::string prog = dir.file("prog") + "/";
  std::filesystem::create_directories(prog);
  std::filesystem::create_directories(dir.file("objects"));
  std::filesystem::create_directories(dir.file("appdata"));
  const std::string exe = prog + "update";
  std::filesystem::copy_file(ORV_UPDATE_EXE, exe);
  // Everything the program keeps lives beside it.
  dir.write("prog/UserMode.ini", "[Mode]\r\nUserMode=0\r\n");
  dir.write("prog/dvboptions.ini", "[Update]\r\nServer=" + server.HostPort() + "\r\n");
  // A record from an earlier run, with a character outside ASCII: an
  // update.db that holds records is what made every exit crash.
  const std::vector<TDatabaseEntry> earlier = {{"2025-05-05", "http://old.example/caf\u00e9.zip"}};
  ASSERT_TRUE(SaveDatabase(prog + "update.db", earlier));

  server.Route("/download/lumivarta/updates/update.ini",
               HttpTestReply::Ok("[Skins]\r\nCount=1\r\n1=Blue skin;2026-12-01;High;Blue;" + server.Url("/blue.skin") +
                                 ";Skins\\blue.skin;0\r\n[Logos]\r\nCount=1\r\n1=Logos;2026-11-02;Low;x;" +
                                 server.Url("/logos.txt") + ";Logos\\logos.txt;0\r\n"));
  server.Route("/blue.skin", HttpTestReply::Ok("BLUE"));
  server.Route("/logos.txt", HttpTestReply::Ok("LOGOS"));
  const std::vector<std::pair<std::string, std::string>> env = {
      {"ORVANTA_VCL_BACKEND", "headless"},
      {"ORVANTA_HEADLESS_INPUT", "stdin"},
      {"ORV_NAMED_OBJECTS_DIR", dir.file("objects")},
      {"ORVANTA_COMMON_APPDATA", dir.file("appdata")},
      {"ORVANTA_USER_APPDATA", dir.file("appdata")},
  };
  auto downloads = [&] {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.Path() != "/download/lumivarta/updates/update.ini";
    return n;
  };

  {
    TProgram update(exe, env);
    ASSERT_EQ(update.Ask("caption"), "Qexmedia Update Tool");
    EXPECT_EQ(update.Ask("key " + std::to_string(kEnter)), "ok");  // Install
    EXPECT_EQ(downloads(), 2u);
    EXPECT_EQ(dir.read("prog/Skins/blue.skin"), "BLUE");
    EXPECT_EQ(dir.read("prog/Logos/logos.txt"), "LOGOS");
    EXPECT_EQ(update.Ask("key " + std::to_string(kEscape)), "ok");  // Close
    EXPECT_EQ(update.Wait(), 0);
  }
  std::vector<TDatabaseEntry> db;
  ASSERT_EQ(LoadDatabase(prog + "update.db", db), TDatabaseLoad::Loaded);
  ASSERT_EQ(db.size(), 3u);
  EXPECT_EQ(db[0].URL, earlier[0].URL);
  EXPECT_EQ(db[1].URL, server.Url("/blue.skin"));
  EXPECT_EQ(db[2].URL, server.Url("/logos.txt"));

  {
    TProgram again(exe, env);
    ASSERT_EQ(again.Ask("caption"), "Qexmedia Update Tool");
    EXPECT_EQ(again.Ask("key " + std::to_string(kEnter)), "ok");
    EXPECT_EQ(downloads(), 2u) << "nothing offered: nothing downloaded";
    EXPECT_EQ(again.Ask("close"), "ok");  // the window's close box
    EXPECT_EQ(again.Wait(), 0);
  }
  std::vector<TDatabaseEntry> after;
  ASSERT_EQ(LoadDatabase(prog + "update.db", after), TDatabaseLoad::Loaded);
  EXPECT_EQ(after.size(), 3u);
}
