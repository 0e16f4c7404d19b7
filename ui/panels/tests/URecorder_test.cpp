// The recorder window over the landed scheduler: the editor's times, adding,
// updating and removing timers, check boxes, colours, sorting, the layout keys
// and what survives the timer file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/USettings.h"
#include "platform/gdi/Canvas.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Input.h"
#include "core/UConfigDir.h"
#include "platform/win/WindowMessages.h"
#include "testing/Snapshot.h"
#include "ui/dialogs/UTreeLayout.h"
#include "ui/panels/tests/RecorderScene.h"

namespace ui::test {
namespace {

namespace input = vcl::input;

// Tests put timers into the scheduler behind Vcr(), open the recorder form with Shown(), drive it
// by keys, clicks or direct calls, and then compare the scheduler, the rows and the stored
// settings. The form is drawn on a headless back-end, so no display is needed. Timers added before
// Shown() are already there when the form opens. The helpers read `form` and so need Shown()
// first, apart from Timer(), which asks the scheduler alone.
class RecorderWindow : public RecorderScene {
protected:
  void SetUp() override {
    RecorderScene::SetUp();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
  }
  // The base teardown runs while the headless back-end is still set, so anything it releases can
  // still reach it; the back-end is dropped last.
  void TearDown() override {
    RecorderScene::TearDown();
    vcl::SetBackend(nullptr);
  }
  TfrmRecorder& Shown() {
    MakeForm().Show();
    return *form;
  }
  // Fills the editor as a whole: a call without a title empties the description, so no text is
  // left from an earlier step. The times go in unchecked, which lets tests enter "24:00" or "1
  // :00".
  void Edit(const std::string& start, const std::string& end, const std::string& title = "") {
    form->edStart->SetMaskedText(start);
    form->edEnd->SetMaskedText(end);
    form->edDescription->SetText(title);
  }
  // Finds a timer by id, because its index can shift when others are added or removed. Null means
  // the scheduler no longer has it, which the removal test relies on.
  streamengine::TRecording* Timer(int32_t id) {
    for (int i = 0; i < Vcr().Count(); ++i)
      if (Vcr().GetItem(uint16_t(i))->Id() == id) return Vcr().GetItem(uint16_t(i));
    return nullptr;
  }
  // Gives -1 when no row has the focus.
  int32_t FocusedId() {
    vcl::PVirtualNode n = form->lstRecorder->FocusedNode();
    return n ? form->lstRecorder->GetNodeData<TRecorderNode>(n)->Id : -1;
  }
  // Titles in row order.
  std::vector<std::string> Titles() {
    std::vector<std::string> t;
    for (auto n = form->lstRecorder->GetFirst(); n; n = form->lstRecorder->GetNext(n)) t.push_back(form->CellText(n, 5));
    return t;
  }
  // A click in the middle of a column's header.
  void ClickHeader(int column) {
    const auto& cols = form->lstRecorder->Header.Columns;
    // Adds the widths of the columns before this one to half its own. With widths 100, 35, 90, 45
    // and 45, column 3 gives 2 + 22 + 225 = 249. The sum runs by column index, so it holds only
    // while the columns stand in their original order.
    int x = 2 + cols[size_t(column)].Width / 2;
    for (int c = 0; c < column; ++c) x += cols[size_t(c)].Width;
    const vcl::TPoint o = form->lstRecorder->FormOrigin();
    input::Click(*form, o.X + x, o.Y + 2 + form->lstRecorder->Header.Height / 2);
  }
  // The font a row's text is drawn in.
  gdi::TFont RowFont(int32_t id) {
    // The bitmap exists only to give the canvas something to draw on. The canvas starts with the
    // form's font and the paint handler is called directly, so a differing colour or style comes
    // from the handler.
    gdi::Bitmap bmp(4, 4);
    gdi::TCanvas canvas(bmp);
    canvas.Font = form->Font;
    form->lstRecorder->OnPaintText(canvas, form->FindRow(id), 0, vcl::TVSTTextType::ttNormal);
    return canvas.Font;
  }
};

// The refused texts cover an hour above 23, a minute above 59, an unfilled place shown as an
// underscore or a space, and an empty text.
TEST(RecorderTimeText, ValidOnlyAsWholeHoursAndMinutes) {
  const std::map<std::string, bool> cases = {{"00:00", true}, {"23:59", true}, {"24:00", false}, {"12:60", false},
                                             {"1_:30", false}, {" 1:30", false}, {"12:3 ", false}, {"", false}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidTimeText(text), valid) << text;
}

// Stepping the start across midnight moves the date by a day in the same direction, while stepping
// the end leaves the date alone. An invalid end is replaced by the start plus one minute, 10:15
// giving 10:16. With an invalid start there is nothing to count from, and the stepped box becomes
// 07:00 in this scene.
TEST_F(RecorderWindow, UpAndDownWrapAtMidnightWithTheDateRule) {
  struct Case {
    std::string start, end;
    char which;  // 's' start, 'e' end
    int step;
    bool key;  // the Up or Down key instead of the up-down button
    std::string wantStart, wantEnd;
    int dateMove;
  };
  const std::vector<Case> cases = {
      {"23:59", "23:59", 's', +1, true, "00:00", "23:59", +1},
      {"00:00", "00:30", 's', -1, false, "23:59", "00:30", -1},
      {"10:00", "00:00", 'e', -1, true, "10:00", "23:59", 0},
      {"10:00", "23:59", 'e', +1, false, "10:00", "00:00", 0},
      {"10:15", "24:00", 'e', +1, false, "10:15", "10:16", 0},
      {"24:00", "1 :00", 'e', +1, false, "24:00", "07:00", 0},
      {"24:00", "10:00", 's', +1, true, "07:00", "10:00", 0},
  };
  Shown();
  for (const auto& c : cases) {
    // All cases share one form, so the date is set again each time; otherwise the day moved by the
    // first case would carry over into the next.
    form->dtDate->SetDate(day);
    Edit(c.start, c.end);
    vcl::TMaskEdit* edit = c.which == 's' ? form->edStart : form->edEnd;
    vcl::TUpDown* ud = c.which == 's' ? form->udStart : form->udEnd;
    if (c.key) {
      // PressKey is sent to the form, so the edit must have the focus first for the key to reach
      // it.
      edit->SetFocus();
      input::PressKey(*form, c.step > 0 ? win::VK_UP : win::VK_DOWN);
    } else {
      ud->Step(c.step > 0 ? vcl::TUDBtnType::btNext : vcl::TUDBtnType::btPrev);
    }
    EXPECT_EQ(form->edStart->EditText(), c.wantStart) << c.start << " " << c.end;
    EXPECT_EQ(form->edEnd->EditText(), c.wantEnd) << c.start << " " << c.end;
    EXPECT_EQ(form->dtDate->Date(), day + c.dateMove) << c.start << " " << c.end;
  }
}

TEST_F(RecorderWindow, AnInvalidTimeAddsNothingAndKeepsTheFocus) {
  Shown();
  form->ChannelChosen(one, "One");
  // One pair has a bad start and the other a bad end, so each box is shown to block the timer by
  // itself.
  for (const auto& [start, end] : std::vector<std::pair<std::string, std::string>>{{"24:00", "09:00"}, {"08:00", "1 :00"}}) {
    Edit(start, end, "News");
    form->Add();
    EXPECT_EQ(Vcr().Count(), 0) << start << " " << end;
  }
  // Leaving the start box with "24:00" in it puts the focus back there. With "08:00" the same move
  // succeeds, so it is the text that holds the focus.
  Edit("24:00", "09:00");
  form->edStart->SetFocus();
  form->edDescription->SetFocus();
  EXPECT_TRUE(form->edStart->Focused());
  Edit("08:00", "09:00");
  form->edDescription->SetFocus();
  EXPECT_TRUE(form->edDescription->Focused());
}

// Evening goes in through Add() and Morning through the button, so both ways are covered. The
// focus must land on Morning, the timer added last, although it starts earlier than Evening.
TEST_F(RecorderWindow, AddSelectsTheNewTimersRowAndAPastEndAddsNone) {
  Shown();
  form->ChannelChosen(one, "One");
  form->dtDate->SetDate(day);
  Edit("20:00", "21:00", "Evening");
  form->Add();
  Edit("08:00", "09:00", "Morning");
  input::Click(*form->btnAddButton);
  ASSERT_EQ(Vcr().Count(), 2);
  EXPECT_EQ(form->lstRecorder->RootNodeCount(), 2u);
  EXPECT_EQ(form->CellText(form->lstRecorder->FocusedNode(), 5), "Morning");
  EXPECT_TRUE(form->btnRemove->Enabled);

  // The date is still `day`, whose 06:00 has already passed on the scene's clock. The rows are
  // counted as well as the timers, so a row without a timer would be noticed.
  Edit("05:00", "06:00", "Over");
  form->Add();
  EXPECT_EQ(Vcr().Count(), 2);
  EXPECT_EQ(form->lstRecorder->RootNodeCount(), 2u);
}

// Tick() starts the recording before the form opens. The date, both times, the title and the
// channel are then all changed in the editor, and Ctrl+U may carry over just the end, 08:00 to
// 09:15.
TEST_F(RecorderWindow, UpdateOfARecordingTimerAppliesOnlyTheEnd) {
  const int32_t id = Vcr().AddEntry(Entry("Breakfast", *one, day, 7, 0, 8, 0));
  ASSERT_TRUE(Vcr().Tick());
  ASSERT_TRUE(Timer(id)->Running());
  Shown();
  // The update works on the focused row, so the test is meaningless unless that row is the running
  // timer.
  ASSERT_EQ(FocusedId(), id);
  EXPECT_EQ(form->edChannel->Text, "One");
  form->dtDate->SetDate(day + 1);
  Edit("07:30", "09:15", "Lunch");
  form->ChannelChosen(two, "Two");
  input::PressKey(*form, 'U', vcl::ssCtrl);
  // The timer is looked up again by id after the command, so the checks don't depend on a pointer
  // fetched earlier.
  streamengine::TRecording* t = Timer(id);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Title(), "Breakfast");
  EXPECT_EQ(t->ChannelId(), one->ChannelId());
  EXPECT_EQ(t->Date(), day);
  EXPECT_EQ(rtl::FormatDateTime("hh:nn", t->StartTime()), "07:00");
  EXPECT_EQ(rtl::FormatDateTime("hh:nn", t->EndTime()), "09:15");
  EXPECT_EQ(FocusedId(), id);
}

TEST_F(RecorderWindow, RemoveStopsARunningRecording) {
  const int32_t id = Vcr().AddEntry(Entry("Breakfast", *one, day, 7, 0, 8, 0));
  Vcr().AddEntry(Entry("Later", *one, day, 12, 0, 13, 0));
  ASSERT_TRUE(Vcr().Tick());
  // Holding a tuner shows that the recording is really under way before it is removed.
  hardware::TDVBHardware* tuner = Timer(id)->Tuner();
  ASSERT_TRUE(tuner);
  Shown();
  // Sorting by start puts the 07:00 row above the 12:00 one, so the removed row has a neighbour
  // below it that can take the focus.
  form->lstRecorder->SortTree(3, vcl::TSortDirection::sdAscending);
  form->lstRecorder->SetFocusedNode(form->FindRow(id));
  input::PressKey(*form, 'R', vcl::ssCtrl);
  EXPECT_EQ(Timer(id), nullptr);
  EXPECT_FALSE(Vcr().IsRecording());
  // Removing the timer ends the recording but leaves its one file on disk.
  EXPECT_EQ(RecordedFiles().size(), 1u);
  EXPECT_EQ(Titles(), std::vector<std::string>{"Later"});
  EXPECT_EQ(form->CellText(form->lstRecorder->FocusedNode(), 5), "Later");
}

// First (09:00 to 10:00) and Second (09:30 to 11:00) overlap for half an hour on different
// channels. Unchecking First must free the tuner for Second at once, while the timer file stays
// byte for byte the same until Ctrl+S.
TEST_F(RecorderWindow, UncheckingReplansAtOnceAndSavesOnlyOnSave) {
  const int32_t first = Vcr().AddEntry(Entry("First", *one, day, 9, 0, 10, 0));
  const int32_t second = Vcr().AddEntry(Entry("Second", *three, day, 9, 30, 11, 0));
  ASSERT_TRUE(Vcr().SaveToFile());
  const std::string file = core::GetConfigFile("recordings.ini", true);
  std::string before, after;
  ASSERT_TRUE(rtl::ReadFileBytes(file, before));
  Shown();
  // Two timers at once, one tuner: the later one is red.
  EXPECT_EQ(RowFont(second).Color, gdi::clRed);
  EXPECT_NE(RowFont(first).Color, gdi::clRed);
  EXPECT_FALSE(RowFont(first).Style & gdi::fsItalic);

  ASSERT_TRUE(form->lstRecorder->SetCheckState(form->FindRow(first), vcl::TVTCheckState::csUncheckedNormal));
  EXPECT_FALSE(Timer(first)->Enabled());
  EXPECT_TRUE(RowFont(first).Style & gdi::fsItalic);
  EXPECT_TRUE(Timer(second)->Planned());
  EXPECT_NE(RowFont(second).Color, gdi::clRed);
  ASSERT_TRUE(rtl::ReadFileBytes(file, after));
  EXPECT_EQ(after, before);

  input::PressKey(*form, 'S', vcl::ssCtrl);
  ASSERT_TRUE(rtl::ReadFileBytes(file, after));
  EXPECT_NE(after, before);
  // A second scheduler reads the file, so the result can't come from the live one. The enabled
  // flags are added up because the test doesn't depend on the order in which the timers were
  // stored.
  streamengine::TVCR reloaded(Context(), &notifier_);
  reloaded.LoadFromFile(file);
  ASSERT_EQ(reloaded.Count(), 2);
  int enabled = 0;
  for (int i = 0; i < 2; ++i) enabled += reloaded.GetItem(uint16_t(i))->Enabled();
  EXPECT_EQ(enabled, 1);
}

TEST_F(RecorderWindow, ACheckBoxDuringARebuildIsRefused) {
  const int32_t id = Vcr().AddEntry(Entry("First", *one, day, 9, 0, 10, 0));
  Shown();
  std::vector<bool> refused;
  // This handler takes the place of the one on the tree. While the form rebuilds its rows it tries
  // to uncheck the focused row and notes whether that was refused. Changed() starts the rebuild,
  // and exactly one refusal is expected.
  form->lstRecorder->OnFocusChanged = [&](vcl::PVirtualNode node, vcl::TColumnIndex) {
    if (form->Refreshing() && node)
      refused.push_back(!form->lstRecorder->SetCheckState(node, vcl::TVTCheckState::csUncheckedNormal));
  };
  Vcr().Changed();
  EXPECT_EQ(refused, std::vector<bool>{true});
  EXPECT_TRUE(Timer(id)->Enabled());
  EXPECT_EQ(form->lstRecorder->CheckState(form->FindRow(id)), vcl::TVTCheckState::csCheckedNormal);
}

// C-title starts at 08:00, the earliest hour, but a day later, so it comes last in the date and
// start columns unless the date is ignored. By end, a-title (10:30) comes before b-title (12:00).
// Comparing titles with case would put C-title first.
TEST_F(RecorderWindow, EachColumnSortsAndASecondClickReverses) {
  Vcr().AddEntry(Entry("b-title", *two, day, 9, 0, 12, 0));
  Vcr().AddEntry(Entry("C-title", *one, day + 1, 8, 0, 9, 0));
  Vcr().AddEntry(Entry("a-title", *three, day, 10, 0, 10, 30));
  Shown();
  const std::vector<std::vector<std::string>> want = {
      {"C-title", "a-title", "b-title"},  // channel: One, Three, Two
      {"b-title", "a-title", "C-title"},  // day, date and start: by start
      {"b-title", "a-title", "C-title"},
      {"b-title", "a-title", "C-title"},
      {"a-title", "b-title", "C-title"},  // end: by end date and time
      {"a-title", "b-title", "C-title"},  // description: by title, case ignored
  };
  for (int column = 0; column < 6; ++column) {
    // Clearing the sort column makes the first click start a new ascending sort; without it, a
    // column that is already sorted would be reversed.
    form->lstRecorder->Header.SortColumn = vcl::NoColumn;
    form->lstRecorder->Header.SortDirection = vcl::TSortDirection::sdAscending;
    ClickHeader(column);
    EXPECT_EQ(Titles(), want[size_t(column)]) << column;
    ClickHeader(column);
    EXPECT_EQ(Titles(), std::vector<std::string>(want[size_t(column)].rbegin(), want[size_t(column)].rend())) << column;
  }
}

TEST_F(RecorderWindow, LayoutKeysGoThroughTheSettings) {
  Shown();
  auto& h = form->lstRecorder->Header;
  h.Columns[5].Width = 200;
  // The stored order gives each column's position by column index. Moving column 5 to the front
  // pushes the others one place on, which gives "1,2,3,4,5,0". Widths are stored by index too, so
  // 200 stays last.
  h.SetColumnPosition(5, 0);
  h.SortColumn = 3;
  h.SortDirection = vcl::TSortDirection::sdDescending;
  form->acChannelsVisible->Execute();
  EXPECT_FALSE(form->pnlChannels->Visible);
  notifier_.Notify(uNotify::NotifyKindGeneral, uNotify::NotifySaveLayout, 0);
  auto& s = core::GetSettings();
  // The fallback values differ from the expected ones, so a key that was never written fails the
  // test.
  EXPECT_EQ(s.ReadString("frmRecorder", "Columns", ""), "100,35,90,45,45,200");
  EXPECT_EQ(s.ReadString("frmRecorder", "ColOrder", ""), "1,2,3,4,5,0");
  EXPECT_EQ(s.ReadInteger("frmRecorder", "SortColumn", -5), 3);
  EXPECT_EQ(s.ReadInteger("frmRecorder", "SortDirection", -5), 1);
  EXPECT_FALSE(s.ReadBool("frmRecorder", "Channellistvisible", true));
  EXPECT_EQ(s.ReadInteger("frmRecorder", "Headerheight", 0), 55);

  // The old form is destroyed first, so the layout found in the new one must come from the
  // settings.
  form.reset();
  Shown();
  notifier_.Notify(uNotify::NotifyKindGeneral, uNotify::NotifyLoadLayout, 0);
  auto& h2 = form->lstRecorder->Header;
  EXPECT_EQ(h2.Columns[5].Width, 200);
  EXPECT_EQ(h2.ColumnsInOrder().front(), 5);
  EXPECT_EQ(h2.SortColumn, 3);
  EXPECT_FALSE(form->acChannelsVisible->Checked);
  EXPECT_FALSE(form->pnlChannels->Visible);
}

TEST_F(RecorderWindow, ADamagedTreeLayoutKeepsTheDefault) {
  struct Case {
    std::string columns, order;
  };
  // The lists are too short, too long, not numeric, negative, out of range, repeated or empty. One
  // bad entry rejects the whole list: "10,20,x" leaves 11,22,33, not 10,20,33.
  const std::vector<Case> cases = {{"10,20", "1,0"},        {"a,b,c", "x,y,z"},  {"10,20,x", "0,1,7"},
                                   {"10,20,30,40", "0,0,1"}, {"10,-5,30", "2,1"}, {"", ""}};
  for (const auto& c : cases) {
    vcl::TVirtualStringTree tree(nullptr);
    tree.Header.AddColumn("A", 11);
    tree.Header.AddColumn("B", 22);
    tree.Header.AddColumn("C", 33);
    auto& s = core::GetSettings();
    s.WriteString("frmX", "Columns", c.columns);
    s.WriteString("frmX", "ColOrder", c.order);
    s.WriteString("frmX", "SortColumn", "x");
    LoadTreeLayout(tree, "frmX");
    EXPECT_EQ(tree.Header.SaveLayout().Columns, "11,22,33") << c.columns;
    EXPECT_EQ(tree.Header.SaveLayout().ColOrder, "0,1,2") << c.order;
  }
}

// The channel name has a semicolon and the title has Cyrillic and Japanese letters; a second
// scheduler must read both back unchanged from the saved file.
TEST_F(RecorderWindow, SemicolonsAndNonLatinTextSurviveTheTimerFile) {
  core::TBaseChannel* odd = AddChannel({.name = "News; Sport", .frequency = 11500, .sid = 9});
  Shown();
  form->ChannelChosen(odd, odd->Name);
  form->dtDate->SetDate(day);
  Edit("20:00", "21:00", "Новости · 東京");
  input::Click(*form->btnAddButton);
  ASSERT_EQ(Vcr().Count(), 1);
  form->Save();
  streamengine::TVCR reloaded(Context(), &notifier_);
  reloaded.LoadFromFile(core::GetConfigFile("recordings.ini", true));
  ASSERT_EQ(reloaded.Count(), 1);
  EXPECT_EQ(reloaded.GetItem(0)->Title(), "Новости · 東京");
  EXPECT_EQ(reloaded.GetItem(0)->GetChannelName(), "News; Sport");
}

// The semicolon is dropped while typing and the letters around it are kept.
TEST_F(RecorderWindow, TheDescriptionTakesNoSemicolon) {
  Shown();
  form->edDescription->SetFocus();
  input::Type(*form, "a;b");
  EXPECT_EQ(form->edDescription->Text, "ab");
}

TEST_F(RecorderWindow, AChannelDeletedMeanwhileMakesAddAndUpdateDoNothing) {
  const int32_t id = Vcr().AddEntry(Entry("Kept", *one, day, 9, 0, 10, 0));
  Shown();
  form->ChannelChosen(three, "Three");
  channels_.Delete(three);
  Edit("20:00", "21:00", "Gone");
  form->Add();
  EXPECT_EQ(Vcr().Count(), 1);
  // The row is focused before the channel is chosen, because focusing a timer loads its own
  // channel into the editor and would undo the choice.
  form->lstRecorder->SetFocusedNode(form->FindRow(id));
  form->ChannelChosen(two, "Two");
  channels_.Delete(two);
  Edit("09:00", "10:00", "Changed");
  form->Update();
  EXPECT_EQ(Timer(id)->Title(), "Kept");
  EXPECT_EQ(Timer(id)->ChannelId(), one->ChannelId());
}

// The selected row decides what a double click does: a waiting timer makes no call to the main
// window, a running one plays its channel.
TEST_F(RecorderWindow, DoubleClickOnARecordingSwitchesToItsChannel) {
  const int32_t id = Vcr().AddEntry(Entry("Breakfast", *three, day, 7, 0, 8, 0));
  const int32_t later = Vcr().AddEntry(Entry("Later", *one, day, 12, 0, 13, 0));
  ASSERT_TRUE(Vcr().Tick());
  Shown();
  main_.calls.clear();
  form->lstRecorder->ClearSelection();
  form->lstRecorder->SetSelected(form->FindRow(later), true);
  form->lstRecorder->OnDblClick();
  EXPECT_TRUE(main_.calls.empty());
  form->lstRecorder->ClearSelection();
  form->lstRecorder->SetSelected(form->FindRow(id), true);
  form->lstRecorder->OnDblClick();
  EXPECT_EQ(main_.calls, std::vector<std::string>{"PlayChannel Three"});
}

TEST_F(RecorderWindow, AClickBelowTheRowsClearsTheEditor) {
  Vcr().AddEntry(Entry("First", *one, day, 9, 0, 10, 0));
  Shown();
  // The editor must hold the timer's title first, or finding it empty after the click would prove
  // nothing.
  ASSERT_EQ(form->edDescription->Text, "First");
  const vcl::TPoint o = form->lstRecorder->FormOrigin();
  input::Click(*form, o.X + 40, o.Y + form->lstRecorder->Height - 10);
  EXPECT_EQ(form->edDescription->Text, "");
  EXPECT_EQ(form->lstRecorder->SelectedCount(), 0);
  EXPECT_FALSE(form->btnRemove->Enabled);
}

// The X server test compares the screen with this same recorder.png. Both clear the focus and the
// selection, so a change to the scene or the picture affects both tests.
TEST_F(RecorderWindow, Picture) {
  ThreeTimers();
  Shown();
  form->lstRecorder->SetFocusedNode(nullptr);
  form->lstRecorder->ClearSelection();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_PANELS_TEST_DATA) + "/recorder.png"));
}

}  // namespace
}  // namespace ui::test
