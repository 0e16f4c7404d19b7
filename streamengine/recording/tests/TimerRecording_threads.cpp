// Recordings started and stopped on the user-interface thread while the
// capture thread dispatches packets and new PMTs make the recording add PIDs
// from inside the dispatch: every file ends whole, and no callback of a
// stopped recording is left on the tuner.
#include <atomic>
#include <thread>

#include "streamengine/recording/tests/RecordingStreams.h"
#include "streamengine/recording/tests/VCRFixture.h"

namespace streamengine::test {
namespace {

class RecordingThreads : public VCRFixture {};

TEST_F(RecordingThreads, StopsWhileTheCaptureThreadDispatchesAndAddsPids) {
  AddTuner("a");
  StartRegistry();
  core::TBaseChannel* channel = AddChannel({.name = "One"});
  At(2026, 3, 10, 20, 0, 1);
  ASSERT_TRUE(main_.PlayChannel(channel, true));  // live TV keeps the tuner between recordings
  hardware::TDVBHardware* tuner = main_.Hardware();

  std::atomic<bool> done{false};
  std::thread capture([&] {
    TRecordingStream s(*channel);
    for (uint8_t version = 0; !done; ++version) {
      s.Feed(*tuner, s.Pat(), false);
      s.Feed(*tuner, s.Pmt(version & 0x1F, {{0x02, 0x100}, {0x03, 0x101}, {0x03, uint16_t(0x1A0 + (version & 0x0F))}}), false);
      s.Feed(*tuner, s.Es(0x100, 20), false);
      s.Feed(*tuner, s.Es(uint16_t(0x1A0 + (version & 0x0F)), 5), false);
    }
  });

  for (int run = 0; run < 20; ++run) {
    auto r = std::make_unique<TRecording>(false, Context());
    r->SetChannelName(channel->ChannelId());
    r->SetDate(rtl::EncodeDate(2026, 3, 10));
    r->SetStartTime(rtl::EncodeTime(20, 0, 0, 0));
    r->SetEndTime(rtl::EncodeTime(22, 0, 0, 0));
    ASSERT_EQ(Registry().GetHardware(channel->Tuning, hardware::huRecord), tuner);
    ASSERT_TRUE(r->StartRecording(tuner, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + run % 5));
    const hardware::TPidCallback callback = r->PacketCallback();
    const TPidInfo pids = r->Pids();
    if (run % 2) {
      ASSERT_TRUE(r->StopRecording());
    }
    r.reset();
    for (const auto& e : pids) EXPECT_EQ(tuner->PidNodeCount(e.Pid, callback), 0) << "run " << run;
    EXPECT_EQ(tuner->RecordCount(), 0);
  }
  done = true;
  capture.join();
  for (const auto& name : RecordedFiles())
    EXPECT_EQ(std::filesystem::file_size(RecordFolder() + "/" + name) % 188, 0u) << name;
  EXPECT_EQ(RecordedFiles().size(), 20u);
}

}  // namespace
}  // namespace streamengine::test
