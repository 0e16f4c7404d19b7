/*
 * Checks the guide window through its controls: ShowChannel fills the event list, choosing a row
 * fills the details and sets the record button, and a timer tick rereads the guide. Time comes
 * from a settable clock, so a test moves it with At and then calls the tick handler itself,
 * because a refresh is what brings the new time into the list. Recording runs on to the recorder
 * list and its saved file. Row colours, edge snapping, links and the finished picture are tested
 * on their own.
 */
#include "ui/panels/UEPG.h"

#include <gtest/gtest.h>

#include "core/UDvbMessages.h"
#include "platform/vcl/forms/Input.h"
#include "platform/win/HiddenWindow.h"
#include "testing/Snapshot.h"
#include "ui/panels/tests/EPGFixture.h"

namespace {

using ui::test::EPGFixture;

class EPGWindow : public EPGFixture {};

TEST_F(EPGWindow, ListsTheChannelsEventsAndShowsTheChosenOneWithoutRepeatingItsShortText) {
  ShowChannel("Eins");
  ASSERT_EQ(form->lvEvents->ItemCount(), 2);
  // A row is weekday, start, duration, title and short text joined by bars; 20:15 to 21:00 gives
  // 00:45. Markup in a text is shown as plain characters.
  EXPECT_EQ(Row(0), "Sat|20:15|00:45|Evening News|Weather & more");
  EXPECT_EQ(Row(1), "Sat|21:00|01:30|Film|A <b>drama</b>");
  // Nothing runs at 19:00: nothing chosen, nothing to record.
  EXPECT_EQ(form->lvEvents->ItemIndex(), -1);
  EXPECT_FALSE(form->Button1->IsEnabled());

  form->lvEvents->SetItemIndex(0);
  // The short text "Weather & more" is missing here because the long text begins with the same
  // words; the Film event below still shows its short text.
  EXPECT_EQ(form->reDetails->Text(),
            "Saturday, 14.03.2026, 20:15 - 21:00  (00:45)\r\nEins\r\n\r\nEvening News\r\n\r\n"
            "Weather & more, then sport.\r\nSee www.example.org/sport");
  EXPECT_TRUE(form->Button1->IsEnabled());

  form->lvEvents->SetItemIndex(1);
  EXPECT_EQ(form->reDetails->Text(),
            "Saturday, 14.03.2026, 21:00 - 22:30  (01:30)\r\nEins\r\n\r\nFilm\r\n\r\nA <b>drama</b>");

  ShowChannel("Zwei");
  ASSERT_EQ(form->lvEvents->ItemCount(), 1);
  // An empty short text still leaves its column, hence the closing bar.
  EXPECT_EQ(Row(0), "Sun|00:01|01:00|Nachtkonzert|");
}

TEST_F(EPGWindow, ARefreshKeepsTopAndChosenEventsAndPicksTheRunningOneOnlyWhenNoneIsChosen) {
  // Times count in days, so h / 24.0 steps by hours and 1 / 1440.0 adds a minute: Hour 0 starts at
  // 00:01, Hour 29 at 05:01 a day later. With the two events already there this makes 32 rows.
  for (int h = 0; h < 30; ++h)
    AddGuideEvent(*one, 100 + h, rtl::EncodeDateTime(2026, 3, 15, 0, 0, 0) + h / 24.0 + 1 / 1440.0, 30,
                  "Hour " + std::to_string(h), "", "");
  ShowChannel("Eins");
  ASSERT_EQ(form->lvEvents->ItemCount(), 32);
  form->lvEvents->SetTopIndex(5);
  form->lvEvents->SetItemIndex(7);
  const std::string top = Row(5), chosen = Row(7);
  // Calling the handler directly refreshes at once, without waiting for the interval.
  form->tmrUpdate->OnTimer();
  EXPECT_EQ(form->lvEvents->TopIndex(), 5);
  EXPECT_EQ(Row(form->lvEvents->ItemIndex()), chosen);

  // After midnight a chosen event stays chosen ...
  At(2026, 3, 15, 0, 10);
  form->tmrUpdate->OnTimer();
  EXPECT_EQ(Row(form->lvEvents->ItemIndex()), chosen);
  // ... and with none chosen the running one is taken (the top row stays).
  form->lvEvents->SetItemIndex(-1);
  form->tmrUpdate->OnTimer();
  // Hour 0 runs from 00:01 to 00:31, so 00:10 falls inside it.
  EXPECT_EQ(Row(form->lvEvents->ItemIndex()), "Sun|00:01|00:30|Hour 0|");
  EXPECT_EQ(form->lvEvents->TopIndex(), 5);
  EXPECT_NE(form->reDetails->Text().find("Hour 0"), std::string::npos);
  // A fresh window remembers no top row: the running one goes there.
  form.reset();
  // ShowChannel builds a new window when there is none, which is why form can be used again after
  // the reset.
  ShowChannel("Eins");
  EXPECT_EQ(Row(form->lvEvents->ItemIndex()), "Sun|00:01|00:30|Hour 0|");
  EXPECT_EQ(form->lvEvents->TopIndex(), form->lvEvents->ItemIndex());
}

TEST_F(EPGWindow, RowsAreColouredByParityAndTheRunningEvent) {
  // An even row has no colour of its own and shows the list's Color; the running event's colour
  // wins over parity on both kinds of row.
  EXPECT_EQ(ui::EPGRowColor(0, false), ui::EPGNoRowColor);
  EXPECT_EQ(ui::EPGRowColor(1, false), gdi::TColor(0xF7F7F7));
  EXPECT_EQ(ui::EPGRowColor(3, false), gdi::TColor(0xF7F7F7));
  EXPECT_EQ(ui::EPGRowColor(0, true), gdi::TColor(0xA6CAF0));
  EXPECT_EQ(ui::EPGRowColor(1, true), gdi::TColor(0xA6CAF0));

  // Right of the last column, where only the row's background shows.
  const auto background = [&](int row) {
    // ItemRect is relative to the list, so the list's Left and Top are added to reach the pixel in
    // the form's picture.
    const gdi::TRect r = form->lvEvents->ItemRect(row);
    return form->Framebuffer().GetColor(form->lvEvents->Left + 445, form->lvEvents->Top + r.Top + 2);
  };
  ShowChannel("Eins");
  EXPECT_EQ(background(0), form->lvEvents->Color);
  EXPECT_EQ(background(1), gdi::TColor(0xF7F7F7));
  At(2026, 3, 14, 21, 30);
  form->tmrUpdate->OnTimer();
  // With nothing chosen, the refresh has just picked the running Film (21:00 to 22:30). The choice
  // is cleared so that its highlight does not hide the row colour.
  form->lvEvents->SetItemIndex(-1);
  EXPECT_EQ(background(0), form->lvEvents->Color);
  EXPECT_EQ(background(1), gdi::TColor(0xA6CAF0));
}

// One press of the record button: the chosen event, the time on the clock, whether a timer must
// result, and that timer's expected date and times as text.
struct PvrCase {
  const char* name;
  int eventIndex;  // 0 news 20:15, 1 night 00:01 of the next day
  int atHour, atMinute;
  bool timer;
  const char* date;  // of the timer
  const char* start;
  const char* end;
};

class EPGSendToPVR : public EPGFixture, public ::testing::WithParamInterface<PvrCase> {};

TEST_P(EPGSendToPVR, AddsTheTimerAndAlwaysAsksForTheRecorder) {
  const PvrCase& c = GetParam();
  // Two minutes of margin on each side turn 20:15 - 21:00 into 20:13 - 21:02.
  core::GetSettings().WriteInteger("Recorder", "EPGBefore", 2);
  core::GetSettings().WriteInteger("Recorder", "EPGAfter", 2);
  std::vector<win::WPARAM> posted;
  // A hidden window stands in for the main window and collects the notifications. They arrive only
  // once ProcessMessages has run.
  main_.handle = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg == core::WM_DVBNOTIFY) posted.push_back(m.WParam);
  });
  ShowChannel(c.eventIndex == 0 ? "Eins" : "Zwei");
  form->lvEvents->SetItemIndex(0);
  At(2026, 3, c.atHour < 12 ? 15 : 14, c.atHour, c.atMinute);
  // The clock moved after the event was chosen, so the button state is worked out again before it
  // is checked.
  form->actPVRUpdate();
  EXPECT_EQ(form->Button1->IsEnabled(), c.timer);
  // Called directly, the handler runs even while the button is disabled: an ended event adds no
  // timer but still brings up the recorder.
  form->Button1Click();
  win::ProcessMessages();
  EXPECT_EQ(posted, std::vector<win::WPARAM>{core::DVBN_SHOW_RECORDER});
  // The handler refers to the local vector, so the window must go before the test returns, on the
  // early return too.
  win::DeallocateHWnd(main_.handle);
  if (!c.timer) {
    EXPECT_EQ(Vcr().Count(), 0);
    return;
  }
  // Run on the live list and again on one reloaded from the file, so date, start and end must
  // survive saving.
  const auto check = [&](streamengine::TVCR& vcr) {
    ASSERT_EQ(vcr.Count(), 1);
    streamengine::TRecording* t = vcr.GetItem(0);
    EXPECT_EQ(rtl::FormatDateTime("dd.mm.yyyy", t->Date()), c.date);
    EXPECT_EQ(rtl::FormatDateTime("hh:nn:ss", t->StartTime()), c.start);
    EXPECT_EQ(rtl::FormatDateTime("hh:nn:ss", t->EndTime()), c.end);
  };
  check(Vcr());
  const std::string file = dir_.file("recordings.ini");
  ASSERT_TRUE(Vcr().SaveToFile(file));
  streamengine::TVCR reloaded(Context(), &notifier_);
  reloaded.LoadFromFile(file);
  check(reloaded);
}

// AfterMidnight: 00:01 on the 15th less two minutes is 23:59 on the 14th, so the date steps back
// as well; the end is 01:01 plus two. Ended: at 21:30 the news, over at 21:00, can no longer be
// recorded.
INSTANTIATE_TEST_SUITE_P(
    Events, EPGSendToPVR,
    ::testing::Values(PvrCase{"Evening", 0, 19, 0, true, "14.03.2026", "20:13:00", "21:02:00"},
                      PvrCase{"AfterMidnight", 1, 19, 0, true, "14.03.2026", "23:59:00", "01:03:00"},
                      PvrCase{"Ended", 0, 21, 30, false, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EPGWindow, EdgesSnapToTheWorkAreaWithinSixteenPixels) {
  // An edge up to 16 pixels off moves onto the border and the box keeps its size; 17 pixels is too
  // far. In the last case both sides are near, 10 and 5 pixels off, and the box is shifted by the
  // right side's 5.
  const gdi::TRect wa = gdi::Rect(0, 30, 1920, 1050);
  struct Case {
    gdi::TRect in, out;
  } cases[] = {
      {gdi::Rect(16, 500, 416, 820), gdi::Rect(0, 500, 400, 820)},            // left
      {gdi::Rect(17, 500, 417, 820), gdi::Rect(17, 500, 417, 820)},           // too far
      {gdi::Rect(1505, 500, 1905, 820), gdi::Rect(1520, 500, 1920, 820)},     // right
      {gdi::Rect(500, 45, 900, 365), gdi::Rect(500, 30, 900, 350)},           // top
      {gdi::Rect(500, 740, 900, 1060), gdi::Rect(500, 730, 900, 1050)},       // bottom, from outside
      {gdi::Rect(-10, 500, 1915, 820), gdi::Rect(-5, 500, 1920, 820)},        // right wins
  };
  for (const Case& c : cases) {
    gdi::TRect b = c.in;
    ui::EPGSnapToWorkArea(b, wa);
    EXPECT_EQ(b, c.out) << c.in.Left << "," << c.in.Top;
  }
  ASSERT_TRUE(Form().OnBoundsChanging);
}

TEST_F(EPGWindow, AChannelDeletedWhileShownLeavesNothingToShowOrRecord) {
  ShowChannel("Eins");
  form->lvEvents->SetItemIndex(0);
  ASSERT_TRUE(form->Button1->IsEnabled());
  channels_.Delete(one);
  // The channel is gone after Delete, so the fixture's pointer is cleared before anything can use
  // it.
  one = nullptr;
  form->tmrUpdate->OnTimer();
  EXPECT_EQ(form->lvEvents->ItemCount(), 0);
  EXPECT_EQ(form->reDetails->Text(), "");
  EXPECT_FALSE(form->Button1->IsEnabled());
  form->Button1Click();
  EXPECT_EQ(Vcr().Count(), 0);
}

TEST_F(EPGWindow, ALinkClickSelectsTheLinkAndHandsItOver) {
  ShowChannel("Eins");
  form->lvEvents->SetItemIndex(0);
  ui::TRichEditURL& re = *form->reDetails;
  const vcl::TPoint c = vcl::input::CenterOf(re);
  int px = -1, py = -1;
  // Takes the first pixel, row by row, that belongs to a link, then steps 3 right and 2 down to
  // land inside the text and not on its edge. px stays -1 if there is no link.
  for (int y = 0; y < re.Height && px < 0; ++y)
    for (int x = 0; x < re.Width && px < 0; ++x)
      if (!re.UrlAt(x, y).empty()) px = x + 3, py = y + 2;
  ASSERT_GE(px, 0);
  // The centre less half the size is the control's top left corner in the form; the link's offset
  // is added to that.
  const int fx = c.X - re.Width / 2 + px, fy = c.Y - re.Height / 2 + py;

  // Unassigned, as the window leaves it: the click only selects.
  vcl::input::MouseDown(*form, fx, fy);
  vcl::input::MouseUp(*form, fx, fy);
  EXPECT_EQ(re.SelText(), "www.example.org/sport");

  std::string clicked;
  re.OnURLClick = [&](vcl::TComponent* sender, const std::string& url) {
    EXPECT_EQ(sender, &re);
    clicked = url;
  };
  // Moves the caret away from the link, so that the second click starts afresh.
  re.SetCaret(0, 0);
  vcl::input::MouseDown(*form, fx, fy);
  vcl::input::MouseUp(*form, fx, fy);
  EXPECT_EQ(clicked, "www.example.org/sport");
}

TEST_F(EPGWindow, PaintsTheGuide) {
  ShowChannel("Eins");
  form->lvEvents->SetItemIndex(0);
  // The test on a real X screen compares against this same picture, so a changed picture affects
  // both.
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_PANELS_TEST_DATA) + "/epg_window.png"));
}

}  // namespace
