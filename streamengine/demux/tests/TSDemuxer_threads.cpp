// The demultiplexer between its threads: a file feeder held back by a small
// pool and the audio queue's limit while three pin threads pop; a feeder held
// by the renderer sync until the run, or waiting for room until a stop; the
// UI thread waiting for formats while the feeder brings them. Time stands
// still unless a test says otherwise, so every wait ends by a signal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/rtl/Clock.h"
#include "streamengine/demux/TSDemuxer.h"
#include "streamengine/demux/tests/DemuxStreams.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"
#include "streamengine/tests/StreamFiles.h"

namespace streamengine {
namespace {

using test::Bytes;
using test::Eventually;

TSourcePids AvPids(uint32_t flags, uint32_t count = 0) {
  TSourcePids p;
  p.VideoPid = test::kVideoPid;
  p.AudioPid = test::kAudioPid;
  p.PcrPid = test::kPcrPid;
  p.Flags = flags;
  p.BufferCount = count;
  return p;
}

struct DemuxThreads : ::testing::Test {
  DemuxThreads() : demux(std::make_unique<TTSDemuxer>(host)) {}
  // A pin thread: collects what it pops until a pop gives none after a stop.
  std::thread Pin(int32_t pin, Bytes& into, std::atomic<int>& buffers) {
    return std::thread([this, pin, &into, &buffers] {
      while (demux->State() != dsStopped) {
        TPESBufferPtr b = demux->PopBuffer(pin);
        if (!b) continue;
        into.insert(into.end(), b->Data(), b->Data() + b->Length);
        ++buffers;
        demux->ReturnBuffer(std::move(b));
      }
    });
  }

  // A feeder's call of AddData stays blocked until release() lets it go.
  void ExpectHeldUntil(const Bytes& bytes, size_t from, const std::function<void()>& release) {
    std::atomic<bool> returned{false};
    std::thread feeder([&] {
      EXPECT_EQ(demux->AddData(bytes.data() + from, uint32_t(bytes.size() - from)), com::S_OK);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    release();
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    feeder.join();
  }

  rtl::VirtualClock time{46000.0, false};
  rtl::ScopedClock scoped{time};
  test::TFakeDemuxHost host;
  std::unique_ptr<TTSDemuxer> demux;
};

TEST_F(DemuxThreads, FileFeederHandsEveryByteToThePinsThroughASmallPool) {
  const auto s = test::AvStream(200);
  ASSERT_EQ(demux->SetPids(AvPids(spTSFile, 6)), com::S_OK);
  demux->Pause();
  demux->Run();
  Bytes video, audio, data;
  std::atomic<int> videoBuffers{0}, audioBuffers{0}, dataBuffers{0};
  std::thread pins[] = {Pin(pinVideo, video, videoBuffers), Pin(pinAudio, audio, audioBuffers),
                        Pin(pinData, data, dataBuffers)};
  std::thread feeder([&] {
    for (size_t pos = 0; pos < s.ts.size(); pos += 3000)
      EXPECT_EQ(demux->AddData(s.ts.data() + pos, uint32_t(std::min<size_t>(3000, s.ts.size() - pos))), com::S_OK);
  });
  feeder.join();
  EXPECT_TRUE(Eventually([&] { return videoBuffers.load() >= 199 && audioBuffers.load() == 200 && dataBuffers == 4; }));
  TSourceStats stats;
  demux->GetStatistics(stats);
  demux->Stop();
  for (auto& t : pins) t.join();
  EXPECT_EQ(video, s.video);
  EXPECT_EQ(audio, s.audio);
  EXPECT_EQ(data.size(), 4u * 43 * 188);
  EXPECT_LE(stats.Allocated, 6u);
  EXPECT_EQ(stats.LastEvent, seNone);  // the feeder waited instead of dropping
}

TEST_F(DemuxThreads, RendererSyncHoldsTheFileFeederUntilTheRun) {
  const auto s = test::AvStream(20);
  ASSERT_EQ(demux->SetPids(AvPids(spTSFile | spSyncToRenderer)), com::S_OK);
  host.rendererReady = true;
  demux->Pause();
  // The first video PES is checked: the renderer has paused, so the sync closes.
  ASSERT_EQ(demux->AddData(s.ts.data(), uint32_t(s.ts.size() / 2)), com::S_OK);
  ExpectHeldUntil(s.ts, s.ts.size() / 2, [&] { demux->Run(); });
  TSourceStats stats;
  demux->GetStatistics(stats);
  EXPECT_EQ(stats.VideoPTS, s.lastVideoPts);  // the second half went through
  demux->Stop();
}

TEST_F(DemuxThreads, StopReleasesAFeederWaitingForRoomAndItsDataIsDropped) {
  const auto s = test::AvStream(20);
  ASSERT_EQ(demux->SetPids(AvPids(spTSFile)), com::S_OK);
  demux->Pause();
  demux->Run();
  // No pin pops: the audio queue is over its limit (no span in file mode by
  // default) after the first audio PES.
  ASSERT_EQ(demux->AddData(s.ts.data(), uint32_t(s.ts.size())), com::S_OK);
  ExpectHeldUntil(s.ts, 0, [&] { demux->Stop(); });
  TSourceStats stats;
  demux->GetStatistics(stats);
  EXPECT_EQ(stats.Allocated, 0u);
}

TEST_F(DemuxThreads, WaitForFormatsSeesWhatTheFeederBrings) {
  time.SetAutoAdvance(true);  // the UI thread polls every 10 ms of clock time
  const auto s = test::AvStream(10);
  ASSERT_EQ(demux->SetPids(AvPids(0)), com::S_OK);
  std::thread feeder([&] {
    while (demux->State() != dsDetecting) std::this_thread::yield();
    demux->AddData(s.ts.data(), uint32_t(s.ts.size()));
  });
  uint32_t flags = wfVideo | wfAudio;
  EXPECT_EQ(demux->WaitForFormats(&flags, 1000000000), com::S_OK);
  feeder.join();
  // The MPEG-2 header is always taken as new while detecting; the audio
  // matches the pin's preset.
  EXPECT_EQ(flags, uint32_t(wfVideo));
  EXPECT_EQ(demux->State(), dsStopped);
  EXPECT_EQ(demux->FormatKnown(pinVideo), com::S_FALSE);  // reset afterwards
  EXPECT_EQ(demux->PopBuffer(pinVideo), nullptr);
}

}  // namespace
}  // namespace streamengine
