// A capture thread adds, renumbers and merges events while UI-thread readers
// query; readers only ever see whole copies.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Clock.h"

using namespace dvb;

// Each round rewrites the same 60 slots (3 services, 20 events), so the readers' checks have to
// hold in whatever state the writer has reached when a query comes in.
TEST(EpgBufferThreads, WriterAgainstReaders) {
  rtl::VirtualClock clock(rtl::LocalToUtc(rtl::EncodeDateTime(2026, 12, 17, 12, 0, 0)), false);
  rtl::ScopedClock scoped(clock);
  const TDateTime today = std::floor(rtl::Clock().Now());
  // Minutes are added before the single division, so equal minutes give the identical double;
  // at(600) is 10:00 today.
  auto at = [&](int m) { return (today * 1440 + m) / 1440.0; };
  const core::TServiceKey keys[] = {{1, 1, 1, 2}, {2, 1, 1, 2}, {3, 1, 1, 2}};
  TEPGBuffer buf;
  buf.SetCurrentService(keys[0]);
  std::atomic<bool> done{false};

  std::thread writer([&] {
    for (int round = 0; round < 2000; ++round) {
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 20; ++i) {
          TEPGClass e;
          e.ServiceKey = keys[k];
          // Ids change every round and starts wobble, so events get renumbered,
          // moved and merged into their neighbours all the time.
          e.EventId = (round % 7) * 100 + i;
          // Slots lie 30 minutes apart and move by at most 2, so event 3 starts between 11:30 and
          // 11:32, and order within a service never flips.
          e.Start = at(600 + i * 30 + round % 3);
          e.Duration = 30 / 1440.0;
          e.Title = std::string(20 + round % 5, char('a' + i % 26));
          e.Description = std::string(round % 50, 'd');
          buf.AddEvent(e, i == 4 ? 4 : 0, 0, true);
        }
      // Rounds 0, 100, 200 set no offset, rounds 50, 150 set one hour.
      if (round % 50 == 0) buf.SetTimeOffset((round / 50 % 2) / 24.0);
    }
    done = true;
  });

  auto reader = [&] {
    int seen = 0;
    while (!done) {
      TEPGEvents hits;
      TEPGQuery q;
      buf.Query(q, hits);
      // Only neighbours of one service are compared, because starts begin anew with the next
      // service. Strictly less also rules out two events at the same time.
      for (size_t i = 1; i < hits.size(); ++i)
        if (hits[i].ServiceKey == hits[i - 1].ServiceKey) {
          EXPECT_LT(hits[i - 1].Start, hits[i].Start);
        }
      for (const auto& e : hits) {
        EXPECT_FALSE(e.Title.empty());
        if (auto next = buf.NextEvent(e)) {
          EXPECT_GT(next->Start, e.Start);
        }
      }
      if (auto cur = buf.CurrentEvent()) {
        EXPECT_FALSE(cur->Title.empty());
      }
      if (auto ev = buf.EventAt(keys[1], at(700))) seen += int(ev->GetText(2).size() > 0);
      buf.TakeChanged();
    }
    return seen;
  };
  std::thread r1(reader), r2(reader);
  // The readers leave their loop only once the writer has set done.
  writer.join();
  r1.join();
  r2.join();
  EXPECT_EQ(buf.ServiceCount(), 3);
  EXPECT_GT(buf.EventCount(), 0);
}
