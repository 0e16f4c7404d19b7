// The install run end to end against a loopback server: an update list with
// two groups, a ZIP update and a plain file, the database, and every way a
// download or an archive can go wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "testing/FaultyFileSystem.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "updater/SciZipFile.h"
#include "updater/UDatabase.h"
#include "updater/UInstaller.h"
#include "updater/UUpdateHttp.h"
#include "updater/UUpdateList.h"

using namespace updater;
using testing_support::HttpTestReply;

namespace {

std::string Fixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(rtl::ReadFileBytes(std::string(ORV_UPDATER_FIXTURES) + "/" + name, bytes)) << name;
  return bytes;
}

class Installer : public ::testing::Test {
protected:
  Installer() {
    dir.write("prog/.keep", "");
    dir.write("config/.keep", "");
    folders = {dir.file("prog") + "/", dir.file("config") + "/"};
  }
  TUpdateRow Row(const std::string& url, const std::string& target, const std::string& sha = {},
                 const std::string& inConfig = "0") {
    TUpdateRow r;
    r.Caption = "Update";
    r.SubItems = {"2026-12-01", "1", "Text", server.Url(url), target, inConfig};
    if (!sha.empty()) r.SubItems.push_back(sha);
    return r;
  }
  // Every file below the program folder with its bytes (folders as "/").
  std::map<std::string, std::string> Tree() {
    std::map<std::string, std::string> out;
    const std::filesystem::path root = dir.file("prog");
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      const std::string rel = std::filesystem::relative(e.path(), root).string();
      out[rel] = e.is_directory() ? std::string("/") : dir.read("prog/" + rel);
    }
    return out;
  }
  testing_support::TempDir dir;
  testing_support::HttpTestServer server;
  TInstallFolders folders;
};

}  // namespace

TEST_F(Installer, ListInstallAndDatabase) {
  const std::string zip = Fixture("deflated.zip");
  const std::string plain = "channel logos\n";
  server.Route("/files/pack.zip", HttpTestReply::Ok(zip, "application/zip"));
  server.Route("/files/logo.txt", HttpTestReply::Ok(plain));
  server.Route("/moved.txt", HttpTestReply::Redirect(302, server.Url("/files/logo.txt")));
  rtl::TMemIniFile list;
  list.SetText("[Program]\r\nCount=1\r\n1=Pack;2026-12-01;1;First\\\\nSecond;" + server.Url("/files/pack.zip") +
               ";Plugins\\;0\r\n[Extras]\r\nCount=2\r\n1=Logos;2026-11-02;2;Logo text;" + server.Url("/moved.txt") +
               ";Logos\\logo.txt;1\r\n2=Group-like\r\n");
  std::vector<TDatabaseEntry> db;
  std::vector<TUpdateRow> rows = BuildUpdateRows(list, db);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Caption, "Program (1)");
  EXPECT_FALSE(rows[0].IsEntry());
  EXPECT_TRUE(rows[1].Checked);
  EXPECT_EQ(DescriptionText(rows[1]), "First\r\nSecond");
  EXPECT_EQ(rows[2].Caption, "Extras (2)");
  EXPECT_TRUE(rows[3].Checked);
  EXPECT_FALSE(rows[4].IsEntry());  // no ";": treated as a group row
  EXPECT_FALSE(rows[4].Checked);

  std::vector<std::string> labels;
  for (TUpdateRow& row : rows) {
    if (!row.Checked) continue;
    const TInstallOutcome out = InstallUpdate(row, folders, [&](const std::string& s) { labels.push_back(s); });
    ASSERT_EQ(out.Result, TInstallResult::Installed) << out.Detail;
    db.push_back({row.Published(), row.URL()});
  }
  EXPECT_EQ(labels.front(), "Download: Plugins\\");
  EXPECT_EQ(dir.read("prog/Plugins/readme.txt").substr(0, 8), "Line 000");
  EXPECT_TRUE(rtl::FileExists(dir.file("prog/Plugins/bin/data.bin")));
  EXPECT_EQ(dir.read("config/Logos/logo.txt"), plain);

  ASSERT_TRUE(SaveDatabase(dir.file("config/update.db"), db));
  std::vector<TDatabaseEntry> again;
  ASSERT_EQ(LoadDatabase(dir.file("config/update.db"), again), TDatabaseLoad::Loaded);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].URL, server.Url("/moved.txt"));
  for (const TUpdateRow& row : BuildUpdateRows(list, again)) EXPECT_FALSE(row.Checked) << row.Caption;
}

TEST_F(Installer, FailuresInstallNothing) {
  const std::string plain = "new library bytes";
  dir.write("prog/lib.so", "old library");
  server.Route("/cut.bin", HttpTestReply::Cut(plain, 5));
  server.Route("/missing.bin", HttpTestReply::Status(404));
  server.Route("/ok.bin", HttpTestReply::Ok(plain));
  server.Route("/bad_crc.zip", HttpTestReply::Ok(Fixture("bad_crc.zip")));
  server.Route("/evil.zip", HttpTestReply::Ok(Fixture("evil.zip")));
  struct Case {
    const char* what;
    TUpdateRow row;
    TInstallResult result;
  };
  const Case cases[] = {
      {"body cut short", Row("/cut.bin", "lib.so"), TInstallResult::DownloadFailed},
      {"404", Row("/missing.bin", "lib.so"), TInstallResult::DownloadFailed},
      {"wrong SHA-256", Row("/ok.bin", "lib.so", std::string(64, '0')), TInstallResult::Refused},
      {"target above the base folder", Row("/ok.bin", "..\\lib.so"), TInstallResult::Refused},
      {"absolute target", Row("/ok.bin", "/etc/lib.so"), TInstallResult::Refused},
      {"drive target", Row("/ok.bin", "C:\\lib.so"), TInstallResult::Refused},
      {"folder as a file's target", Row("/ok.bin", "Plugins\\"), TInstallResult::Refused},
      {"entry with a bad CRC", Row("/bad_crc.zip", "lib.so"), TInstallResult::BadArchive},
      {"entry leaving the folder", Row("/evil.zip", "x\\"), TInstallResult::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InstallUpdate(c.row, folders).Result, c.result);
    EXPECT_EQ(dir.read("prog/lib.so"), "old library");
  }
  // Nothing of an archive is written when one entry fails.
  EXPECT_FALSE(rtl::FileExists(dir.file("prog/good.txt")));
  EXPECT_FALSE(rtl::FileExists(dir.file("prog/x/good.txt")));
  EXPECT_FALSE(rtl::FileExists(dir.file("evil")));

  // The right checksum (any case) installs, replacing the old file whole.
  std::string sha = Sha256Hex(plain);
  for (char& ch : sha) ch = char(std::toupper(uint8_t(ch)));
  EXPECT_EQ(InstallUpdate(Row("/ok.bin", "lib.so", sha), folders).Result, TInstallResult::Installed);
  EXPECT_EQ(dir.read("prog/lib.so"), plain);
}

TEST_F(Installer, HttpsStaysHttpsAndPlainAddressesGetHttp) {
  server.Route("/list.ini", HttpTestReply::Ok("[A]\r\nCount=0\r\n"));
  EXPECT_EQ(HttpGetText(server.HostPort() + "/list.ini"), "[A]\r\nCount=0\r\n");
  // The loopback server speaks no TLS: an https address must fail, not be
  // fetched as plain http.
  EXPECT_EQ(HttpGetText("https://" + server.HostPort() + "/list.ini"), "");
  EXPECT_EQ(server.RequestCount(), 1u);
}

// A write that fails part-way (the disk full at the download, at the first or
// at the second file of an archive, a write error) installs nothing: every
// old file stays as it was, and nothing written for the update (temporary
// files, the download, new folders) is left behind.
TEST_F(Installer, AFailedWriteLeavesEveryOldFile) {
  const std::string zipBytes = Fixture("deflated.zip");
  TZipFile zip;
  zip.LoadFromBytes(zipBytes);
  ASSERT_EQ(zip.Count(), 2);
  ASSERT_EQ(zip.Name(0), "readme.txt");
  const int64_t first = int64_t(zip.Uncompressed(0).size());
  server.Route("/pack.zip", HttpTestReply::Ok(zipBytes, "application/zip"));
  server.Route("/lib.so", HttpTestReply::Ok(std::string(20000, 'n')));
  dir.write("prog/Plugins/readme.txt", "old readme");
  dir.write("prog/Plugins/bin/data.bin", "old data");
  dir.write("prog/lib.so", "old library");
  const auto before = Tree();

  struct Case {
    const char* what;
    TUpdateRow row;
    int64_t capacity;  // -1: no limit
    int failWrites;
    int error;
  };
  const int64_t download = int64_t(zipBytes.size());
  const Case cases[] = {
      {"disk full during the download", Row("/pack.zip", "Plugins\\"), download / 2, 0, ENOSPC},
      {"disk full at the first file", Row("/pack.zip", "Plugins\\"), download + 10, 0, ENOSPC},
      {"disk full at the second file", Row("/pack.zip", "Plugins\\"), download + first + 10, 0, ENOSPC},
      {"new folders, disk full at the second file", Row("/pack.zip", "Fresh\\Plugins\\"), download + first + 10, 0,
       ENOSPC},
      {"write error", Row("/lib.so", "lib.so"), -1, 1, EIO},
      {"disk full at the file", Row("/lib.so", "lib.so"), 20000 + 100, 0, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::FaultyFileSystem disk;
    disk.SetCapacity(c.capacity);
    if (c.failWrites) disk.FailWrites(c.failWrites, c.error);
    TInstallOptions options;
    options.FileSystem = &disk;
    const TInstallOutcome out = InstallUpdate(c.row, folders, {}, options);
    EXPECT_EQ(out.Result, TInstallResult::WriteFailed);
    EXPECT_NE(out.Detail.find(rtl::ErrorText(c.error)), std::string::npos) << out.Detail;
    EXPECT_EQ(Tree(), before);
  }
  // With room enough the same update installs whole.
  EXPECT_EQ(InstallUpdate(Row("/pack.zip", "Plugins\\"), folders).Result, TInstallResult::Installed);
  EXPECT_EQ(dir.read("prog/Plugins/readme.txt"), zip.Uncompressed(0));
  EXPECT_EQ(dir.read("prog/Plugins/bin/data.bin"), zip.Uncompressed(1));
  EXPECT_EQ(Tree().size(), before.size()) << "no temporary file left";
}

// The last step fails: one new file cannot take its target's place (a folder
// stands there). The files already renamed into place go back to the old ones.
TEST_F(Installer, AFileThatCannotBeReplacedPutsTheOthersBack) {
  server.Route("/pack.zip", HttpTestReply::Ok(Fixture("deflated.zip"), "application/zip"));
  dir.write("prog/Plugins/readme.txt", "old readme");
  dir.write("prog/Plugins/bin/data.bin/inside", "a folder where a file should go");
  const auto before = Tree();
  const TInstallOutcome out = InstallUpdate(Row("/pack.zip", "Plugins\\"), folders);
  EXPECT_EQ(out.Result, TInstallResult::WriteFailed);
  EXPECT_NE(out.Detail.find("Cannot replace " + dir.file("prog/Plugins/bin/data.bin")), std::string::npos)
      << out.Detail;
  EXPECT_EQ(Tree(), before);
}

// A download over the bound is refused whether or not the server announces
// its length, and nothing of it stays; one at the bound installs.
TEST_F(Installer, DownloadsOverTheBoundAreRefused) {
  const std::string body(4096, 'b');
  HttpTestReply unannounced = HttpTestReply::Ok(body);
  unannounced.contentLength = false;
  server.Route("/announced.bin", HttpTestReply::Ok(body));
  server.Route("/unannounced.bin", unannounced);
  HttpTestReply chunked = HttpTestReply::Ok(body);
  chunked.contentLength = false;
  chunked.chunkSize = 1000;
  server.Route("/chunked.bin", chunked);
  dir.write("prog/lib.so", "old library");
  const auto before = Tree();
  TInstallOptions options;
  options.MaxDownloadBytes = body.size() - 1;
  for (const char* url : {"/announced.bin", "/unannounced.bin", "/chunked.bin"}) {
    SCOPED_TRACE(url);
    const TInstallOutcome out = InstallUpdate(Row(url, "lib.so"), folders, {}, options);
    EXPECT_EQ(out.Result, TInstallResult::TooLarge);
    EXPECT_EQ(out.Detail, "Download refused: lib.so is larger than 1 MB");
    EXPECT_EQ(Tree(), before);
  }
  options.MaxDownloadBytes = body.size();
  for (const char* url : {"/announced.bin", "/unannounced.bin", "/chunked.bin"}) {
    SCOPED_TRACE(url);
    dir.write("prog/lib.so", "old library");
    EXPECT_EQ(InstallUpdate(Row(url, "lib.so"), folders, {}, options).Result, TInstallResult::Installed);
    EXPECT_TRUE(dir.read("prog/lib.so") == body);
  }
  EXPECT_EQ(kDefaultMaxDownloadBytes, uint64_t(512) << 20);
}
