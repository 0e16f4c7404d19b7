// The "DVB Source" in a running graph with its pin threads and a feeder:
// pause and stop on the way, a new stream selection, live input, and a
// teardown while samples are still downstream.
#include "streamengine/source/tests/SourceGraphs.h"

namespace streamengine::test {
namespace {

// The stream with its video and audio moved to PIDs 0x200 and 0x201.
std::vector<uint8_t> MovedPids(std::vector<uint8_t> ts) {
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
    const uint16_t pid = uint16_t((ts[i + 1] & 0x1F) << 8 | ts[i + 2]);
    if (pid == 0x100 || pid == 0x101) ts[i + 1] = uint8_t((ts[i + 1] & 0xE0) | 0x02);
  }
  return ts;
}

class SourceGraphThreads : public ::testing::Test {
protected:
  // A graph with the formats found and the pins connected, on the running clock.
  std::unique_ptr<TSourceGraph> Ready(const TSourcePids& pids) {
    time_.SetAutoAdvance(false);
    auto g = std::make_unique<TSourceGraph>();
    EXPECT_EQ(com::S_OK, g->Select(time_, pids, ts_));
    time_.SetAutoAdvance(true);
    EXPECT_EQ(com::S_OK, g->Connect());
    return g;
  }
  // What an undisturbed play gives.
  TDecoded Baseline() {
    auto g = Ready(pids_);
    g->PlayToEnd(ts_);
    return g->Decoded();
  }

  rtl::VirtualClock time_{46000.0, false};
  rtl::ScopedClock scoped_{time_};
  const std::vector<uint8_t> ts_ = ReadTs("mpeg2_mp2.ts");
  const TSourcePids pids_ = FixturePids(0, 0);
};

TEST_F(SourceGraphThreads, APauseOnTheWayLosesNothing) {
  const TDecoded expected = Baseline();
  ASSERT_FALSE(expected.VideoTimes.empty());
  auto g = Ready(pids_);
  g->Run();
  Feed(g->Set(), ts_, 0, ts_.size() / 2);
  ASSERT_TRUE(com::SUCCEEDED(g->Control()->Pause()));
  FILTER_STATE state{};
  EXPECT_EQ(com::VFW_S_CANT_CUE, g->Source()->GetState(0, &state));
  EXPECT_EQ(State_Paused, state);
  TSourcePids paused = pids_;
  EXPECT_EQ(com::E_FAIL, g->Set()->SetPids(&paused));
  ASSERT_TRUE(com::SUCCEEDED(g->Control()->Run()));
  g->FeedToEnd(ts_, ts_.size() / 2);
  g->WaitForEndAndStop();
  ExpectSamePlay(expected, g->Decoded());
}

TEST_F(SourceGraphThreads, NewPidsAfterAStopPlayTheNextStreamAfresh) {
  const TDecoded expected = Baseline();
  const std::vector<uint8_t> moved = MovedPids(ts_);
  auto g = Ready(pids_);
  g->PlayToEnd(ts_);
  g->VideoRecorder()->Clear();
  g->AudioRecorder()->Clear();
  TSourcePids next = pids_;
  next.VideoPid = 0x200;
  next.AudioPid = 0x201;
  next.PcrPid = 0x200;
  ASSERT_EQ(com::S_OK, g->Set()->SetPids(&next));
  int64_t offset = 0;
  EXPECT_EQ(com::VFW_E_NO_CLOCK, g->Set()->GetTime(stStreamOffset, &offset));  // fixed afresh after the stop
  g->Run();
  // The old PIDs' data no longer reaches the pins; the new stream plays whole.
  Feed(g->Set(), ts_, 0, ts_.size() / 3);
  g->FeedToEnd(moved);
  g->WaitForEndAndStop();
  ExpectSamePlay(expected, g->Decoded());
}

TEST_F(SourceGraphThreads, LiveInputPlaysAsFileInputWhenNothingOverflows) {
  const TDecoded expected = Baseline();
  auto g = Ready(pids_);
  ASSERT_EQ(com::S_OK, g->Set()->SetFileMode(false));
  g->PlayToEnd(ts_);
  ExpectSamePlay(expected, g->Decoded());
  // And back to file input.
  ASSERT_EQ(com::S_OK, g->Set()->SetFileMode(true));
  g->VideoRecorder()->Clear();
  g->AudioRecorder()->Clear();
  g->PlayToEnd(ts_);
  ExpectSamePlay(expected, g->Decoded());
}

TEST_F(SourceGraphThreads, TeardownWithSamplesInFlight) {
  for (const bool stopFirst : {false, true}) {
    auto g = Ready(pids_);
    g->Run();
    // The feeder is still busy and samples are queued downstream when everything goes.
    std::thread feeder([&] { Feed(g->Set(), ts_); });
    while (g->VideoRecorder()->Count() == 0 && g->AudioRecorder()->Count() == 0) std::this_thread::yield();
    if (stopFirst) g->Control()->Stop();
    feeder.join();
    g.reset();
  }
}

}  // namespace
}  // namespace streamengine::test
