// The timer list: planning, the scheduler step over a day of timers, live TV
// making way, notifications, instant recordings and the list's edges.
#include <map>
#include <set>

#include "core/UDvbMessages.h"
#include "platform/rtl/Strings.h"
#include "platform/win/HiddenWindow.h"
#include "streamengine/recording/tests/VCRFixture.h"

namespace streamengine::test {
namespace {

using rtl::EncodeDate;

// Steps the timer list through time by setting the fixture's clock and calling Tick, then compares
// the timers, the fake tuners' hold counts and the recorded files. Tuners are added before the
// registry starts, and a timer is built from a channel already in the list. In these tests Tick
// returns true when the step started or ended a recording and false when nothing changed. Run
// repeats such steps over a span of time and turns the differences between them into a list of
// events.
class VCRTest : public VCRFixture {
protected:
  // Ticks every 20 s from..to (local, on day) and returns "hh:nn start|stop title".
  std::vector<std::string> Run(rtl::TDateTime from, rtl::TDateTime to) {
    std::vector<std::string> events;
    for (rtl::TDateTime t = from; t < to; t += 20.0 / rtl::SecsPerDay) {
      // The clock gets UTC and runs one second ahead of t. Adding up 20-second fractions can leave
      // t a hair below a full minute, and the extra second makes Tick see that minute as reached.
      clock_.SetNowUtc(rtl::LocalToUtc(t + 1.0 / rtl::SecsPerDay));
      Vcr().Tick();
      std::set<std::string> now;
      for (int i = 0; i < Vcr().Count(); ++i)
        if (Vcr().GetItem(uint16_t(i))->Running()) now.insert(Vcr().GetItem(uint16_t(i))->Title());
      const std::string hhnn = rtl::FormatDateTime("hh:nn", t);
      // Stops are listed before starts, so a change at 09:00 reads as stop Morning, then start
      // Back to back. Recordings are told apart by title, which must therefore be unique within a
      // test.
      for (const auto& title : running_)
        if (!now.count(title)) events.push_back(hhnn + " stop " + title);
      for (const auto& title : now)
        if (!running_.count(title)) events.push_back(hhnn + " start " + title);
      running_ = now;
    }
    return events;
  }
  std::set<std::string> running_;
  const rtl::TDateTime day_ = EncodeDate(2026, 3, 10);
};

TEST_F(VCRTest, ADayOfTimersStartsAndStopsEachAtItsMinutes) {
  AddTuner("a");
  AddTuner("b");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  core::TBaseChannel* two = AddChannel({.name = "Two", .sid = 2, .vpid = 0x200, .apid = 0x201, .pmtpid = 0x65, .pcrpid = 0x200});
  // Another frequency than the other two channels, so its recordings cannot share the tuner that
  // live TV holds on One and need the second one.
  core::TBaseChannel* three = AddChannel({.name = "Three", .frequency = 12000, .sid = 3});
  At(2026, 3, 10, 7, 0);
  ASSERT_TRUE(main_.PlayChannel(one, true));
  hardware::TDVBHardware* live = main_.Hardware();

  EXPECT_GE(Vcr().AddEntry(Entry("Morning", *three, day_, 8, 0, 9, 0)), 0);
  EXPECT_GE(Vcr().AddEntry(Entry("Back to back", *two, day_, 9, 0, 10, 0)), 0);
  EXPECT_GE(Vcr().AddEntry(Entry("Watched", *one, day_, 12, 0, 13, 0)), 0);
  EXPECT_GE(Vcr().AddEntry(Entry("Overlapping", *three, day_, 12, 30, 14, 0)), 0);
  EXPECT_GE(Vcr().AddEntry(Entry("Night", *three, day_, 23, 30, 0, 30)), 0);
  // Its end at 06:00 is already past at 07:00, so the list refuses it and returns -1 instead of an
  // id.
  EXPECT_EQ(Vcr().AddEntry(Entry("Over", *three, day_, 5, 0, 6, 0)), -1);
  ASSERT_EQ(Vcr().Count(), 5);
  // One slot: the overlapping timer is not planned, even with two tuners.
  std::vector<bool> planned;
  for (int i = 0; i < 5; ++i) planned.push_back(Vcr().GetItem(uint16_t(i))->Planned());
  EXPECT_EQ(planned, (std::vector<bool>{true, true, true, false, true}));

  const auto events = Run(day_ + rtl::EncodeTime(7, 58, 0, 0), day_ + 1 + rtl::EncodeTime(1, 0, 0, 0));
  // Not being planned does not rule a timer out for good. Overlapping is due from 12:30, finds the
  // slot taken by Watched and starts at 13:00 in the same step that ends Watched, losing its first
  // half hour.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "08:00 start Morning", "09:00 stop Morning", "09:00 start Back to back",
                        "10:00 stop Back to back", "12:00 start Watched", "13:00 stop Watched",
                        "13:00 start Overlapping", "14:00 stop Overlapping", "23:30 start Night", "00:30 stop Night"}));
  // Every timer ran to its end and left the list; live TV stayed where it was.
  EXPECT_EQ(Vcr().Count(), 0);
  EXPECT_EQ(main_.Hardware(), live);
  EXPECT_EQ(live->AllocCount(), 1);
  EXPECT_EQ(main_.Channel()->Name, "One");
  EXPECT_EQ(RecordedFiles().size(), 5u);
}

TEST_F(VCRTest, ARecordingThatNeedsTheViewersTunerTakesLiveTVAlong) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  core::TBaseChannel* three = AddChannel({.name = "Three", .frequency = 12000, .sid = 3});
  At(2026, 3, 10, 19, 59, 30);
  ASSERT_TRUE(main_.PlayChannel(one, true));
  main_.timeshift = true;
  Vcr().AddEntry(Entry("Film", *three, day_, 20, 0, 21, 0));

  EXPECT_FALSE(Vcr().Tick());
  At(2026, 3, 10, 20, 0, 1);
  EXPECT_TRUE(Vcr().Tick());
  TRecording* film = Vcr().GetItem(0);
  ASSERT_TRUE(film->Running());
  EXPECT_EQ(film->Tuner(), main_.Hardware());
  EXPECT_EQ(main_.Channel()->Name, "Three");
  // The order matters: timeshift is switched off before the channel changes. Live TV then moves to
  // Three, since the only tuner cannot stay on One while it records on another frequency.
  EXPECT_EQ(main_.calls, (std::vector<std::string>{"PlayChannel One", "SetTimeshift off", "PlayChannel Three"}));
  EXPECT_EQ(film->Tuner()->CurrentTuning.Frequency, 12000u);
}

TEST_F(VCRTest, ATimerWithoutATunerIsTriedEveryStepUntilItsEndPasses) {
  // The only tuner is a cable one, which does not fit the channel, so the first timer finds no
  // hardware even though nothing else is using it.
  AddTuner("a", core::ttCable);
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  core::TBaseChannel* missing = AddChannel({.name = "Gone", .sid = 9});
  At(2026, 3, 10, 19, 0);
  Vcr().AddEntry(Entry("No tuner", *one, day_, 20, 0, 20, 2));
  // The entry is built while the channel still exists, to get its id, and added after the channel
  // has been deleted, so the id leads nowhere.
  tVCREntry lost = Entry("No channel", *missing, day_, 20, 0, 20, 2);
  channels_.Delete(missing);
  Vcr().AddEntry(lost);
  EXPECT_FALSE(Vcr().GetItem(0)->Planned());
  EXPECT_FALSE(Vcr().GetItem(1)->Planned());
  EXPECT_EQ(Run(day_ + rtl::EncodeTime(19, 59, 0, 0), day_ + rtl::EncodeTime(20, 3, 0, 0)),
            std::vector<std::string>{});
  EXPECT_EQ(Vcr().Count(), 0);  // both expired once their end passed
}

TEST_F(VCRTest, AProgramEndWhileRecordingClosesTheFileAndGivesTheTunerBack) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 20, 0, 1);
  ASSERT_TRUE(main_.PlayChannel(one, true));
  Vcr().AddEntry(Entry("Cut short", *one, day_, 20, 0, 22, 0));
  ASSERT_TRUE(Vcr().Tick());
  hardware::TDVBHardware* tuner = Vcr().GetItem(0)->Tuner();
  ASSERT_EQ(tuner, main_.Hardware());
  EXPECT_EQ(tuner->AllocCount(), 2);
  const std::vector<uint8_t> packet = [] {
    std::vector<uint8_t> p(188, 0xAB);
    // A transport stream packet starts with the sync byte 0x47. The next two bytes give PID 0x100,
    // the channel's video, and 0x10 marks an unscrambled packet that carries payload.
    p[0] = 0x47, p[1] = 0x01, p[2] = 0x00, p[3] = 0x10;
    return p;
  }();
  for (int i = 0; i < 100; ++i) tuner->ProcessBuffer(packet.data(), 188);
  EXPECT_TRUE(Vcr().SaveToFile());

  // Destroying the list must stop the running recording, write out what is still buffered and
  // release the tuner. The file size below, 100 packets of 188 bytes, shows that nothing was
  // dropped on the way.
  vcr_.reset();
  EXPECT_EQ(tuner->AllocCount(), 1);  // live TV's alone
  EXPECT_EQ(tuner->RecordCount(), 0);
  const auto files = RecordedFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(RecordFolder() + "/" + files[0]), 100u * 188);
  // The timer stopped before its end is saved and comes back.
  Vcr().LoadFromFile();
  ASSERT_EQ(Vcr().Count(), 1);
  EXPECT_EQ(Vcr().GetItem(0)->Title(), "Cut short");
}

TEST_F(VCRTest, AnEndMovedIntoThePastStopsTheRecordingAndTheTimerLeaves) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 20, 0, 1);
  Vcr().AddEntry(Entry("Long", *one, day_, 20, 0, 22, 0));
  ASSERT_TRUE(Vcr().Tick());
  At(2026, 3, 10, 21, 0, 1);
  TRecording* t = Vcr().GetItem(0);
  t->SetEndTime(rtl::EncodeTime(19, 30, 0, 0));  // before the start: tomorrow 19:30
  EXPECT_FALSE(Vcr().Tick());
  EXPECT_TRUE(t->Running());
  // 20:30 is after the 20:00 start, so it stays on today's date and is already past at 21:00. The
  // next Tick stops the recording and removes the timer, which is why t is not used after it.
  t->SetEndTime(rtl::EncodeTime(20, 30, 0, 0));
  EXPECT_TRUE(Vcr().Tick());
  EXPECT_EQ(Vcr().Count(), 0);
}

TEST_F(VCRTest, AUserStopKeepsTheTimerUntilItsEndOrUntilEnabledAgain) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 20, 0, 1);
  const int32_t id = Vcr().AddEntry(Entry("Stopped", *one, day_, 20, 0, 22, 0));
  ASSERT_TRUE(Vcr().Tick());
  Vcr().StopRecording(id);
  TRecording* t = Vcr().GetItem(0);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->StoppedEarly());
  At(2026, 3, 10, 20, 1, 1);
  // The time is still within 20:00 to 22:00, yet the timer must not start again by itself, or a
  // stop by the user would last just until the next step.
  EXPECT_FALSE(Vcr().Tick());
  EXPECT_FALSE(t->Running());
  // The timer was enabled all along; setting the flag again is what lifts the user's stop. The new
  // start opens a second file and leaves the first one alone.
  t->SetEnabled(true);
  EXPECT_TRUE(Vcr().Tick());
  EXPECT_TRUE(t->Running());
  Vcr().StopRecording(id);
  EXPECT_EQ(RecordedFiles().size(), 2u);
}

TEST_F(VCRTest, TheAfterRecordingFlagTellsTheMainWindow) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  std::vector<win::WPARAM> received;
  main_.handle = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg == core::WM_DVBNOTIFY) received.push_back(m.WParam);
  });
  At(2026, 3, 10, 20, 0, 1);
  tVCREntry e = Entry("Then shut down", *one, day_, 20, 0, 20, 1);
  e.Shutdown = true;
  Vcr().AddEntry(e);
  ASSERT_TRUE(Vcr().Tick());
  At(2026, 3, 10, 20, 1, 1);
  ASSERT_TRUE(Vcr().Tick());
  // Pumps the message queue, so that a posted notification reaches the handler before received is
  // checked.
  win::ProcessMessages();
  EXPECT_EQ(received, std::vector<win::WPARAM>{core::DVBN_RECORDING_ENDED});
  // The handler refers to the local received, so the window has to go before the test returns.
  win::DeallocateHWnd(main_.handle);
}

TEST_F(VCRTest, DeviceNotificationsStopOrRefuseOnlyForTheRecordingsTuner) {
  AddTuner("a");
  AddTuner("b");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 20, 0, 1);
  ASSERT_TRUE(main_.PlayChannel(one, true));
  Vcr().AddEntry(Entry("Busy", *one, day_, 20, 0, 22, 0));
  ASSERT_EQ(notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryDevice, 0), 1);  // nothing records
  ASSERT_TRUE(Vcr().Tick());
  const int used = 0;  // shared with live TV
  ASSERT_EQ(Vcr().GetItem(0)->Tuner(), DeviceObject(used));
  EXPECT_EQ(notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryDevice, used), -1);
  EXPECT_EQ(notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryDevice, 1 - used), 1);
  // Device -1 is treated differently by the two notifications: as a query it is not refused, but
  // as a release further down it stops the recording, whichever tuner that is using.
  EXPECT_EQ(notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryDevice, -1), 1);
  EXPECT_EQ(notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryTunerType, core::ttSatellite), -1);
  EXPECT_EQ(notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyQueryTunerType, core::ttCable), 1);

  notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyReleaseDevice, 1 - used);
  EXPECT_TRUE(Vcr().IsRecording());
  notifier_.Notify(uNotify::NotifyKindDevice, uNotify::NotifyReleaseDevice, -1);
  EXPECT_FALSE(Vcr().IsRecording());
  EXPECT_EQ(DeviceObject(used)->AllocCount(), 1);
  // The end at 22:00 has not passed, so the timer stays in the list just as after a stop by the
  // user.
  EXPECT_EQ(Vcr().Count(), 1);  // stopped early, kept
}

TEST_F(VCRTest, RecordNowAddsOneInstantRecordingPerService) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 10, 15, 30);
  EXPECT_FALSE(Vcr().RecordNow());  // nothing on screen
  ASSERT_TRUE(main_.PlayChannel(one, true));
  dvb::TEPGClass ev;
  ev.ServiceKey = one->GetServiceKey();
  ev.EventId = 7;
  // The guide event starts in UTC, while the test thinks in local time. It covers 10:00 to 11:00,
  // so it is the programme on air at 10:15 and lends the file its title, News.
  ev.Start = rtl::LocalToUtc(day_ + rtl::EncodeTime(10, 0, 0, 0));
  ev.Duration = rtl::EncodeTime(1, 0, 0, 0);
  ev.Title = "News";
  guide_.SetTimeOffset(rtl::UtcToLocal(day_) - day_);
  guide_.AddEvent(ev, 4);

  ASSERT_TRUE(Vcr().RecordNow());
  ASSERT_TRUE(Vcr().Tick());
  // The service is already being recorded, so the second request is refused and the list stays at
  // one entry.
  EXPECT_FALSE(Vcr().RecordNow());
  EXPECT_EQ(Vcr().Count(), 1);
  TRecording* r = Vcr().GetItem(0);
  EXPECT_TRUE(r->Instant());
  EXPECT_EQ(rtl::FormatDateTime("dd.mm. hh:nn", r->StartDateTime()), "10.03. 10:15");
  EXPECT_EQ(rtl::FormatDateTime("dd.mm. hh:nn", r->EndDateTime()), "11.03. 10:14");
  // An instant recording stopped by the user leaves the list at once.
  Vcr().StopRecording(-1);
  EXPECT_EQ(Vcr().Count(), 0);
  ASSERT_EQ(RecordedFiles().size(), 1u);
  EXPECT_NE(RecordedFiles()[0].find("_One News.ts"), std::string::npos) << RecordedFiles()[0];
}

TEST_F(VCRTest, GetItemNeverReadsOutsideTheList) {
  EXPECT_EQ(Vcr().GetItem(0), nullptr);
  EXPECT_EQ(Vcr().GetItem(65535), nullptr);
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  At(2026, 3, 10, 8, 0);
  for (int h : {20, 21, 22}) Vcr().AddEntry(Entry("T" + std::to_string(h), *one, day_, h, 0, h, 30));
  // In a list that is not empty, an index past the end gives the last timer; with three entries, 5
  // leads to T22. Null comes back just for the empty list.
  EXPECT_EQ(Vcr().GetItem(5)->Title(), "T22");
  EXPECT_EQ(Vcr().GetItem(0)->Title(), "T20");
  // Delete takes an id and not an index. An unknown id changes nothing, and the timers behind a
  // deleted one move up.
  Vcr().Delete(Vcr().GetItem(1)->Id());
  Vcr().Delete(12345);
  EXPECT_EQ(Vcr().Count(), 2);
  EXPECT_EQ(Vcr().GetItem(1)->Title(), "T22");
}

// The timers are added in the order given, and planned is compared by list index afterwards.
struct TPlanRow {
  const char* name;
  std::vector<std::array<int, 4>> timers;  // start h, m, end h, m
  std::vector<bool> planned;
};

TEST_F(VCRTest, PlanningGivesOneSlotAtATime) {
  AddTuner("a");
  AddTuner("b");
  StartRegistry();
  core::TBaseChannel* one = AddChannel({.name = "One", .sid = 1});
  core::TBaseChannel* paid = AddChannel({.name = "Paid", .sid = 5, .encrypted = core::EncScrambled});
  At(2026, 3, 10, 8, 0);
  const TPlanRow rows[] = {
      {"overlap", {{20, 0, 21, 0}, {20, 30, 22, 0}}, {true, false}},
      {"back to back", {{20, 0, 21, 0}, {21, 0, 22, 0}}, {true, true}},
      {"added out of order", {{21, 0, 22, 0}, {20, 0, 21, 30}}, {false, true}},
      {"inside another", {{20, 0, 23, 0}, {21, 0, 22, 0}}, {true, false}},
  };
  for (const auto& row : rows) {
    // Timers of the previous row would still hold their slots and upset the plan of this one.
    Vcr().Clear();
    for (const auto& t : row.timers) Vcr().AddEntry(Entry(row.name, *one, day_, t[0], t[1], t[2], t[3]));
    for (size_t i = 0; i < row.planned.size(); ++i)
      EXPECT_EQ(Vcr().GetItem(uint16_t(i))->Planned(), row.planned[i]) << row.name << " timer " << i;
  }
  // A disabled timer takes no slot; a scrambled channel needs a tuner with a CAM.
  Vcr().Clear();
  // The first two overlap from 20:30 to 21:00, so on can be planned only once off has given up the
  // slot. The third has 22:00 to 23:00 to itself, which leaves its scrambled channel as the reason
  // it is not planned.
  Vcr().AddEntry(Entry("off", *one, day_, 20, 0, 21, 0));
  Vcr().AddEntry(Entry("on", *one, day_, 20, 30, 21, 0));
  Vcr().AddEntry(Entry("paid", *paid, day_, 22, 0, 23, 0));
  Vcr().GetItem(0)->SetEnabled(false);
  // Works out the plan again now that the first timer is disabled.
  Vcr().CheckConflicts();
  EXPECT_FALSE(Vcr().GetItem(0)->Planned());
  EXPECT_TRUE(Vcr().GetItem(1)->Planned());
  EXPECT_FALSE(Vcr().GetItem(2)->Planned());
}

}  // namespace
}  // namespace streamengine::test
