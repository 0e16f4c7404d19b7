/*
 * Drives the numeric channel entry with a virtual clock, so the pause of 2000 ms passes without
 * waiting. Digits go in through AddDigit; moving the clock and then processing messages lets the
 * timer of the hidden window fire, which commits the number. The callbacks record what they see,
 * and those records are compared with the expected commits and changes.
 */
#include "ui/input/URemote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/win/Messages.h"

namespace {

using ui::TRemote;

constexpr int kBack = ui::kRemoteKeyBack;
// Far outside the digits and different from kBack, so a key list can mix it with both; the loop
// catches it before AddDigit would see it.
constexpr int kAdvance = -1000;  // not a key: lets the clock run by the pause

struct RemoteCase {
  const char* name;
  int channels;
  std::vector<int> keys;  // digits, kBack, or kAdvance
  std::vector<int> committed;
  // What OnChange saw after each key, in order.
  std::vector<int> changes;
};

class RemoteEntry : public ::testing::Test {
protected:
  rtl::VirtualClock clock{46000.0, false};
  // Declared after clock, which it refers to, and therefore gone before it.
  rtl::ScopedClock scoped{clock};
  // Empties the message queue while the virtual clock is still in place, so nothing left over
  // reaches the next test.
  void TearDown() override { win::ProcessMessages(); }
};

TEST_F(RemoteEntry, DigitsPlayTheChannelAtTheirNumberAfterThePauseOrAtOnce) {
  // With 25 channels, 3 then 0 makes 30, which is past the end and cancels. A leading 0 commits at
  // once, and OnChange runs after the commit has reset the number, so it sees -1 and not 0.
  const RemoteCase cases[] = {
      {"twelve after the pause", 25, {1, 2, kAdvance}, {12}, {1, 12}},
      {"three alone after the pause", 25, {3, kAdvance}, {3}, {3}},
      {"thirty is past 25: cancelled", 25, {3, 0, kAdvance}, {}, {3, -1}},
      {"leading zero at once", 25, {0}, {0}, {-1}},
      {"a later zero waits", 20, {1, 0, kAdvance}, {10}, {1, 10}},
      {"Key Back cancels", 25, {1, kBack, kAdvance}, {}, {1, -1}},
      {"empty list cancels every digit", 0, {0, 5, kAdvance}, {}, {-1, -1}},
      {"a new entry after a commit", 25, {2, kAdvance, 2, 4, kAdvance}, {2, 24}, {2, 2, 24}},
  };
  for (const RemoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRemote remote(2000, [&] { return c.channels; });
    std::vector<int> committed, changes;
    remote.OnCommit = [&](TRemote& r) { committed.push_back(r.Number()); };
    remote.OnChange = [&](TRemote& r) { changes.push_back(r.Number()); };
    for (int key : c.keys) {
      if (key == kAdvance) {
        const size_t before = committed.size();
        // 1999 ms must not commit and the one after it must, which pins the pause to exactly 2000
        // ms.
        clock.Advance(1999);
        win::ProcessMessages();
        EXPECT_EQ(committed.size(), before) << "committed before the pause ended";
        clock.Advance(1);
        win::ProcessMessages();
      } else {
        const size_t before = committed.size();
        // True exactly when this digit committed.
        const bool done = remote.AddDigit(key);
        EXPECT_EQ(done, committed.size() > before);
      }
    }
    EXPECT_EQ(committed, c.committed);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(remote.Number(), -1);
  }
}

// The 1 is typed at 0 ms and the 2 at 1500 ms. At 3000 ms only 1500 ms have passed since the 2, so
// the commit of 12 comes at 3500 ms.
TEST_F(RemoteEntry, EachDigitRestartsThePause) {
  TRemote remote(2000, [] { return 500; });
  std::vector<int> committed;
  remote.OnCommit = [&](TRemote& r) { committed.push_back(r.Number()); };
  remote.AddDigit(1);
  clock.Advance(1500);
  win::ProcessMessages();
  remote.AddDigit(2);
  clock.Advance(1500);
  win::ProcessMessages();
  EXPECT_TRUE(committed.empty()) << "the pause counts from the last digit";
  EXPECT_EQ(remote.Number(), 12);
  clock.Advance(500);
  win::ProcessMessages();
  EXPECT_EQ(committed, std::vector<int>{12});
}

// Nine digits give 214748364, still below the count of 2147483647. The tenth is computed in 64
// bits as 2147483649, found too large and cancels the entry.
TEST_F(RemoteEntry, ALongListDoesNotOverflowTheNumber) {
  TRemote remote(2000, [] { return 2147483647; });
  for (int d : {2, 1, 4, 7, 4, 8, 3, 6, 4}) remote.AddDigit(d);
  EXPECT_EQ(remote.Number(), 214748364);
  remote.AddDigit(9);  // 2147483649 would wrap in 32 bits
  EXPECT_EQ(remote.Number(), -1);
}

// The destructor stops the timer, so the pending 4 is dropped instead of being committed to an
// object that is gone.
TEST_F(RemoteEntry, GoingAwayWithAnEntryPendingFiresNothing) {
  int commits = 0;
  {
    TRemote remote(2000, [] { return 25; });
    remote.OnCommit = [&](TRemote&) { ++commits; };
    remote.AddDigit(4);
  }
  clock.Advance(5000);
  win::ProcessMessages();
  EXPECT_EQ(commits, 0);
}

}  // namespace
