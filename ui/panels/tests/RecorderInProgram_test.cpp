// The recorder window as the program makes it: the form global, shown by the
// main window's message, working on the program's timer list, channel list,
// notifier and settings.
#include <gtest/gtest.h>

#include "core/UConfigDir.h"
#include "core/UDvbMessages.h"
#include "core/uChannelDef.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/forms/Input.h"
#include "streamengine/recording/UVCR.h"
#include "ui/panels/URecorder.h"
#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

class RecorderInProgram : public ShellFixture {};

TEST_F(RecorderInProgram, ShownByTheMainWindowItAddsAndSavesAProgramTimer) {
  // Written before Start so that the recording folder is in place when the program comes up.
  WriteConfig("dvboptions.ini", "[Recorder]\r\nPath=" + dir_.file("rec") + "/\r\n");
  Start();
  ASSERT_NE(ui::frmRecorder, nullptr);
  EXPECT_EQ(ui::frmRecorder->Name(), "frmRecorder");
  ui::frmMain->Show();
  ui::frmMain->DVBNotify(core::DVBN_SHOW_RECORDER, 0);
  ASSERT_TRUE(ui::frmRecorder->Visible);

  core::TChannelFileRec rec;
  rec.Tuning.TunerType = core::ttCable;
  rec.Tuning.Frequency = 346000;
  rec.Tuning.SID = 7;
  rec.Tuning.APID = 0x171;
  rec.Name = "Recorder One";
  auto channel = core::TBaseChannel::CreateFromRecord(rec, nullptr);
  // The raw pointer is taken before the list takes ownership below; it stays usable while the
  // channel is in the list.
  core::TBaseChannel* c = channel.get();
  core::GlobalChannelList().Add(std::move(channel));
  // The test compares with this count, so it does not depend on the list starting empty.
  const int before = streamengine::VCR().Count();
  ui::TfrmRecorder& f = *ui::frmRecorder;
  f.ChannelChosen(c, c->Name);
  // The cast drops the time of day, so a clock at 46000.5 gives day 46001. Starting tomorrow,
  // 20:00 to 21:30 lies ahead whatever the hour now.
  f.dtDate->SetDate(int(clock.Now()) + 1);
  f.edStart->SetMaskedText("20:00");
  f.edEnd->SetMaskedText("21:30");
  f.edDescription->SetText("Film");
  vcl::input::Click(*f.btnAddButton);
  ASSERT_EQ(streamengine::VCR().Count(), before + 1);
  // Adding must also leave the new timer's row focused, with the channel name in column 0.
  EXPECT_EQ(f.CellText(f.lstRecorder->FocusedNode(), 0), "Recorder One");

  vcl::input::Click(*f.btnClose);
  EXPECT_FALSE(f.Visible);
  // No explicit save is made: after the Close button the description must already be in the file.
  std::string saved;
  ASSERT_TRUE(rtl::ReadFileBytes(core::GetConfigFile("recordings.ini", false), saved));
  EXPECT_NE(saved.find("Film"), std::string::npos);
  // The timer list is global, so the added timer is taken out again.
  streamengine::VCR().Clear();
}

}  // namespace
