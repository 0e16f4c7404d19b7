#pragma once
// A player's graph around the "DVB Source": transport stream fed through
// IDVBSourceSet, the pins connected by intelligent connect to the decoders
// and on to sample recorders. And FFmpeg's own decode of the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/PinUtil.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/SampleRecorder.h"
#include "platform/rtl/Clock.h"
#include "streamengine/source/PushSource.h"
#include "testing/TempDir.h"

namespace streamengine::test {

using namespace dshow;

// Made by ffmpeg from its test sources, 2 s each, video PID 0x100, audio 0x101:
//   -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2
//   mpeg2_mp2.ts: -c:v mpeg2video -g 12 -bf 2 -b:v 400k -c:a mp2 -ac 2 -b:a 128k
//   h264_aac.ts:  -c:v libx264 -preset veryfast -g 25 -bf 2 -c:a aac -ac 2 -b:a 96k
//   mpeg2_ac3.ts: -c:v mpeg2video -g 12 -bf 2 -b:v 400k -c:a ac3 -ac 6 -b:a 384k
//   all: -f mpegts -mpegts_start_pid 0x100
inline std::vector<uint8_t> ReadTs(const std::string& name) {
  std::ifstream f(std::string(TS_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct TDecoded {
  std::vector<int64_t> VideoTimes;  // 100 ns, from the first frame, in output order
  int64_t AudioSamples = 0;         // per channel
  int64_t FirstVideoTime = 0;       // 100 ns: FFmpeg's first PTS, or the first sample's start
};

// Feeds bytes in the chunk size a file player uses.
inline void Feed(IDVBSourceSet* source, const std::vector<uint8_t>& ts, size_t from = 0, size_t to = SIZE_MAX) {
  constexpr size_t kChunk = 188 * 32;
  to = std::min(to, ts.size());
  for (size_t i = from; i < to; i += kChunk) source->AddData(ts.data() + i, uint32_t(std::min(kChunk, to - i)));
}

class TSourceGraph {
public:
  TSourceGraph() {
    media::RegisterMediaFilters();
    RegisterDVBSource();
    graph_ = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    source_ = TBCPushSource::Create();
    source_->SetSettingsPath(dir_.file("DVBSource.ini"));
    video_ = com::Make<media::TSampleRecorder>();
    audio_ = com::Make<media::TSampleRecorder>();
    graph_->AddFilter(source_.Get(), u"DVB Source");
    graph_->AddFilter(video_.Get(), u"Video Recorder");
    graph_->AddFilter(audio_.Get(), u"Audio Recorder");
  }
  ~TSourceGraph() {
    if (feeder_.joinable()) feeder_.join();
    Control()->Stop();
  }

  TBCPushSource* Source() { return source_.Get(); }
  IDVBSourceSet* Set() { return source_.Get(); }
  IGraphBuilder* Graph() { return graph_.Get(); }
  com::ComPtr<IMediaControl> Control() { return com::QueryAs<IMediaControl>(graph_.Get(), IID_IMediaControl); }
  media::TSampleRecorder* VideoRecorder() { return video_.Get(); }
  media::TSampleRecorder* AudioRecorder() { return audio_.Get(); }

  // Selects the streams and lets the demultiplexer find their formats in
  // the file, as a player does before it builds the graph. The clock must
  // be a virtual one that does not advance by itself.
  HRESULT Select(rtl::VirtualClock& clock, TSourcePids pids, const std::vector<uint8_t>& ts) {
    HRESULT hr = Set()->SetPids(&pids);
    if (com::FAILED(hr)) return hr;
    uint32_t flags = wfVideo | wfAudio;
    std::atomic<bool> done = false;
    std::thread wait([&] {
      hr = Set()->WaitForFormats(&flags, 5000);
      done = true;
    });
    while (clock.Sleepers() == 0) std::this_thread::yield();
    Feed(Set(), ts);
    while (!done) {
      if (clock.Sleepers() > 0) clock.Advance(10);
      std::this_thread::yield();
    }
    wait.join();
    return hr;
  }
  HRESULT Connect() {
    HRESULT hr = graph_->Connect(source_->Pin(pinVideo), InputOf(video_.Get()));
    if (com::FAILED(hr)) return hr;
    return graph_->Connect(source_->Pin(pinAudio), InputOf(audio_.Get()));
  }
  // Runs as fast as the decoders go (no graph clock).
  void Run() {
    auto mf = com::QueryAs<IMediaFilter>(graph_.Get(), IID_IMediaFilter);
    EXPECT_EQ(com::S_OK, mf->SetSyncSource(nullptr));
    EXPECT_TRUE(com::SUCCEEDED(Control()->Run()));
  }
  // A feeder thread gives the bytes from 'from' on, then the end of the stream.
  void FeedToEnd(const std::vector<uint8_t>& ts, size_t from = 0) {
    feeder_ = std::thread([this, &ts, from] {
      Feed(Set(), ts, from);
      Set()->AddData(nullptr, 0);
    });
  }
  void WaitForEnd() {
    auto events = com::QueryAs<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
    int32_t code = 0;
    EXPECT_EQ(com::S_OK, events->WaitForCompletion(-1, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    feeder_.join();
  }
  void WaitForEndAndStop() {
    WaitForEnd();
    Control()->Stop();
  }
  void PlayToEnd(const std::vector<uint8_t>& ts) {
    Run();
    FeedToEnd(ts);
    WaitForEndAndStop();
  }
  TDecoded Decoded() {
    TDecoded d;
    const auto samples = video_->Samples();
    for (const auto& s : samples)
      if (s.HasTime) d.VideoTimes.push_back(s.Start - samples.front().Start);
    if (!samples.empty()) d.FirstVideoTime = samples.front().Start;
    MediaType mt;
    InputOf(audio_.Get())->ConnectionMediaType(&mt);
    const auto wfx = ReadWaveFormatEx(mt.Format());
    const int32_t align = wfx && wfx->BlockAlign ? wfx->BlockAlign : 1;
    for (const auto& s : audio_->Samples()) d.AudioSamples += s.Size / align;
    return d;
  }
  static IPin* InputOf(IBaseFilter* filter) { return PinsOf(filter, PINDIR_INPUT).at(0).Get(); }

private:
  testing_support::TempDir dir_;
  com::ComPtr<IGraphBuilder> graph_;
  com::ComPtr<TBCPushSource> source_;
  com::ComPtr<media::TSampleRecorder> video_, audio_;
  std::thread feeder_;
};

// The same pictures in the same order, and as many sound samples.
inline void ExpectSamePlay(const TDecoded& expected, const TDecoded& got) {
  EXPECT_EQ(expected.VideoTimes, got.VideoTimes);
  EXPECT_EQ(expected.AudioSamples, got.AudioSamples);
}

// PID words of the fixtures: kind bits with PID 0x100 (video) and 0x101 (audio).
inline TSourcePids FixturePids(uint16_t videoKind, uint16_t audioKind) {
  TSourcePids p;
  p.VideoPid = uint16_t(videoKind | 0x100);
  p.AudioPid = uint16_t(audioKind | 0x101);
  p.PcrPid = 0x100;
  p.Flags = spTSFile;
  return p;
}

}  // namespace streamengine::test
