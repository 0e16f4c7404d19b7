// The DVB Source's demultiplexer on a dense 200 MB transport stream held in
// memory (MPEG-2 video at about 8 Mbit/s in open PES with the PCR, MPEG audio
// in bounded PES, a third PID for the "Data" pin, PAT and PMT), fed in calls
// of 188, 12,032 and 24,064 bytes; against FFmpeg's mpegts demuxer
// (av_read_frame over a memory AVIOContext with its usual 32 KB buffer) on
// the same bytes in the same run, in alternating rounds on one core; both
// sides must deliver every video and audio payload byte in every round.
//
// Ours: every packet routed by PID, the video and audio PES assembled into
// pooled 8 KB buffers with PTS and clock stamp, the audio format detected and
// checked at each PES start, the video rate counted, the third PID packed 43
// packets to a buffer; the buffers are popped and given back to the pool as
// the pins would, on this thread. FFmpeg: PES assembled into packets with
// PTS, its parsers switched off (AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN) so
// that it, too, hands over whole PES instead of splitting frames; the third
// PID is not in the PMT, so it skips those packets.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "bench/BenchRounds.h"
#include "platform/rtl/Clock.h"
#include "streamengine/demux/TSDemuxer.h"
#include "testing/TsBuilder.h"

namespace {

using namespace streamengine;

const size_t kStreamBytes = bench::Scaled<size_t>(200u * 1024 * 1024, 2u * 1024 * 1024);
constexpr uint16_t kPmtPid = 0x1000, kVideoPid = 0x100, kAudioPid = 0x101, kDataPid = 0x102;
constexpr size_t kVideoPes = 40000;  // one picture per PES, 25 a second: 8 Mbit/s
constexpr int kAudioFrame = 576;     // layer II, 192 kbit/s, 48 kHz: 24 ms

struct TStream {
  std::vector<uint8_t> bytes;
  int64_t videoPayload = 0, audioPayload = 0;
};

std::vector<uint8_t> Pmt() {
  const std::vector<uint8_t> body = {0xE0 | kVideoPid >> 8, kVideoPid & 0xFF, 0xF0, 0x00,
                                     0x02, 0xE0 | kVideoPid >> 8, kVideoPid & 0xFF, 0xF0, 0x00,
                                     0x03, 0xE0 | kAudioPid >> 8, kAudioPid & 0xFF, 0xF0, 0x00};
  return testing_support::BuildLongSection({.tableId = 0x02, .extension = 1, .privateIndicator = false, .body = body});
}

const TStream& Stream() {
  static const TStream stream = [] {
    TStream s;
    s.bytes.reserve(kStreamBytes + 1024 * 1024);
    std::vector<uint8_t> noise(1 << 20);
    uint32_t seed = 1;
    for (auto& b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    for (size_t i = 2; i < noise.size(); ++i)  // no start codes inside the payload
      if (noise[i] == 1 && noise[i - 1] == 0 && noise[i - 2] == 0) noise[i] = 2;
    testing_support::TsWriter ts;
    const auto pat = testing_support::BuildLongSection(
        {.tableId = 0x00, .extension = 1, .privateIndicator = false, .body = {0x00, 0x01, 0xE0 | kPmtPid >> 8, kPmtPid & 0xFF}});
    const auto pmt = Pmt();
    const auto append = [&](const std::vector<testing_support::TsPacket>& packets) {
      for (const auto& p : packets) s.bytes.insert(s.bytes.end(), p.begin(), p.end());
    };
    size_t at = 0;
    const auto payload = [&](size_t n) {
      std::vector<uint8_t> out(n);
      for (size_t i = 0; i < n; ++i, at = (at + 1) % noise.size()) out[i] = noise[at];
      at = (at + 4099) % noise.size();
      return out;
    };
    int64_t audioPts = 0;
    for (int64_t picture = 0; s.bytes.size() < kStreamBytes; ++picture) {
      const int64_t pts = 90000 + picture * 3600;
      if (picture % 3 == 0) {
        append(ts.Sections(0, {pat}));
        append(ts.Sections(kPmtPid, {pmt}));
      }
      testing_support::PesSpec video{.streamId = 0xE0, .pts = uint64_t(pts), .unboundedLength = true};
      video.payload = payload(kVideoPes);
      s.videoPayload += int64_t(video.payload.size());
      append(ts.Pes(kVideoPid, testing_support::BuildPesPacket(video), uint64_t(pts - 9000) * 300));
      while (audioPts + 90000 <= pts) {  // two frames to a PES
        testing_support::PesSpec audio{.streamId = 0xC0, .pts = uint64_t(audioPts + 90000)};
        for (int f = 0; f < 2; ++f) {
          std::vector<uint8_t> frame = payload(kAudioFrame);
          frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xA4, frame[3] = 0x00;
          audio.payload.insert(audio.payload.end(), frame.begin(), frame.end());
        }
        s.audioPayload += int64_t(audio.payload.size());
        append(ts.Pes(kAudioPid, testing_support::BuildPesPacket(audio)));
        audioPts += 2 * 2160;
      }
      testing_support::PesSpec data{.streamId = 0xBD, .pts = uint64_t(pts)};
      data.payload = payload(2000);
      append(ts.Pes(kDataPid, testing_support::BuildPesPacket(data)));
    }
    return s;
  }();
  return stream;
}

struct TMemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<TMemoryReader*>(opaque);
    const size_t n = std::min(size_t(size), r->size - r->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->data + r->at, n);
    r->at += n;
    return int(n);
  }
};

// FFmpeg over the stream; the payload bytes of its video and audio packets.
double FfmpegSeconds(const std::vector<uint8_t>& stream, int64_t& payload) {
  constexpr int kIoBytes = 32768;
  TMemoryReader reader{stream.data(), stream.size()};
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(size_t(kIoBytes)));
  AVIOContext* io = avio_alloc_context(ioBuffer, kIoBytes, 0, &reader, &TMemoryReader::Read, nullptr, nullptr);
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  payload = -1;
  const auto start = bench::Clock::now();
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
    payload = 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      // The data stream is assembled too (ours packs it for its pin) but only
      // video and audio are counted, as on our side.
      const AVMediaType type = fmt->streams[pkt->stream_index]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) payload += pkt->size;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
  const double seconds = bench::Seconds(start);
  av_freep(&io->buffer);
  avio_context_free(&io);
  return seconds;
}

class TBenchHost : public IDemuxHost {
public:
  uint32_t ConnectedPins() override { return 0x7; }
  TPinMediaType& PinMediaType(int32_t pin) override { return types_[std::clamp(pin, 0, 2)]; }
  HRESULT SetMediaType(const dshow::AM_MEDIA_TYPE& mt, int32_t position) override {
    types_[std::clamp(PinOfPosition(position), 0, 2)].Set(mt);
    return com::S_OK;
  }
  bool RendererReady() override { return false; }
  void FeedClock(int64_t) override {}

private:
  TPinMediaType types_[3];
};

// Ours over the stream in calls of chunk bytes, the pins' work done after
// each call; the payload bytes the video and audio pins received.
double OursSeconds(const std::vector<uint8_t>& stream, size_t chunk, int64_t& payload) {
  TBenchHost host;
  TTSDemuxer demux(host);
  TSourcePids pids;
  pids.VideoPid = kVideoPid;
  pids.AudioPid = kAudioPid;
  pids.PcrPid = kVideoPid;
  demux.SetPids(pids);
  demux.Pause();
  demux.Run();
  payload = 0;
  const auto pins = [&] {
    for (int32_t pin : {pinVideo, pinAudio, pinData})
      for (int32_t n = demux.Queued(pin); n > 0; --n) {
        TPESBufferPtr b = demux.PopBuffer(pin);
        if (pin != pinData) payload += b->Length;
        demux.ReturnBuffer(std::move(b));
      }
  };
  const auto start = bench::Clock::now();
  size_t fed = 0;  // pin threads take what has gathered, not every packet on its own
  for (size_t at = 0; at < stream.size(); at += chunk) {
    demux.AddData(stream.data() + at, uint32_t(std::min(chunk, stream.size() - at)));
    if ((fed += chunk) >= 12032) {
      pins();
      fed = 0;
    }
  }
  demux.AddData(nullptr, 0);
  pins();
  const double seconds = bench::Seconds(start);
  demux.Stop();
  return seconds;
}

// Each round runs FFmpeg and then ours on the same bytes; the ratio is taken
// within the round.
void BM_DemuxVsFfmpeg(benchmark::State& state) {
  bench::TPinnedToOneCore pin;
  const TStream& stream = Stream();
  const size_t chunk = size_t(state.range(0));
  const double mb = double(stream.bytes.size()) / 1e6;
  const int64_t expected = stream.videoPayload + stream.audioPayload;
  bench::TSpread ours, theirs, ratio;
  for (auto _ : state) {
    int64_t ourPayload = 0, ffPayload = 0;
    const double f = FfmpegSeconds(stream.bytes, ffPayload);
    const double o = OursSeconds(stream.bytes, chunk, ourPayload);
    if (ffPayload < 0) return state.SkipWithError("mpegts demuxer refused the stream");
    if (ffPayload != expected) return state.SkipWithError("FFmpeg did not deliver every payload byte");
    if (ourPayload != expected) return state.SkipWithError("the pins did not receive every payload byte");
    ours.Add(mb / o);
    theirs.Add(mb / f);
    ratio.Add(f / o);
  }
  ours.Report(state, "ours_MB_per_s");
  theirs.Report(state, "ffmpeg_MB_per_s");
  ratio.Report(state, "x");
  state.counters["payload_MB"] = double(expected) / 1e6;
  state.counters["MB"] = mb;
}
BENCHMARK(BM_DemuxVsFfmpeg)
    ->Arg(188)
    ->Arg(12032)
    ->Arg(24064)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::Rounds())
    ->UseRealTime();

}  // namespace
