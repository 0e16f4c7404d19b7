/*
 * Checks the timer table through its public calls: which task owns an id, how a free id is found,
 * and the count of running timers. Nothing here counts ticks, so a started timer runs until it is
 * stopped. The table outlives each test, so the fixture stops ids 1 to 199 afterwards.
 */
#include "camlib/Timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "camlib/ItcMessage.h"

namespace {

class TimerTable : public ::testing::Test {
protected:
  void TearDown() override {
    for (uint16_t id = 1; id < 200; ++id) TIMER_Stop(id);
    ASSERT_EQ(0, TIMER_Running());
  }
};

TEST_F(TimerTable, OwnersFollowIdRanges) {
  struct Case {
    uint16_t id;
    uint8_t owner;
  } cases[] = {{63, 0}, {64, RM}, {71, RM}, {72, 0}, {79, 0}, {80, TRANSPORT}, {111, TRANSPORT},
               {112, SESSION}, {127, SESSION}, {128, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.owner, TIMER_Owner(c.id)) << c.id;
}

// The search stays within the range of the id asked for: from 81 it moves past busy ids to 82 and
// 83, but from 71 it fails although 80 is free.
TEST_F(TimerTable, BusyIdMovesToTheNextFreeOneAndOutsideIdsAreRefused) {
  EXPECT_EQ(81, TIMER_Start(81, 3000));
  EXPECT_EQ(82, TIMER_Start(81, 3000));
  EXPECT_EQ(TRANSPORT, TIMER_Owner(82));
  EXPECT_EQ(83, TIMER_Start(81, 70));
  EXPECT_EQ(3, TIMER_Running());
  EXPECT_EQ(0, TIMER_Start(200, 70));
  EXPECT_EQ(0, TIMER_Start(0, 70));
  EXPECT_EQ(71, TIMER_Start(71, 70));
  EXPECT_EQ(0, TIMER_Start(71, 70));  // 72 belongs to nobody
  EXPECT_EQ(4, TIMER_Running());
}

TEST_F(TimerTable, StoppingZeroOrAStoppedIdDoesNotDriftTheCount) {
  ASSERT_EQ(100, TIMER_Start(100, 70));
  TIMER_Stop(0);
  TIMER_Stop(101);
  EXPECT_EQ(1, TIMER_Running());
  TIMER_Stop(100);
  TIMER_Stop(100);
  EXPECT_EQ(0, TIMER_Running());
  EXPECT_EQ(100, TIMER_Start(100, 70));  // the entry is free again
}

TEST_F(TimerTable, EveryValidIdCanRunAndThenStartsAreRefused) {
  std::vector<uint16_t> ids;
  for (uint16_t id = 64; id <= 127; ++id)
    if (TIMER_Owner(id)) ids.push_back(id);
  for (uint16_t id : ids) EXPECT_EQ(id, TIMER_Start(id, 70));
  EXPECT_EQ(int(ids.size()), TIMER_Running());
  EXPECT_EQ(0, TIMER_Start(64, 70));
  EXPECT_EQ(0, TIMER_Start(112, 70));
  EXPECT_EQ(int(ids.size()), TIMER_Running());
}

}  // namespace
