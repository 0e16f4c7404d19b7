// The main window with the favourites pop-up: channel up and down step
// through the favourites while they are the side panel, and the pop-up's
// close button switches back to the channel list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/shell/UfrmMain.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

class MainWindowFavourites : public ShellFixture {
protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Start();
    ui::frmMain->CommandLine.clear();
    ui::frmMain->Show();
    for (const char* name : {"Fav A", "Fav B", "Fav C"}) {
      auto ch = std::make_unique<core::TBaseChannel>();
      ch->Name = name;
      ch->Tuning.Frequency = 11000;
      ch->Tuning.SID = uint16_t(700 + core::GlobalChannelList().Count());
      core::TBaseChannel* added = ch.get();
      core::GlobalChannelList().Add(std::move(ch));
      ui::frmFavourites->AddChannel(*added);
    }
  }
};

TEST_F(MainWindowFavourites, ChannelStepsGoThroughTheFavourites) {
  ASSERT_TRUE(ui::frmMain->Activated());
  ASSERT_TRUE(ui::frmFavourites->PlayChannel);
  auto* list = ui::frmFavourites->lbFavourites;
  ui::frmMain->ShowFavourites = false;
  ui::frmMain->StepChannel(1);
  EXPECT_EQ(list->ItemIndex(), -1);  // the channel list's turn
  ui::frmMain->ShowFavourites = true;
  ui::frmMain->StepChannel(1);
  EXPECT_EQ(list->ItemIndex(), 0);
  ui::frmMain->StepChannel(-1);
  EXPECT_EQ(list->ItemIndex(), 2);
}

TEST_F(MainWindowFavourites, CloseButtonSwitchesToTheChannelList) {
  ui::frmMain->ShowFavourites = true;
  ui::frmMain->tvChannels->SetVisible(false);
  ui::frmFavourites->Show();
  ASSERT_TRUE(ui::frmFavourites->Visible);
  ui::frmFavourites->btnClose->OnClick();
  EXPECT_FALSE(ui::frmMain->ShowFavourites);
  EXPECT_FALSE(ui::frmFavourites->Visible);
  EXPECT_TRUE(ui::frmMain->tvChannels->Visible);
  ui::frmFavourites->miToChannelList->Click();
  EXPECT_TRUE(ui::frmMain->ShowFavourites);
  EXPECT_TRUE(ui::frmFavourites->Visible);
  EXPECT_FALSE(ui::frmMain->tvChannels->Visible);
}

}  // namespace
