/*
 * Shows hand-built channels of several tuner types in the channel info dialog and checks which
 * controls appear, how they are labelled and which list entries they pick. InfoChannel turns a
 * file record into a channel, and ShowChannel fills the controls from it. GetInfoDialog hands out
 * one shared dialog, so showing different types in a row also proves that nothing of the previous
 * channel stays behind.
 */
#include "ui/dialogs/UChannelInfo.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "platform/vcl/backends/Headless.h"
#include "testing/Snapshot.h"

namespace {

std::unique_ptr<core::TBaseChannel> InfoChannel(core::TTunerType type, uint8_t satModulation) {
  core::TChannelFileRec rec;
  rec.Name = "Кино Орванта";
  rec.Category = "Orvanta Ost";
  rec.Root = "Sat 13.0E";
  rec.Tuning.TunerType = type;
  // The unit depends on the type: 11766 is MHz for satellite, 346000 is KHz for the others.
  // Polarity is shared in the same way: 1 picks a satellite polarity, while 3 picks QAM 64 for
  // cable.
  rec.Tuning.Frequency = type == core::ttSatellite ? 11766 : 346000;
  rec.Tuning.Symbolrate = type == core::ttSatellite ? 27500 : 6900;
  rec.Tuning.Polarity = type == core::ttSatellite ? 1 : 3;
  rec.Tuning.FEC = 3;
  rec.Tuning.SatModulation = satModulation;
  rec.Tuning.VPID = 0x501;
  rec.Tuning.APID = 0x502;
  // One byte for two lists: the dialog is expected to show video type 1 and audio type 2 from it.
  rec.Tuning.AC3 = 0x12;
  rec.Tuning.SID = 4802;
  rec.Tuning.PMTPID = 0x500;
  rec.Tuning.LNB = 10600;
  rec.Tuning.LNBSelection = 1;
  rec.Tuning.DiseqC = 3;
  rec.Tuning.NetworkID = 1;
  return core::TBaseChannel::CreateFromRecord(rec, nullptr);
}

class ChannelInfoDialog : public ConfigFixture {
 protected:
  ChannelInfoDialog() {
    Start();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
  }
  ~ChannelInfoDialog() override {
    // The dialog is freed and the queue drained while the back end still exists; the settings go
    // last.
    ui::FreeInfoDialog();
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    core::FreeSettings();
  }
};

TEST_F(ChannelInfoDialog, SatelliteThenCableThenSecondGeneration) {
  ui::TfrmInfo& d = ui::GetInfoDialog();
  EXPECT_EQ(&d, &ui::GetInfoDialog());
  EXPECT_EQ(d.Caption, "Channel Info");
  // Everything but the bottom panel sits on the tab control; the groups only show.
  EXPECT_EQ(d.gbChannel->Parent(), d.tcInfo);
  EXPECT_EQ(d.imgHeader->Parent(), d.tcInfo);
  EXPECT_EQ(d.pnlBottom->Parent(), &d);
  EXPECT_FALSE(d.gbTransponder->Enabled);

  auto sat = InfoChannel(core::ttSatellite, 0x01);  // QPSK, first generation
  d.ShowChannel(*sat);
  EXPECT_EQ(d.edName->Text, "Кино Орванта");
  // The PID is shown in decimal: 0x501 is 5 * 256 + 1 = 1281.
  EXPECT_EQ(d.edVPid->Text, "1281");
  EXPECT_EQ(d.cbVideoType->ItemIndex(), 1);
  EXPECT_EQ(d.cbAudioType->ItemIndex(), 2);
  EXPECT_EQ(d.lblFrequency->Caption, "Fre&quency (MHz)");
  EXPECT_EQ(d.lblPolarity->Caption, "&Polarity");
  EXPECT_EQ(d.cbPolarity->Items().Count(), 2);
  EXPECT_EQ(d.cbPolarity->ItemIndex(), 1);
  EXPECT_EQ(d.cbFEC->ItemIndex(), 3);
  EXPECT_EQ(d.cbSatModulation->ItemIndex(), 1);
  EXPECT_EQ(d.cbDiseqC->ItemIndex(), 3);
  EXPECT_TRUE(d.cbTone->Checked);
  EXPECT_TRUE(d.cbFEC->Visible);
  EXPECT_FALSE(d.cbDVB_S2->Checked);
  EXPECT_FALSE(d.cbPilot->Visible);
  EXPECT_FALSE(d.cbRollOff->Visible);

  auto cable = InfoChannel(core::ttCable, 0);
  d.ShowChannel(*cable);
  EXPECT_EQ(d.cbTunerType->ItemIndex(), 0);
  EXPECT_EQ(d.lblFrequency->Caption, "Fre&quency (KHz)");
  EXPECT_EQ(d.lblPolarity->Caption, "&Modulation");
  // The polarity list is rebuilt for the type: the two satellite entries have given way to six
  // modulations.
  ASSERT_EQ(d.cbPolarity->Items().Count(), 6);
  EXPECT_EQ(d.cbPolarity->Items()[3], "QAM 64");
  EXPECT_EQ(d.cbPolarity->ItemIndex(), 3);
  EXPECT_TRUE(d.edSymbolrate->Visible);
  EXPECT_FALSE(d.cbFEC->Visible);
  EXPECT_FALSE(d.edLOF->Visible);
  EXPECT_FALSE(d.cbDiseqC->Visible);

  // 8PSK, second generation, roll-off 0.25, pilot on.
  auto s2 = InfoChannel(core::ttSatellite, 0x02 | 0x04 | 0x08 | 0x80);
  d.ShowChannel(*s2);
  EXPECT_EQ(d.lblFrequency->Caption, "Fre&quency (MHz)");
  EXPECT_TRUE(d.cbDVB_S2->Checked);
  EXPECT_TRUE(d.cbPilot->Visible);
  EXPECT_TRUE(d.cbPilot->Checked);
  EXPECT_TRUE(d.cbRollOff->Visible);
  EXPECT_TRUE(d.lblRollOff->Visible);
  EXPECT_EQ(d.cbRollOff->ItemIndex(), 1);
  EXPECT_EQ(d.cbSatModulation->ItemIndex(), 2);

  d.SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  d.Show();
  EXPECT_TRUE(
      testing_support::MatchesSnapshot(d.Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/channel_info.png"));
  d.btnOK->Click();
  EXPECT_FALSE(d.Visible);
}

TEST_F(ChannelInfoDialog, TerrestrialAndATSCLabels) {
  ui::TfrmInfo& d = ui::GetInfoDialog();
  auto terr = InfoChannel(core::ttTerrestrial, 0);
  // InfoChannel gives non-satellite types 3 here; 2 is the index of "8 MHz" in the bandwidth list.
  terr->Tuning.Polarity = 2;
  d.ShowChannel(*terr);
  EXPECT_EQ(d.lblPolarity->Caption, "&Bandwidth");
  EXPECT_EQ(d.cbPolarity->Items()[2], "8 MHz");
  EXPECT_FALSE(d.edSymbolrate->Visible);
  auto atsc = InfoChannel(core::ttATSC, 0);
  d.ShowChannel(*atsc);
  EXPECT_FALSE(d.cbPolarity->Visible);
  // The terrestrial bandwidths were in this list a moment ago, so it has to be emptied as well as
  // hidden.
  EXPECT_EQ(d.cbPolarity->Items().Count(), 0);
  EXPECT_EQ(d.cbTunerType->ItemIndex(), 3);
}

}  // namespace
