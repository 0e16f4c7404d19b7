// The update tool's window on the headless back-end: the list fetched from a
// loopback server, the install run, update.db at exit, and one snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "core/ULog.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/backends/Headless.h"
#include "testing/HttpTestServer.h"
#include "testing/ScopedEnv.h"
#include "testing/Snapshot.h"
#include "testing/TempDir.h"
#include "updater/UMain.h"

using namespace updater;
using testing_support::HttpTestReply;

namespace {

// The copy starts from the control's current font, so attributes other than name and height stay
// as they were. Fixing those two keeps the snapshot's pixels from hanging on the font the control
// came with.
void UseTestFont(vcl::TControl* c) {
  gdi::TFont f = c->Font;
  f.Name = gdi::TestFontName;
  f.Height = 11;
  c->SetFont(f);
}

// Gives each test its own program folder, config folder, named-object folder and loopback server,
// so forms built in the test body touch nothing outside dir_. A test may replace a route, but has
// to do so before FormCreate for the list, and before the install click for a download.
class UpdateWindow : public ::testing::Test {
protected:
  UpdateWindow()
      : objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")), common_("ORVANTA_COMMON_APPDATA", dir_.file("cfg")) {
    std::filesystem::create_directories(dir_.file("objects"));
    std::filesystem::create_directories(dir_.file("cfg"));
    dir_.write("prog/.keep", "");
    // With no UserMode.ini in prog, the config folder is the common one. That is why common_ must
    // already point ORVANTA_COMMON_APPDATA at cfg when this runs.
    core::InitConfigDir(dir_.file("prog"));
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    // An entry reads caption;date;priority;description;URL;target;0. The C++ literal puts two
    // backslashes and an n into the description, which the tool shows as a line break. Channels
    // has a count of 0 and still yields a heading row.
    server_.Route("/update.ini",
                  HttpTestReply::Ok("[Skins]\r\nCount=2\r\n1=Blue skin;2026-12-01;High;A calm\\\\nblue skin;" +
                                    server_.Url("/blue.skin") + ";Skins\\blue.skin;0\r\n2=Old skin;2025-01-01;Low;x;" +
                                    server_.Url("/old.skin") + ";Skins\\old.skin;0\r\n[Channels]\r\nCount=0\r\n"));
    server_.Route("/blue.skin", HttpTestReply::Ok("BLUE"));
    server_.Route("/old.skin", HttpTestReply::Ok("OLD"));
  }
  // Undoes the process-wide state the constructor and the forms set up. The body runs before the
  // members are destroyed, so the log and the instance table are closed while the folder and the
  // environment variables still stand. Forms are locals of the test body and are gone before the
  // back-end is taken away.
  ~UpdateWindow() override {
    core::FreeLog();
    core::CloseInstanceTable();
    vcl::SetBackend(nullptr);
  }

  // Must stay the first member: members are initialised in declaration order, and the initialisers
  // of objects_ and common_ call dir_.file.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv objects_;
  testing_support::ScopedEnv common_;
  testing_support::HttpTestServer server_;
};

}  // namespace

TEST_F(UpdateWindow, ListsInstallsAndRemembers) {
  const std::string db = core::GetConfigFolder() + "update.db";
  {
    // The form lives in an inner block because update.db is written only when it goes away; the
    // closing brace stands for the tool's exit.
    TfrmMain form(nullptr, {server_.Url("/update.ini")});
    form.FormCreate();
    EXPECT_EQ(form.Caption, "Qexmedia Update Tool");
    // Two headings and two entries: Skins, Blue skin, Old skin, Channels. Headings take up indexes
    // too, so the first entry is item 1.
    ASSERT_EQ(form.lvUpdateList->ItemCount(), 4);
    EXPECT_EQ(form.lvUpdateList->Item(0)->Caption, "Skins (2)");
    EXPECT_FALSE(form.lvUpdateList->Item(0)->Checked());
    EXPECT_TRUE(form.lvUpdateList->Item(1)->Checked());
    form.lvUpdateList->Item(2)->SetChecked(false);  // the user leaves the old skin out
    form.lvUpdateList->SetItemIndex(1);
    // The handler is called directly, so the check of the description box does not depend on the
    // list raising a change event.
    form.lvUpdateListChange(form.lvUpdateList->Item(1));
    EXPECT_EQ(form.mmoInfo->Text(), "A calm\r\nblue skin");

    form.Show();
    // The casts give the braced list a single element type. The fonts have to be set before
    // Framebuffer is compared below.
    for (vcl::TControl* c : {static_cast<vcl::TControl*>(&form), static_cast<vcl::TControl*>(form.lblHeader),
                             static_cast<vcl::TControl*>(form.lvUpdateList)})
      UseTestFont(c);
    EXPECT_TRUE(testing_support::MatchesSnapshot(form.Framebuffer(), std::string(ORV_UPDATER_TEST_DATA) + "/update_window.png"));

    // The click returns after the whole run, so its results can be checked at once.
    form.btnInstall->Click();
    EXPECT_EQ(form.lblInstall->Caption, "Installation complete.");
    EXPECT_EQ(dir_.read("prog/Skins/blue.skin"), "BLUE");
    EXPECT_FALSE(rtl::FileExists(dir_.file("prog/Skins/old.skin")));
    EXPECT_FALSE(form.lvUpdateList->Item(1)->Checked());
    // Only the installed skin gets a record; the row left unticked gets none.
    ASSERT_EQ(form.Database().size(), 1u);
    EXPECT_FALSE(rtl::FileExists(db)) << "written at exit only";
  }
  ASSERT_TRUE(rtl::FileExists(db));
  // An entry of this process left in the table would make RegisterInstance refuse a second one, so
  // the table is closed between the two runs.
  core::CloseInstanceTable();
  TfrmMain again(nullptr, {server_.Url("/update.ini")});
  again.FormCreate();
  // The saved record carries the list's own date, 2026-12-01, and an equal date counts as
  // installed. Old skin was never recorded, so it comes back ticked although the user had unticked
  // it last time.
  EXPECT_FALSE(again.lvUpdateList->Item(1)->Checked()) << "installed: offered no more";
  EXPECT_TRUE(again.lvUpdateList->Item(2)->Checked());
}

TEST_F(UpdateWindow, AFailedInstallIsNotRecorded) {
  // Takes the place of the constructor's reply for this path, with a body that breaks off early.
  server_.Route("/blue.skin", HttpTestReply::Cut("BLUE SKIN", 3));
  TfrmMain form(nullptr, {server_.Url("/update.ini")});
  form.FormCreate();
  form.btnInstall->Click();
  EXPECT_NE(form.lblInstall->Caption, "Installation complete.");
  EXPECT_TRUE(form.lvUpdateList->Item(1)->Checked()) << "offered again";
  EXPECT_FALSE(form.lvUpdateList->Item(2)->Checked());
  // The one record is Old skin's, known by its date: a failed row does not stop the rows after it.
  ASSERT_EQ(form.Database().size(), 1u);
  EXPECT_EQ(form.Database()[0].Published, "2025-01-01");
}

// Each failed row keeps its own reason: all of them in the description box
// after the run, each in its row's description, and each in the log. The
// download bound comes from the settings.
TEST_F(UpdateWindow, EveryFailedRowKeepsItsReason) {
  std::string crcZip;
  ASSERT_TRUE(rtl::ReadFileBytes(std::string(ORV_UPDATER_FIXTURES) + "/bad_crc.zip", crcZip));
  // Has to be on disk before the form is created, or the bound of 1 MB would not apply to this
  // run.
  rtl::WriteFileBytes(core::GetConfigFolder() + "dvboptions.ini", "[Update]\r\nMaxDownloadMB=1\r\n");
  server_.Route("/update.ini",
                HttpTestReply::Ok("[Skins]\r\nCount=4\r\n1=Blue skin;2026-12-01;High;Blue;" + server_.Url("/blue.skin") +
                                  ";Skins\\blue.skin;0\r\n2=Pack;2026-12-01;High;Pack;" + server_.Url("/pack.zip") +
                                  ";Pack\\;0\r\n3=Huge;2026-12-01;Low;Huge;" + server_.Url("/huge.bin") +
                                  ";huge.bin;0\r\n4=Old skin;2025-01-01;Low;x;" + server_.Url("/old.skin") +
                                  ";Skins\\old.skin;0\r\n"));
  server_.Route("/blue.skin", HttpTestReply::Cut("BLUE SKIN", 3));
  // The first entry of this archive is sound and the second fails its CRC; the row as a whole then
  // counts as not installed.
  server_.Route("/pack.zip", HttpTestReply::Ok(crcZip, "application/zip"));
  // 1 << 20 is 1048576 bytes, exactly 1 MB, so this body is over the bound by a single byte.
  server_.Route("/huge.bin", HttpTestReply::Ok(std::string((1 << 20) + 1, 'h')));
  TfrmMain form(nullptr, {server_.Url("/update.ini")});
  form.FormCreate();
  ASSERT_EQ(form.lvUpdateList->ItemCount(), 5);
  form.btnInstall->Click();

  EXPECT_EQ(form.lblInstall->Caption, "3 of 4 updates not installed.");
  const std::string blue = "Download failed: Skins\\blue.skin";
  const std::string pack = "CRC Error in \"bad.txt\".";
  const std::string huge = "Download refused: huge.bin is larger than 1 MB";
  // Reasons are joined in row order, each led by its row's caption. FailureOf returns the bare
  // reason, and an empty string for the row that was installed.
  EXPECT_EQ(form.mmoInfo->Text(), "Blue skin: " + blue + "\r\nPack: " + pack + "\r\nHuge: " + huge);
  EXPECT_EQ(form.FailureOf(form.lvUpdateList->Item(2)), pack);
  EXPECT_EQ(form.FailureOf(form.lvUpdateList->Item(4)), "");
  form.lvUpdateListChange(form.lvUpdateList->Item(3));
  EXPECT_EQ(form.mmoInfo->Text(), "Huge\r\nNot installed: " + huge);
  std::string log;
  rtl::ReadFileBytes(core::GetConfigFolder() + "osderror.log", log);
  for (const std::string& line : {"Blue skin (" + server_.Url("/blue.skin") + "): " + blue,
                                  "Pack (" + server_.Url("/pack.zip") + "): " + pack,
                                  "Huge (" + server_.Url("/huge.bin") + "): " + huge})
    EXPECT_NE(log.find("Not installed " + line), std::string::npos) << line << "\n" << log;
  EXPECT_FALSE(rtl::FileExists(dir_.file("prog/huge.bin")));
}

TEST_F(UpdateWindow, AKilledRunsDownloadIsRemovedAtTheNextStart) {
  const std::string stale = dir_.file("prog/download.tmp0A1B2C3D");
  const std::string fresh = dir_.file("prog/download.tmp0A1B2C3E");
  dir_.write("prog/download.tmp0A1B2C3D", "half a download");
  dir_.write("prog/download.tmp0A1B2C3E", "another run at work");
  // Set after the write, which would otherwise leave the current time on the file. The two names
  // differ only in their last digit, so age alone decides: two hours old is removed, just written
  // is kept. No install is started, so the removal belongs to start-up.
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  TfrmMain form(nullptr, {server_.Url("/update.ini")});
  form.FormCreate();
  EXPECT_FALSE(rtl::FileExists(stale));
  EXPECT_TRUE(rtl::FileExists(fresh));
}
